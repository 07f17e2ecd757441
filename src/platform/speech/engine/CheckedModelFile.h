#pragma once

#include "platform/speech/engine/HeldModelFile.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace brevio::engine {

// A model file brought into memory a range at a time, so that a load holds
// the tensor it converts, never the whole file beside the network it builds.
// Both of the engines' loads read their weights through it.
//
// Given the SHA-256 (lower-case hex) the file must have, the file is first
// hashed as a stream, and the digest of each of its chunks is kept. A range
// needed later is read from the file again and each chunk of it compared
// with the digest kept: the bytes a reader gets are the very bytes that were
// checked, and a file cut short or rewritten after the check is refused with
// a sentence (ModelFileAccessError), never used.
//
// bytes() spans the whole file in an address range of its own, but only
// what need() made present may be read; what release() gives back reads as
// zeros until it is needed again. Reading into private memory rather than
// mapping the file keeps a file cut short under the load from faulting the
// process. Safe to share between threads.
class CheckedModelFile {
 public:
  explicit CheckedModelFile(const QString& path, std::string_view sha256Hex = {});
  ~CheckedModelFile();
  CheckedModelFile(const CheckedModelFile&) = delete;
  CheckedModelFile& operator=(const CheckedModelFile&) = delete;

  std::span<const std::byte> bytes() const;
  // Makes `range` (inside bytes()) present; throws ModelFileAccessError.
  void need(std::span<const std::byte> range) const;
  // Gives back the whole pages inside `range`.
  void release(std::span<const std::byte> range) const;
  void releaseAll() const;

  // The file's bytes from `offset` on, checked as need() checks them, read
  // straight into `into`, memory of the caller's: a tensor kept as it is
  // published costs its bytes once, and none of bytes() is held for it.
  // Calls from several threads run side by side. Throws
  // ModelFileAccessError, std::out_of_range for a range past the file.
  void copy(size_t offset, std::span<std::byte> into) const;

  // The file's bytes present in memory now, and the most there were at once.
  size_t heldBytes() const;
  size_t mostHeldBytes() const;

  // Tests only: reads take at most `step` bytes a call (0: the usual), and
  // call `beforeRead` with the offset of each read first, so a test can
  // change the file at a known moment of the check or of a later read.
  static void setReadStepsForTesting(size_t step, std::function<void(size_t offset)> beforeRead);

 private:
  struct State;
  std::unique_ptr<State> m;
};

}  // namespace brevio::engine
