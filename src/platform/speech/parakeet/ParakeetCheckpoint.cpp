#include "platform/speech/parakeet/ParakeetCheckpoint.h"

#include "platform/speech/parakeet/CheckpointWeights.h"
#include "platform/speech/engine/CheckedModelFile.h"
#include "platform/speech/parakeet/DamagedModelFile.h"
#include "platform/speech/parakeet/NemoArchive.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace brevio::parakeet {

namespace {

constexpr std::string_view kConfig = "model_config.yaml";
constexpr std::string_view kWeights = "model_weights.ckpt";
constexpr std::string_view kTokenizerVocab = "_tokenizer.vocab";

std::string shapeText(const std::vector<int64_t>& shape) {
  std::string text = "[";
  for (size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
  return text + "]";
}

// The bytes a tensor view reaches, from its first element to its last.
std::span<const std::byte> extentOf(const CheckpointTensor& tensor) {
  if (tensor.elementCount() == 0) return {};
  const int64_t width = tensor.dtype == CheckpointDtype::F32 ? 4 : 8;
  int64_t last = 0;  // checked to lie inside the storage when placed
  for (size_t d = 0; d < tensor.shape.size(); ++d) last += (tensor.shape[d] - 1) * tensor.strides[d];
  return {tensor.first, static_cast<size_t>((last + 1) * width)};
}

}  // namespace

struct ParakeetCheckpoint::Impl {
  // Read a range at a time, each tensor as it is taken and given back once
  // copied out, so the file and the network are never held whole at once.
  engine::CheckedModelFile file;
  BytesNeeded need;
  NemoArchive archive;
  std::vector<CheckpointTensor> tensors;
  std::unordered_map<std::string, size_t> byName;
  std::vector<bool> shared;  // by index: its bytes overlap another tensor's
  mutable std::mutex releasedLock;
  mutable std::vector<bool> released;

  Impl(const QString& path, std::string_view sha256Hex)
      : file(path, sha256Hex),
        need([this](std::span<const std::byte> range) { file.need(range); }),
        archive(NemoArchive::index(file.bytes(), need)) {}

