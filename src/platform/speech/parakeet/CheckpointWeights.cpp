#include "platform/speech/parakeet/CheckpointWeights.h"

#include "platform/speech/parakeet/DamagedModelFile.h"
#include "platform/speech/parakeet/StateDictPickle.h"
#include "platform/speech/parakeet/StoredZip.h"

#include <algorithm>
#include <optional>

namespace brevio::parakeet {

namespace {

int64_t bytesPerElement(CheckpointDtype dtype) { return dtype == CheckpointDtype::F32 ? 4 : 8; }

// The checkpoint's entries share one folder named after the file it was
// saved as (`model_weights/data.pkl`, `model_weights/data/0`, …).
std::string entryFolder(const StoredZip& zip) {
  const ZipEntry* pickle = nullptr;
  for (const ZipEntry& entry : zip.entries()) {
    if (entry.name != "data.pkl" && !entry.name.ends_with("/data.pkl")) continue;
    if (pickle) refuseModelFile("its weights archive holds more than one state dict");
    pickle = &entry;
  }
  if (!pickle) refuseModelFile("its weights archive holds no state dict");
  return pickle->name.substr(0, pickle->name.size() - std::string_view("data.pkl").size());
}

// The bytes of `entry`, told to `need` first.
std::span<const std::byte> bytesOf(const StoredZip& zip, const ZipEntry& entry, const BytesNeeded& need) {
  const auto bytes = zip.bytes(entry);
  if (need) need(bytes);
  return bytes;
}

void checkByteOrder(const StoredZip& zip, const std::string& folder, const BytesNeeded& need) {
  // Checkpoints from before the byte order was recorded are little-endian.
  const ZipEntry* entry = zip.find(folder + "byteorder");
  if (!entry) return;
  const auto bytes = bytesOf(zip, *entry, need);
  if (std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) != "little")
    refuseModelFile("its weights are stored big-endian");
}

// The last element's index, or nullopt when it overflows: every index of
// the view lies between the offset and it, since strides are not negative.
std::optional<int64_t> lastElement(const PickledTensor& tensor) {
  int64_t last = tensor.offset;
  for (size_t i = 0; i < tensor.shape.size(); ++i) {
    int64_t step = 0;
    if (__builtin_mul_overflow(tensor.shape[i] - 1, tensor.strides[i], &step) ||
        __builtin_add_overflow(last, step, &last))
      return std::nullopt;
  }
  return last;
}

CheckpointTensor placeTensor(const PickledTensor& pickled, std::span<const std::byte> storage) {
  const int64_t width = bytesPerElement(pickled.dtype);
  if (pickled.storageElements > static_cast<int64_t>(storage.size()) / width)
    refuseModelFile("the storage of tensor " + pickled.name + " is shorter than its size");
  CheckpointTensor tensor{.name = pickled.name, .dtype = pickled.dtype, .shape = pickled.shape, .strides = pickled.strides};
  if (std::find(pickled.shape.begin(), pickled.shape.end(), 0) != pickled.shape.end()) {
    tensor.first = storage.data();
    return tensor;
  }
  // A view never holds more elements than its storage (no broadcast
  // strides), which also bounds what toFloats() allocates.
  int64_t count = 1;
  for (int64_t dimension : pickled.shape)
    if (__builtin_mul_overflow(count, dimension, &count) || count > pickled.storageElements)
      refuseModelFile("tensor " + pickled.name + " holds more elements than its storage");
  const auto last = lastElement(pickled);
  if (!last || *last >= pickled.storageElements) refuseModelFile("tensor " + pickled.name + " lies outside its storage");
  tensor.first = storage.data() + pickled.offset * width;
  return tensor;
}

}  // namespace

std::vector<CheckpointTensor> readCheckpointWeights(std::span<const std::byte> checkpoint, const BytesNeeded& need) {
  const StoredZip zip = StoredZip::index(checkpoint, need);
  const std::string folder = entryFolder(zip);
  checkByteOrder(zip, folder, need);
  std::vector<CheckpointTensor> tensors;
  for (const PickledTensor& pickled : readStateDictPickle(bytesOf(zip, *zip.find(folder + "data.pkl"), need))) {
    const ZipEntry* storage = zip.find(folder + "data/" + pickled.storageKey);
    if (!storage) refuseModelFile("the storage of tensor " + pickled.name + " is missing");
    tensors.push_back(placeTensor(pickled, zip.bytes(*storage)));
  }
  return tensors;
}

}  // namespace brevio::parakeet
