#pragma once

#include "platform/speech/engine/ModelFileError.h"
#include "platform/speech/parakeet/CheckpointTensors.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brevio::parakeet {

enum class CheckpointDtype { F32, I64 };

// One tensor of the checkpoint's state dict, in place in the mapped archive.
// Its offset, sizes and strides were checked to stay inside its storage.
struct CheckpointTensor {
  std::string name;
  CheckpointDtype dtype = CheckpointDtype::F32;
  std::vector<int64_t> shape;
  std::vector<int64_t> strides;  // in elements
  const std::byte* first = nullptr;  // element [0, …, 0]

  int64_t elementCount() const;
  bool isContiguous() const;
  // The values as f32 in row-major order (copied, so strided and unaligned
  // tensors read as well), from bytes the checkpoint's need() made present;
  // throws ModelFileError for a non-f32 tensor.
  std::vector<float> toFloats() const;
};

// A published `.nemo` archive (an uncompressed tar): its model config, its
// tokenizer files and the state dict inside `model_weights.ckpt`, read a
// range at a time into memory it owns (CheckedModelFile), a tensor's bytes
// when it is taken. Nothing in it is executed: the pickle is read by a
// reader that knows only what a state dict needs. A file cut short or
// rewritten once open is refused with a sentence when a read finds it so,
// never used. Safe to share between threads.
class ParakeetCheckpoint final : public CheckpointTensors {
 public:
  // Indexes the archive; throws ModelFileError with a sentence that names
  // what is wrong. Given the archive's SHA-256 (lower-case hex), the whole
  // file is checked against it before anything is taken from it, and every
  // byte read later is one that check saw.
  static std::shared_ptr<const ParakeetCheckpoint> open(const QString& nemoPath, std::string_view sha256Hex = {});
  ~ParakeetCheckpoint() override;

  // The text of `model_config.yaml`.
  QByteArray modelConfig() const;
  // The tokenizer's `…_tokenizer.vocab` member (one `piece<TAB>score` a line, in id order).
  QByteArray tokenizerVocab() const;
  // The tokenizer's `…_tokenizer.model` member; none when the archive lacks
  // it (an empty member is there, and empty).
  std::optional<QByteArray> tokenizerModel() const;
  // The `…_vocab.txt` member; empty when the archive lacks it.
  QByteArray vocabText() const;

  const std::vector<CheckpointTensor>& tensors() const;
  // Reads the tensor's bytes into memory, checked; throws ModelFileError.
  void need(const CheckpointTensor& tensor) const;
  // Gives back the memory of a tensor copied out already, when no other
  // tensor shares its bytes: the archive then costs a tensor's memory, not
  // its own, while the network fills. The tensor cannot be read again.
  void release(const CheckpointTensor& tensor) const;
  // The most of the file's bytes held in memory at once so far.
  size_t mostHeldFileBytes() const;
  bool isReleased(const CheckpointTensor& tensor) const;
  // nullptr when the state dict has no such tensor.
  const CheckpointTensor* find(const std::string& name) const;
  // The tensor with `shape`; throws ModelFileError when it is missing, has
  // another shape or is not f32.
  const CheckpointTensor& require(const std::string& name, const std::vector<int64_t>& shape) const;

  std::vector<std::string> names() const override;
  bool has(const std::string& name) const override { return find(name) != nullptr; }
  engine::Weights take(const std::string& name, const std::vector<int64_t>& shape) const override;

  struct Impl;

 private:
  explicit ParakeetCheckpoint(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace brevio::parakeet
