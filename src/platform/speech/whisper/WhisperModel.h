#pragma once

#include "platform/core/Cancellation.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/engine/ScratchPool.h"
#include "platform/speech/engine/TransformerKernels.h"
#include "platform/speech/whisper/WhisperConfig.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace brevio::whisper {

class SafeTensorsFile;

// Query, key and value projections as one product (the key's bias is zero:
// published checkpoints have none), and the output projection.
struct SelfAttention {
  engine::Linear queryKeyValue;  // out = 3 × width: queries, keys, values
  engine::Linear output;
};

// The query projects the text; keys and values project the encoded audio.
struct CrossAttention {
  engine::Linear query;
  engine::Linear keyValue;  // out = 2 × width: keys, values
  engine::Linear output;
};

struct EncoderLayer {
  engine::LayerNorm attentionNorm;
  SelfAttention attention;
  engine::LayerNorm mlpNorm;
  engine::Linear fc1, fc2;
};

struct DecoderLayer {
  engine::LayerNorm selfNorm;
  SelfAttention self;
  engine::LayerNorm crossNorm;
  CrossAttention cross;
  engine::LayerNorm mlpNorm;
  engine::Linear fc1, fc2;
};

// Every decoder layer's cross-attention keys and values over one encoded
// window, per layer head by head: [2][heads][audioPositions][headWidth]
// (keys, then values), so that a decoded token reads each head's rows as one
// run of memory; in the model's KeyValuePrecision, in `layers` (fp32) or
// `halfLayers` (IEEE halves). Computed once per window and shared by all its
// decodings (fallback attempts, word alignment).
struct CrossKeyValues {
  engine::KeyValuePrecision precision = engine::KeyValuePrecision::fp32;
  int positions = 0;  // audio positions each head holds; 0 is the model's audioPositions
  std::vector<engine::Weights> layers;
  std::vector<engine::HalfWeights> halfLayers;

  size_t layerCount() const { return precision == engine::KeyValuePrecision::half ? halfLayers.size() : layers.size(); }
  size_t bytes() const;
};

// Per-request decoder state: the self-attention key/value cache over the
// window's shared cross-attention keys and values.
struct DecoderCache {
  int length = 0;
  std::vector<std::vector<float>> selfKeys, selfValues;  // per layer [length][d]
  std::shared_ptr<const CrossKeyValues> audio;
};

// What a decoder pass yields: the logits of every fed token, or only the
// captured attention scores, which needs no layer past the last captured one
// and no output projection (the cache cannot take further tokens then).
enum class DecoderOutput { logits, attentionOnly };

// Pre-softmax cross-attention scores of chosen heads, [tokens][audioPositions] each.
struct CrossAttentionCapture {
  QVector<std::pair<int, int>> heads;  // (layer, head)
  std::vector<std::vector<float>> scores;
};

// The Whisper transformer: a two-convolution stem and encoder over a 30 s
// log-mel window, and a decoder with self- and cross-attention whose output
// projection is the token embedding. Weight matrices keep the precision
// their checkpoint publishes (see WeightMatrix); norms, biases and
// positions are small and held as f32. Const methods are safe to call from
// several threads.
class WhisperModel {
 public:
  // Reads and checks every tensor against the dimensions; throws ModelFileError.
  // On a oneDNN path each layer's weights move into its product as it loads.
  // The window's cross-attention keys and values are held in `keyValues`.
  static WhisperModel load(const SafeTensorsFile& file, const WhisperDimensions& dimensions,
                           engine::MatrixPath path = engine::MatrixPath::openBlasFp32,
                           engine::KeyValuePrecision keyValues = engine::KeyValuePrecision::fp32);
  // Lists the tensors a checkpoint of these dimensions must hold with their shapes.
  static std::vector<std::pair<QString, std::vector<int64_t>>> expectedTensors(const WhisperDimensions& dimensions,
                                                                                const QString& prefix = QStringLiteral("model."));
  // A sentence naming the first tensor of these dimensions that the file
  // lacks or holds in another shape (published names "model.…" or bare
  // ones); none when it holds them all. Reads the file's index only.
  static std::optional<QString> mismatchedTensor(const SafeTensorsFile& file, const WhisperDimensions& dimensions);
  // The dimensions the file's own tensors spell out (the heads, which no
  // shape shows, taken from `configured`), when they make a whole checkpoint
  // together; none when the file disagrees with itself.
  static std::optional<WhisperDimensions> dimensionsOfTensors(const SafeTensorsFile& file,
                                                              const WhisperDimensions& configured);

