#pragma once

#include "platform/core/Cancellation.h"
#include "platform/speech/engine/MatrixPath.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace brevio::parakeet {

// One token of a greedy TDT decoding: its vocabulary id, the encoder frame
// it was emitted at, the frames the duration head advanced by after it, and
// its probability.
struct DecodedToken {
  int id = 0;
  int frame = 0;
  int duration = 0;
  float confidence = 0;

  bool operator==(const DecodedToken&) const = default;
};

// The loaded Parakeet TDT networks of one checkpoint: the log-mel front
// end, the FastConformer encoder, the prediction network and the joint,
// and the sentence-piece vocabulary. Weights are held once and read only,
// so const methods are safe to call from several threads at once.
class ParakeetNetwork {
 public:
  // Reads and checks every tensor against the config, and the weights file
  // against `sha256Hex` when one is given; throws engine::ModelFileError.
  // `modelPath`: a `.nemo` archive or a folder in the library layout.
  static std::shared_ptr<const ParakeetNetwork> load(const QString& modelPath,
                                                     engine::MatrixPath path = engine::fp32MatrixPath(),
                                                     std::string_view sha256Hex = {});
  virtual ~ParakeetNetwork() = default;

  // Greedy TDT decoding of 16 kHz mono samples from a fresh decoder state.
  // Empty when `cancelled` fired (looked at between encoder layers and
  // between decoded frames).
  virtual std::vector<DecodedToken> transcribe(const float* samples, size_t count,
                                               const CancellationToken& cancelled = {}) const = 0;

  // Seconds per encoder frame (0.08 for the published model).
  virtual double frameSeconds() const = 0;
  // The sentence-piece text of each token id ("▁" starts a word); a
  // control piece of the tokenizer spells nothing, so its text is empty.
  virtual const QStringList& pieces() const = 0;
  // The id of the tokenizer's unknown piece; none when it has none.
  virtual std::optional<int> unknownPiece() const = 0;
  virtual engine::MatrixPath matrixPath() const = 0;
};

}  // namespace brevio::parakeet
