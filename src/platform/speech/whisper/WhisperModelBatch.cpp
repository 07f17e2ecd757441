// The decoder's step for several decodings at once (WhisperModel::decodeEach).
#include "platform/speech/engine/ModelFileError.h"
#include "platform/speech/engine/TransformerKernels.h"
#include "platform/speech/whisper/WhisperModel.h"

#include <algorithm>
#include <stdexcept>

namespace brevio::whisper {

using engine::Activation;
using engine::HalfRowView;
using engine::KeyValuePrecision;
using engine::Linear;
using engine::ModelFileError;
using engine::OneQuery;
using engine::RowView;
using engine::kRowsReadTogether;

namespace {

// The product of `rows` rows in runs the kernels read each weight once for,
// so that every row comes out as it would alone, however many decode
// together.
void linearInRuns(const float* x, int rows, const Linear& layer, float* out, Activation activation = Activation::none) {
  constexpr int run = kRowsReadTogether - 1;
  for (int first = 0; first < rows; first += run)
    engine::linear(RowView{x + static_cast<size_t>(first) * layer.in, layer.in}, std::min(run, rows - first), layer,
                   out + static_cast<size_t>(first) * layer.out, activation);
}

void linearAddInRuns(const float* x, int rows, const Linear& layer, float* residual) {
  constexpr int run = kRowsReadTogether - 1;
  for (int first = 0; first < rows; first += run)
    engine::linearAdd(x + static_cast<size_t>(first) * layer.in, std::min(run, rows - first), layer,
                      residual + static_cast<size_t>(first) * layer.out);
}

size_t weightBytes(const Linear& layer) { return layer.weight.bytesPerRow(layer.in) * static_cast<size_t>(layer.out); }

}  // namespace

std::vector<float> WhisperModel::decodeEach(const std::vector<DecoderCache*>& caches,
                                            const std::vector<int>& tokens) const {
  const int d = m_dims.modelWidth;
  const int heads = m_dims.decoderHeads;
  const int headWidth = d / heads;
  const int rows = static_cast<int>(caches.size());
  if (tokens.size() != caches.size()) throw std::invalid_argument("Each decoding takes one token.");
  std::vector<float> x(static_cast<size_t>(rows) * d);
  for (int i = 0; i < rows; ++i) {
    const DecoderCache& cache = *caches[static_cast<size_t>(i)];
    if (cache.length + 1 > m_dims.textPositions) throw ModelFileError("The transcription ran past the model's text length.");
    if (!cache.audio || cache.audio->layerCount() != m_decoder.size() || cache.audio->precision != m_keyValues)
      throw ModelFileError("The decoder was started without the window's audio.");
    for (size_t l = 0; l < m_decoder.size(); ++l)
      if (cache.selfKeys[l].size() < static_cast<size_t>(cache.length) * d)
        throw std::logic_error("This decoder state was spent on attention scores and takes no further tokens.");
    embedToken(tokens[static_cast<size_t>(i)], cache.length, x.data() + static_cast<size_t>(i) * d);
  }
  std::vector<float> normed(x.size()), qkv(x.size() * 3), q(x.size()), mixed(x.size()),
      hidden(static_cast<size_t>(rows) * m_dims.decoderFfn);
  std::vector<OneQuery<RowView>> selfQueries(caches.size());
  std::vector<OneQuery<RowView>> crossQueries(caches.size());
  std::vector<OneQuery<HalfRowView>> halfCrossQueries(caches.size());
  for (size_t l = 0; l < m_decoder.size(); ++l) {
    const DecoderLayer& layer = m_decoder[l];
    engine::layerNorm(x.data(), rows, d, layer.selfNorm, normed.data());
    linearInRuns(normed.data(), rows, layer.self.queryKeyValue, qkv.data());
    for (size_t i = 0; i < caches.size(); ++i) {
      DecoderCache& cache = *caches[i];
      const size_t length = static_cast<size_t>(cache.length);
      cache.selfKeys[l].resize((length + 1) * d);
      cache.selfValues[l].resize((length + 1) * d);
      const float* row = qkv.data() + i * 3 * d;
      std::copy(row + d, row + 2 * d, cache.selfKeys[l].data() + length * d);
      std::copy(row + 2 * d, row + 3 * d, cache.selfValues[l].data() + length * d);
      selfQueries[i] = {row, {cache.selfKeys[l].data(), d}, {cache.selfValues[l].data(), d}, cache.length + 1,
                        mixed.data() + i * d};
    }
    engine::attentionOfEach(selfQueries, heads, headWidth);
    linearAddInRuns(mixed.data(), rows, layer.self.output, x.data());
    engine::layerNorm(x.data(), rows, d, layer.crossNorm, normed.data());
    linearInRuns(normed.data(), rows, layer.cross.query, q.data());
    for (size_t i = 0; i < caches.size(); ++i) {
      const CrossKeyValues& audio = *caches[i]->audio;
      // A window's audio holds every position, a part of it (crossKeyValuesBetween) its own.
      const int keys = audio.positions > 0 ? audio.positions : m_dims.audioPositions;
      const size_t headSize = static_cast<size_t>(keys) * headWidth;
      const float* query = q.data() + i * d;
      float* out = mixed.data() + i * d;
      if (m_keyValues == KeyValuePrecision::half) {
        const uint16_t* keyValues = audio.halfLayers[l].data();
        halfCrossQueries[i] = {query, HalfRowView{keyValues, headWidth, headSize},
                               HalfRowView{keyValues + heads * headSize, headWidth, headSize}, keys, out};
      } else {
        const float* keyValues = audio.layers[l].data();
        crossQueries[i] = {query, RowView{keyValues, headWidth, headSize},
                           RowView{keyValues + heads * headSize, headWidth, headSize}, keys, out};
      }
    }
    if (m_keyValues == KeyValuePrecision::half)
      engine::attentionOfEach(halfCrossQueries, heads, headWidth);
    else
      engine::attentionOfEach(crossQueries, heads, headWidth);
    linearAddInRuns(mixed.data(), rows, layer.cross.output, x.data());
    engine::layerNorm(x.data(), rows, d, layer.mlpNorm, normed.data());
    linearInRuns(normed.data(), rows, layer.fc1, hidden.data(), Activation::gelu);
    linearAddInRuns(hidden.data(), rows, layer.fc2, x.data());
  }
  for (DecoderCache* cache : caches) cache->length += 1;
  engine::layerNorm(x.data(), rows, d, m_decoderNorm, normed.data());
  std::vector<float> logits(static_cast<size_t>(rows) * m_dims.vocabularySize);
  linearInRuns(normed.data(), rows, m_tokenEmbedding, logits.data());
  return logits;
}

size_t WhisperModel::sharedStepBytes() const {
  size_t bytes = weightBytes(m_tokenEmbedding);
  for (const DecoderLayer& layer : m_decoder)
    for (const Linear* linear : {&layer.self.queryKeyValue, &layer.self.output, &layer.cross.query, &layer.cross.output,
                                 &layer.fc1, &layer.fc2})
      bytes += weightBytes(*linear);
  return bytes;
}

size_t WhisperModel::ownStepBytes(const DecoderCache& cache) const {
  size_t bytes = cache.audio ? cache.audio->bytes() : 0;
  // Its own keys and values so far, read once per layer.
  for (const std::vector<float>& layer : cache.selfKeys) bytes += 2 * layer.size() * sizeof(float);
  return bytes;
}

}  // namespace brevio::whisper