  const WhisperDimensions& dimensions() const { return m_dims; }
  engine::MatrixPath matrixPath() const { return m_path; }
  engine::KeyValuePrecision keyValuePrecision() const { return m_keyValues; }
  // oneDNN's name for the kernel the encoder's products run on; empty on OpenBLAS.
  QString matrixKernel() const;

  // mel: [melBins][3000] → encoder output [1500][d]; empty when `cancelled`
  // fired, which is looked at between layers (a large model's pass takes
  // seconds, a layer a few tens of milliseconds).
  std::vector<float> encode(const std::vector<float>& mel, const CancellationToken& cancelled = {}) const;

  std::shared_ptr<const CrossKeyValues> crossKeyValues(const std::vector<float>& encoded) const;
  // The keys and values of audio positions [from, to) of `audio` alone: a
  // decoder started on them attends to that stretch of the window only.
  std::shared_ptr<const CrossKeyValues> crossKeyValuesBetween(const CrossKeyValues& audio, int from, int to) const;
  DecoderCache startDecoding(std::shared_ptr<const CrossKeyValues> audio) const;
  DecoderCache startDecoding(const std::vector<float>& encoded) const { return startDecoding(crossKeyValues(encoded)); }
  // Feeds `tokens` after what the cache holds; returns the logits of those
  // from index `logitsFrom` on, [n − logitsFrom][vocab]: a prompt before the
  // start of the transcript needs none of its own, and the vocabulary
  // projection of each of its tokens would cost more than the rest of its
  // decoding. Scores of the capture's heads are appended when a capture is
  // given.
  std::vector<float> decode(DecoderCache& cache, const std::vector<int>& tokens, CrossAttentionCapture* capture = nullptr,
                            DecoderOutput output = DecoderOutput::logits, int logitsFrom = 0) const;

  // One token for each of several decodings (of one window or several),
  // each after what its own cache holds: returns [decodings][vocab], each
  // row what decode(cache, {token}) gives it, bit for bit on 16-bit decoder
  // weights (see engine::kRowsReadTogether). The rows of all go through
  // each product together, so that a step reads every weight once for all:
  // a decoded token is bound by those reads, not by its arithmetic.
  std::vector<float> decodeEach(const std::vector<DecoderCache*>& caches, const std::vector<int>& tokens) const;

  // Bytes one decoding step reads whatever the batch (the decoder's weights
  // and the vocabulary projection), and those each decoding reads of its
  // own (its window's cross-attention keys and values), for choosing a
  // batch and for the benchmarks' floor.
  size_t sharedStepBytes() const;
  size_t ownStepBytes(const DecoderCache& cache) const;

  // Values of the weight matrices the engine's own kernels multiply, and how
  // many of them are held as 16-bit values, for the log and the benchmarks
  // (weights moved into oneDNN products are not counted).
  struct HeldWeights {
    size_t values = 0;
    size_t halfValues = 0;
  };
  HeldWeights heldWeights() const;

  // Multiply-adds of one encoder pass, for throughput figures.
  double encoderFlops() const;

  // While the answer lives, the encoder's working memory is kept from one
  // window to the next (about 50 MB on large-v3-turbo, 13 MB on base), for
  // the windows of a pass, a dictation take or a meeting's live text; once
  // the last such answer goes it is given back. Passes at once share it.
  engine::ScratchPool::Keeping keepScratch() const { return engine::ScratchPool::Keeping(*m_scratch); }
  // Bytes of that memory held now, in use or kept.
  size_t scratchBytes() const { return m_scratch->heldBytes(); }

 private:
  // Row `row` of a decoder input: the token's embedding at its position.
  void embedToken(int token, int position, float* row) const;

  WhisperDimensions m_dims;
  engine::MatrixPath m_path = engine::MatrixPath::openBlasFp32;
  engine::KeyValuePrecision m_keyValues = engine::KeyValuePrecision::fp32;
  engine::Linear m_conv1, m_conv2;  // weights flattened to [d][channels * 3]
  engine::Weights m_audioPositions;
  std::vector<EncoderLayer> m_encoder;
  engine::LayerNorm m_encoderNorm;
  // [vocab][d], also the output projection. It stays on the 16-bit path
  // everywhere: embedding rows are read from it, and its product, one token
  // by the whole vocabulary, is bound by memory, which a matrix unit does
  // not speed up.
  engine::Linear m_tokenEmbedding;
  engine::Weights m_textPositions;
  std::vector<DecoderLayer> m_decoder;
  engine::LayerNorm m_decoderNorm;
  // The encoder's activations and the projection of the audio's keys and
  // values, kept between windows while keepScratch's answer lives.
  std::shared_ptr<engine::ScratchPool> m_scratch = std::make_shared<engine::ScratchPool>();
};

}  // namespace brevio::whisper
