// Feeds arbitrary bytes to the Parakeet checkpoint reader as if they were a
// downloaded model: every input must open cleanly or be refused with a
// model-file error, and every tensor that opens must be readable.
//
// Built only with -DBREVIO_FUZZ=ON and clang; run it through scripts/fuzz-checkpoint.

#include "platform/speech/parakeet/CheckpointWeights.h"
#include "platform/speech/parakeet/ParakeetCheckpoint.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using brevio::parakeet::CheckpointTensor;

// Touches every element, so a view that passed the checks but reaches past
// its storage shows up under the address sanitizer.
void readAll(const std::vector<CheckpointTensor>& tensors) {
  for (const CheckpointTensor& tensor : tensors)
    if (tensor.dtype == brevio::parakeet::CheckpointDtype::F32) tensor.toFloats();
}

}  // namespace

// The first byte picks the stage: a whole .nemo archive through a file, or
// a checkpoint zip in memory (reaching the unpickler without the tar's checksums).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto bytes = std::as_bytes(std::span(data + 1, size - 1));
  try {
    if (data[0] % 2 == 0) {
      static QTemporaryDir folder;
      const QString file = folder.path() + QStringLiteral("/input.nemo");
      {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
      }
      const auto checkpoint = brevio::parakeet::ParakeetCheckpoint::open(file);
      checkpoint->modelConfig();
      checkpoint->tokenizerVocab();
      readAll(checkpoint->tensors());
    } else {
      readAll(brevio::parakeet::readCheckpointWeights(bytes));
    }
  } catch (const brevio::engine::ModelFileError&) {
  }
  return 0;
}