  QByteArray member(const ArchiveMember* found) const {
    if (!found) return {};
    const auto bytes = archive.bytes(*found);
    file.need(bytes);
    QByteArray copied(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    file.release(bytes);
    return copied;
  }

  void readWeights() {
    const ArchiveMember* weights = archive.find(kWeights);
    if (!weights) refuseModelFile("it holds no model_weights.ckpt");
    tensors = readCheckpointWeights(archive.bytes(*weights), need);
    for (size_t i = 0; i < tensors.size(); ++i) byName.emplace(tensors[i].name, i);
    markSharedBytes();
    released.assign(tensors.size(), false);
    // The headers read so far share their pages with tensors' first bytes.
    file.releaseAll();
  }

  // Views of one storage (tied weights) must keep their bytes until the last
  // of them is read: those are never given back.
  void markSharedBytes() {
    struct Extent {
      const std::byte* begin;
      const std::byte* end;
      size_t index;
    };
    std::vector<Extent> extents;
    for (size_t i = 0; i < tensors.size(); ++i) {
      const std::span<const std::byte> extent = extentOf(tensors[i]);
      if (!extent.empty()) extents.push_back({extent.data(), extent.data() + extent.size(), i});
    }
    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
    shared.assign(tensors.size(), false);
    const std::byte* reach = nullptr;  // the furthest end of the extents before
    size_t reacher = 0;
    for (const Extent& extent : extents) {
      if (reach && extent.begin < reach) shared[extent.index] = shared[reacher] = true;
      if (!reach || extent.end > reach) {
        reach = extent.end;
        reacher = extent.index;
      }
    }
  }
};

int64_t CheckpointTensor::elementCount() const {
  int64_t count = 1;
  for (int64_t dimension : shape) count *= dimension;
  return count;
}

bool CheckpointTensor::isContiguous() const {
  int64_t expected = 1;
  for (size_t i = shape.size(); i-- > 0;) {
    if (shape[i] != 1 && strides[i] != expected) return false;
    expected *= shape[i];
  }
  return true;
}

std::vector<float> CheckpointTensor::toFloats() const {
  if (dtype != CheckpointDtype::F32)
    throw engine::ModelFileError("The Parakeet model's tensor " + name +
                                  " holds integers where weights belong. Choose Parakeet again in Settings to download it anew.");
  std::vector<float> values(static_cast<size_t>(elementCount()));
  if (values.empty()) return values;
  if (isContiguous()) {
    std::memcpy(values.data(), first, values.size() * sizeof(float));
    return values;
  }
  // Walk the view in row-major order with one counter per dimension.
  std::vector<int64_t> index(shape.size(), 0);
  int64_t offset = 0;
  for (float& value : values) {
    std::memcpy(&value, first + offset * int64_t{sizeof(float)}, sizeof(float));
    for (size_t d = shape.size(); d-- > 0;) {
      offset += strides[d];
      if (++index[d] < shape[d]) break;
      offset -= strides[d] * shape[d];
      index[d] = 0;
    }
  }
  return values;
}

std::shared_ptr<const ParakeetCheckpoint> ParakeetCheckpoint::open(const QString& nemoPath, std::string_view sha256Hex) {
  auto impl = std::make_unique<Impl>(nemoPath, sha256Hex);
  if (!impl->archive.find(kConfig)) refuseModelFile("it holds no model_config.yaml");
  if (!impl->archive.findBySuffix(kTokenizerVocab)) refuseModelFile("it holds no tokenizer vocabulary");
  impl->readWeights();
  return std::shared_ptr<const ParakeetCheckpoint>(new ParakeetCheckpoint(std::move(impl)));
}

ParakeetCheckpoint::ParakeetCheckpoint(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ParakeetCheckpoint::~ParakeetCheckpoint() = default;

QByteArray ParakeetCheckpoint::modelConfig() const { return m_impl->member(m_impl->archive.find(kConfig)); }
QByteArray ParakeetCheckpoint::tokenizerVocab() const {
  return m_impl->member(m_impl->archive.findBySuffix(kTokenizerVocab));
}
std::optional<QByteArray> ParakeetCheckpoint::tokenizerModel() const {
  const ArchiveMember* found = m_impl->archive.findBySuffix("_tokenizer.model");
  if (!found) return std::nullopt;
  return m_impl->member(found);
}
QByteArray ParakeetCheckpoint::vocabText() const { return m_impl->member(m_impl->archive.findBySuffix("_vocab.txt")); }

const std::vector<CheckpointTensor>& ParakeetCheckpoint::tensors() const { return m_impl->tensors; }

void ParakeetCheckpoint::need(const CheckpointTensor& tensor) const { m_impl->file.need(extentOf(tensor)); }

void ParakeetCheckpoint::release(const CheckpointTensor& tensor) const {
  const auto index = static_cast<size_t>(&tensor - m_impl->tensors.data());
  if (index >= m_impl->tensors.size() || m_impl->shared[index]) return;
  {
    std::lock_guard lock(m_impl->releasedLock);
    m_impl->released[index] = true;
  }
  m_impl->file.release(extentOf(tensor));
}

size_t ParakeetCheckpoint::mostHeldFileBytes() const { return m_impl->file.mostHeldBytes(); }

bool ParakeetCheckpoint::isReleased(const CheckpointTensor& tensor) const {
  const auto index = static_cast<size_t>(&tensor - m_impl->tensors.data());
  std::lock_guard lock(m_impl->releasedLock);
  return index < m_impl->released.size() && m_impl->released[index];
}

const CheckpointTensor* ParakeetCheckpoint::find(const std::string& name) const {
  const auto found = m_impl->byName.find(name);
  return found == m_impl->byName.end() ? nullptr : &m_impl->tensors[found->second];
}

const CheckpointTensor& ParakeetCheckpoint::require(const std::string& name, const std::vector<int64_t>& shape) const {
  const CheckpointTensor* tensor = find(name);
  if (!tensor) refuseModelFile("it lacks the tensor " + name);
  if (tensor->shape != shape)
    refuseModelFile("tensor " + name + " has the shape " + shapeText(tensor->shape) + " where " + shapeText(shape) +
                    " belongs");
  if (tensor->dtype != CheckpointDtype::F32) refuseModelFile("tensor " + name + " holds integers where weights belong");
  return *tensor;
}

std::vector<std::string> ParakeetCheckpoint::names() const {
  std::vector<std::string> all;
  all.reserve(m_impl->tensors.size());
  for (const CheckpointTensor& tensor : m_impl->tensors) all.push_back(tensor.name);
  return all;
}

engine::Weights ParakeetCheckpoint::take(const std::string& name, const std::vector<int64_t>& shape) const {
  const CheckpointTensor& source = require(name, shape);
  if (isReleased(source)) throw std::logic_error("the tensor " + name + " was read twice");
  need(source);
  engine::Weights values(static_cast<size_t>(source.elementCount()));
  if (source.isContiguous()) {
    std::memcpy(values.data(), source.first, values.size() * sizeof(float));
  } else {
    const std::vector<float> copied = source.toFloats();
    std::copy(copied.begin(), copied.end(), values.begin());
  }
  release(source);
  return values;
}

}  // namespace brevio::parakeet
