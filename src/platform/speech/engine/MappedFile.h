#pragma once

#include "platform/speech/engine/ModelFileError.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

namespace brevio::engine {

// Why a model file's bytes could not be had. Only `cutShort` says the file
// itself is at fault; the others are this machine's or this moment's.
class ModelFileAccessError : public ModelFileError {
 public:
  enum class Cause {
    unreadable,  // it cannot be opened, or is no regular file
    noMemory,    // the memory or the address space for it cannot be had
    cutShort,    // it ended before its size while it was read: it changed under the reader
    changed,     // its bytes are not those of the digest it was expected to have
  };
  ModelFileAccessError(Cause cause, int error, const std::string& what)
      : ModelFileError(what), m_cause(cause), m_errno(error) {}
  Cause cause() const { return m_cause; }
  int systemError() const { return m_errno; }

 private:
  Cause m_cause;
  int m_errno;
};

// A whole model file's bytes, in one of two holds.
class MappedFile {
 public:
  enum class Hold {
    // Read into memory this object owns (in large pages where the system
    // grants them): once open, the file may be cut short, rewritten or
    // deleted and the bytes stay what was read. Weights that an engine
    // uses in place for as long as it runs are held so: a mapping of a file
    // cut short under a running engine faults the whole process.
    copied,
    // Mapped read-only and paged in on demand, for a reader that copies
    // what it needs while it loads and then lets go of the file: gigabytes
    // are read without a second copy, and pages it is done with can be
    // dropped (`release`).
    mapped,
  };

  // Throws ModelFileAccessError; its sentence names the file and says what
  // is wrong, in words for a speech model's file. A copied file given the
  // SHA-256 (lower-case hex) it must have is hashed as held, so the bytes an
  // engine uses are the bytes checked, whatever happens to the file after.
  MappedFile(const QString& path, Hold hold, std::string_view sha256Hex = {});
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const std::byte> bytes() const { return {m_data, m_size}; }
  Hold hold() const { return m_hold; }
  // Gives back the whole pages inside `range`, for a reader done with them:
  // a mapped file pages them in again on a later read; a copied one's read
  // as zeros afterwards, as its bytes exist nowhere else.
  void release(std::span<const std::byte> range) const;

  // Tests only: copied holds read at most `step` bytes a call (0: the
  // usual), and call `beforeRead` with the offset of each read first, so a
  // test can change the file at a known moment of the copy.
  static void setReadStepsForTesting(size_t step, std::function<void(size_t offset)> beforeRead);

  // Keeps `range` of a file (shared through `self`) for as long as the
  // returned owner lives: matrices used in place hold one each.
  static std::shared_ptr<const void> lend(const std::shared_ptr<const MappedFile>& self, std::span<const std::byte> range);
  // Gives back the memory of every whole page of a copied file that no
  // living lend covers; those bytes read as zeros afterwards, so the file
  // is read no more. What a load converted or laid out anew then costs its
  // memory once, not twice.
  void releaseUnlent() const;

 private:
  Hold m_hold;
  const std::byte* m_data = nullptr;
  size_t m_size = 0;
  mutable std::mutex m_lentLock;
  mutable std::multimap<size_t, size_t> m_lent;  // begin → end offsets of living lends
};

}  // namespace brevio::engine
