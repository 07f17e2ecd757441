#pragma once

#include "platform/speech/engine/ModelFileError.h"

#include <QString>

#include <cstddef>
#include <functional>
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

// Throws the ModelFileAccessError of `cause` for the file at `path`, in the
// sentence every reader of a speech model's file gives for it.
[[noreturn]] void refuseModelFileAccess(ModelFileAccessError::Cause cause, int error, const QString& path);

// A whole model file's bytes, read into memory this object owns (in large
// pages where the system grants them): once open, the file may be cut short,
// rewritten or deleted and the bytes stay what was read, where a mapping of
// a file cut short under its reader faults the whole process. For a file
// needed whole at once; a model's weights are read a tensor at a time
// (CheckedModelFile).
class HeldModelFile {
 public:
  // Throws ModelFileAccessError; its sentence names the file and says what
  // is wrong, in words for a speech model's file. A file given the SHA-256
  // (lower-case hex) it must have is hashed as held, so the bytes an engine
  // uses are the bytes checked, whatever happens to the file after.
  explicit HeldModelFile(const QString& path, std::string_view sha256Hex = {});
  ~HeldModelFile();
  HeldModelFile(const HeldModelFile&) = delete;
  HeldModelFile& operator=(const HeldModelFile&) = delete;

  std::span<const std::byte> bytes() const { return {m_data, m_size}; }

  // Tests only: reads take at most `step` bytes a call (0: the
  // usual), and call `beforeRead` with the offset of each read first, so a
  // test can change the file at a known moment of the copy.
  static void setReadStepsForTesting(size_t step, std::function<void(size_t offset)> beforeRead);

 private:
  const std::byte* m_data = nullptr;
  size_t m_size = 0;
};

}  // namespace brevio::engine
