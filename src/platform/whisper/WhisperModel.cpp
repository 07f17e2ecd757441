#include "platform/whisper/WhisperModel.h"

#include "platform/whisper/LogMel.h"
#include "platform/whisper/ParallelFor.h"
#include "platform/whisper/SafeTensors.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brevio::whisper {

namespace {

constexpr float kNormEpsilon = 1e-5f;

using Shape = std::vector<int64_t>;

void linear(const float* x, int rows, const Linear& layer, std::vector<float>& out) {
  out.resize(static_cast<size_t>(rows) * layer.out);
  float beta = 0.0f;
  if (!layer.bias.empty()) {
    for (int r = 0; r < rows; ++r) std::copy(layer.bias.begin(), layer.bias.end(), out.begin() + static_cast<long>(r) * layer.out);
    beta = 1.0f;
  }
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, layer.out, layer.in, 1.0f, x, layer.in, layer.weight.data(),
              layer.in, beta, out.data(), layer.out);
}

void layerNorm(const std::vector<float>& x, int rows, int width, const LayerNorm& norm, std::vector<float>& out) {
  out.resize(x.size());
  parallelFor(rows, 64, [&](long from, long to) {
  for (long r = from; r < to; ++r) {
    const float* in = x.data() + static_cast<size_t>(r) * width;
    float* o = out.data() + static_cast<size_t>(r) * width;
    double mean = 0;
    for (int i = 0; i < width; ++i) mean += in[i];
    mean /= width;
    double variance = 0;
    for (int i = 0; i < width; ++i) variance += (in[i] - mean) * (in[i] - mean);
    variance /= width;
    const float scale = static_cast<float>(1.0 / std::sqrt(variance + kNormEpsilon));
    const float centre = static_cast<float>(mean);
    for (int i = 0; i < width; ++i) o[i] = (in[i] - centre) * scale * norm.gamma[static_cast<size_t>(i)] + norm.beta[static_cast<size_t>(i)];
  }
  });
}

void gelu(std::vector<float>& x) {
  parallelFor(static_cast<long>(x.size()), 65536, [&](long from, long to) {
    for (long i = from; i < to; ++i) {
      const float v = x[static_cast<size_t>(i)];
      x[static_cast<size_t>(i)] = 0.5f * v * (1.0f + std::erf(v * 0.70710678118654752f));
    }
  });
}

void addInto(std::vector<float>& x, const std::vector<float>& y) {
  parallelFor(static_cast<long>(x.size()), 262144, [&](long from, long to) {
    for (long i = from; i < to; ++i) x[static_cast<size_t>(i)] += y[static_cast<size_t>(i)];
  });
}

void softmaxRows(float* scores, int rows, int columns, int causalOffset) {
  parallelFor(rows, std::max(1, 65536 / std::max(1, columns)), [&](long from, long to) {
  for (long r = from; r < to; ++r) {
    float* row = scores + static_cast<size_t>(r) * columns;
    // With a causal offset, query r sees keys up to causalOffset + r.
    const int visible = causalOffset >= 0 ? std::min(columns, causalOffset + static_cast<int>(r) + 1) : columns;
    float highest = -std::numeric_limits<float>::infinity();
    for (int c = 0; c < visible; ++c) highest = std::max(highest, row[c]);
    float sum = 0;
    for (int c = 0; c < visible; ++c) {
      row[c] = std::exp(row[c] - highest);
      sum += row[c];
    }
    const float inverse = 1.0f / sum;
    for (int c = 0; c < visible; ++c) row[c] *= inverse;
    for (int c = visible; c < columns; ++c) row[c] = 0;
  }
  });
}

// Multi-head scaled dot-product attention of q [queries][d] over k, v
// [keys][d] into out [queries][d]; `capture` receives each wanted head's
// scores before the softmax.
void attend(const float* q, int queries, const float* k, const float* v, int keys, int width, int heads,
            int causalOffset, std::vector<float>& out, const std::vector<int>& captureHeads,
            std::vector<std::vector<float>*> captureInto) {
  const int headWidth = width / heads;
  const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
  out.assign(static_cast<size_t>(queries) * width, 0.0f);
  std::vector<float> scores(static_cast<size_t>(queries) * keys);
  for (int h = 0; h < heads; ++h) {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, queries, keys, headWidth, scale, q + h * headWidth, width,
                k + h * headWidth, width, 0.0f, scores.data(), keys);
    for (size_t c = 0; c < captureHeads.size(); ++c) {
      if (captureHeads[c] == h) captureInto[c]->insert(captureInto[c]->end(), scores.begin(), scores.end());
    }
    softmaxRows(scores.data(), queries, keys, causalOffset);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, queries, headWidth, keys, 1.0f, scores.data(), keys,
                v + h * headWidth, width, 0.0f, out.data() + h * headWidth, width);
  }
}

class Loader {
 public:
  Loader(const SafeTensorsFile& file, QString prefix) : m_file(file), m_prefix(std::move(prefix)) {}

  std::vector<float> tensor(const QString& name, const Shape& shape) const { return m_file.read(m_prefix + name, shape); }

  Linear linear(const QString& name, int in, int out, bool bias = true) const {
    Linear layer;
    layer.in = in;
    layer.out = out;
    layer.weight = tensor(name + QStringLiteral(".weight"), {out, in});
    if (bias) layer.bias = tensor(name + QStringLiteral(".bias"), {out});
    return layer;
  }

  Linear conv(const QString& name, int in, int out) const {
    Linear layer;
    layer.in = in * 3;
    layer.out = out;
    layer.weight = tensor(name + QStringLiteral(".weight"), {out, in, 3});
    layer.bias = tensor(name + QStringLiteral(".bias"), {out});
    return layer;
  }

  LayerNorm norm(const QString& name, int width) const {
    return {tensor(name + QStringLiteral(".weight"), {width}), tensor(name + QStringLiteral(".bias"), {width})};
  }

  Attention attention(const QString& name, int width) const {
    return {linear(name + QStringLiteral(".q_proj"), width, width), linear(name + QStringLiteral(".k_proj"), width, width, false),
            linear(name + QStringLiteral(".v_proj"), width, width), linear(name + QStringLiteral(".out_proj"), width, width)};
  }

 private:
  const SafeTensorsFile& m_file;
  QString m_prefix;
};

void appendAttention(std::vector<std::pair<QString, Shape>>& list, const QString& name, int64_t d) {
  for (const char* part : {".q_proj", ".k_proj", ".v_proj", ".out_proj"}) {
    list.push_back({name + QLatin1String(part) + QStringLiteral(".weight"), {d, d}});
    if (QLatin1String(part) != QLatin1String(".k_proj")) list.push_back({name + QLatin1String(part) + QStringLiteral(".bias"), {d}});
  }
}

void appendNorm(std::vector<std::pair<QString, Shape>>& list, const QString& name, int64_t d) {
  list.push_back({name + QStringLiteral(".weight"), {d}});
  list.push_back({name + QStringLiteral(".bias"), {d}});
}

void appendMlp(std::vector<std::pair<QString, Shape>>& list, const QString& name, int64_t d, int64_t ffn) {
  list.push_back({name + QStringLiteral("fc1.weight"), {ffn, d}});
  list.push_back({name + QStringLiteral("fc1.bias"), {ffn}});
  list.push_back({name + QStringLiteral("fc2.weight"), {d, ffn}});
  list.push_back({name + QStringLiteral("fc2.bias"), {d}});
}

}  // namespace

std::vector<std::pair<QString, Shape>> WhisperModel::expectedTensors(const WhisperDimensions& dims, const QString& prefix) {
  const int64_t d = dims.modelWidth;
  std::vector<std::pair<QString, Shape>> list;
  list.push_back({prefix + QStringLiteral("encoder.conv1.weight"), {d, dims.melBins, 3}});
  list.push_back({prefix + QStringLiteral("encoder.conv1.bias"), {d}});
  list.push_back({prefix + QStringLiteral("encoder.conv2.weight"), {d, d, 3}});
  list.push_back({prefix + QStringLiteral("encoder.conv2.bias"), {d}});
  list.push_back({prefix + QStringLiteral("encoder.embed_positions.weight"), {dims.audioPositions, d}});
  for (int i = 0; i < dims.encoderLayers; ++i) {
    const QString layer = prefix + QStringLiteral("encoder.layers.%1.").arg(i);
    appendAttention(list, layer + QStringLiteral("self_attn"), d);
    appendNorm(list, layer + QStringLiteral("self_attn_layer_norm"), d);
    appendMlp(list, layer, d, dims.encoderFfn);
    appendNorm(list, layer + QStringLiteral("final_layer_norm"), d);
  }
  appendNorm(list, prefix + QStringLiteral("encoder.layer_norm"), d);
  list.push_back({prefix + QStringLiteral("decoder.embed_tokens.weight"), {dims.vocabularySize, d}});
  list.push_back({prefix + QStringLiteral("decoder.embed_positions.weight"), {dims.textPositions, d}});
  for (int i = 0; i < dims.decoderLayers; ++i) {
    const QString layer = prefix + QStringLiteral("decoder.layers.%1.").arg(i);
    appendAttention(list, layer + QStringLiteral("self_attn"), d);
    appendNorm(list, layer + QStringLiteral("self_attn_layer_norm"), d);
    appendAttention(list, layer + QStringLiteral("encoder_attn"), d);
    appendNorm(list, layer + QStringLiteral("encoder_attn_layer_norm"), d);
    appendMlp(list, layer, d, dims.decoderFfn);
    appendNorm(list, layer + QStringLiteral("final_layer_norm"), d);
  }
  appendNorm(list, prefix + QStringLiteral("decoder.layer_norm"), d);
  return list;
}

WhisperModel WhisperModel::load(const SafeTensorsFile& file, const WhisperDimensions& dims) {
  // Published checkpoints name tensors "model.encoder…"; bare ones "encoder…".
  const QString prefix = file.contains(QStringLiteral("model.encoder.conv1.weight")) ? QStringLiteral("model.") : QString();
  for (const auto& [name, shape] : expectedTensors(dims, prefix)) {
    if (file.info(name).shape != shape)
      throw ModelFileError(QStringLiteral("The speech model's tensor %1 does not match its configuration. It will be "
                                          "downloaded again.")
                               .arg(name)
                               .toStdString());
  }
  const Loader loader(file, prefix);
  const int d = dims.modelWidth;
  WhisperModel model;
  model.m_dims = dims;
  model.m_conv1 = loader.conv(QStringLiteral("encoder.conv1"), dims.melBins, d);
  model.m_conv2 = loader.conv(QStringLiteral("encoder.conv2"), d, d);
  model.m_audioPositions = loader.tensor(QStringLiteral("encoder.embed_positions.weight"), {dims.audioPositions, d});
  for (int i = 0; i < dims.encoderLayers; ++i) {
    const QString name = QStringLiteral("encoder.layers.%1.").arg(i);
    EncoderLayer layer;
    layer.attentionNorm = loader.norm(name + QStringLiteral("self_attn_layer_norm"), d);
    layer.attention = loader.attention(name + QStringLiteral("self_attn"), d);
    layer.mlpNorm = loader.norm(name + QStringLiteral("final_layer_norm"), d);
    layer.fc1 = loader.linear(name + QStringLiteral("fc1"), d, dims.encoderFfn);
    layer.fc2 = loader.linear(name + QStringLiteral("fc2"), dims.encoderFfn, d);
    model.m_encoder.push_back(std::move(layer));
  }
  model.m_encoderNorm = loader.norm(QStringLiteral("encoder.layer_norm"), d);
  model.m_tokenEmbedding = loader.tensor(QStringLiteral("decoder.embed_tokens.weight"), {dims.vocabularySize, d});
  model.m_textPositions = loader.tensor(QStringLiteral("decoder.embed_positions.weight"), {dims.textPositions, d});
  for (int i = 0; i < dims.decoderLayers; ++i) {
    const QString name = QStringLiteral("decoder.layers.%1.").arg(i);
    DecoderLayer layer;
    layer.selfNorm = loader.norm(name + QStringLiteral("self_attn_layer_norm"), d);
    layer.self = loader.attention(name + QStringLiteral("self_attn"), d);
    layer.crossNorm = loader.norm(name + QStringLiteral("encoder_attn_layer_norm"), d);
    layer.cross = loader.attention(name + QStringLiteral("encoder_attn"), d);
    layer.mlpNorm = loader.norm(name + QStringLiteral("final_layer_norm"), d);
    layer.fc1 = loader.linear(name + QStringLiteral("fc1"), d, dims.decoderFfn);
    layer.fc2 = loader.linear(name + QStringLiteral("fc2"), dims.decoderFfn, d);
    model.m_decoder.push_back(std::move(layer));
  }
  model.m_decoderNorm = loader.norm(QStringLiteral("decoder.layer_norm"), d);
  return model;
}

std::vector<float> WhisperModel::encode(const std::vector<float>& mel) const {
  const int d = m_dims.modelWidth;
  const int channels = m_dims.melBins;
  const int frames = kWindowFrames;
  const int positions = m_dims.audioPositions;
  // First convolution (kernel 3, padding 1) as one product over gathered columns.
  std::vector<float> columns(static_cast<size_t>(frames) * channels * 3);
  parallelFor(frames, 256, [&](long from, long to) {
  for (long t = from; t < to; ++t) {
    float* row = columns.data() + static_cast<size_t>(t) * channels * 3;
    for (int c = 0; c < channels; ++c) {
      for (int k = 0; k < 3; ++k) {
        const long source = t + k - 1;
        row[c * 3 + k] = source >= 0 && source < frames ? mel[static_cast<size_t>(c) * frames + static_cast<size_t>(source)] : 0.0f;
      }
    }
  }
  });
  std::vector<float> first;
  linear(columns.data(), frames, m_conv1, first);
  gelu(first);
  // Second convolution, stride 2, over the time-major output of the first.
  columns.assign(static_cast<size_t>(positions) * d * 3, 0.0f);
  parallelFor(positions, 128, [&](long from, long to) {
    for (long t = from; t < to; ++t) {
      float* row = columns.data() + static_cast<size_t>(t) * d * 3;
      for (int k = 0; k < 3; ++k) {
        const long source = 2 * t + k - 1;
        if (source < 0 || source >= frames) continue;
        const float* in = first.data() + static_cast<size_t>(source) * d;
        for (int c = 0; c < d; ++c) row[c * 3 + k] = in[c];
      }
    }
  });
  std::vector<float> x;
  linear(columns.data(), positions, m_conv2, x);
  gelu(x);
  addInto(x, m_audioPositions);
  std::vector<float> normed, q, k, v, mixed, projected, hidden;
  for (const EncoderLayer& layer : m_encoder) {
    layerNorm(x, positions, d, layer.attentionNorm, normed);
    linear(normed.data(), positions, layer.attention.query, q);
    linear(normed.data(), positions, layer.attention.key, k);
    linear(normed.data(), positions, layer.attention.value, v);
    attend(q.data(), positions, k.data(), v.data(), positions, d, m_dims.encoderHeads, -1, mixed, {}, {});
    linear(mixed.data(), positions, layer.attention.output, projected);
    addInto(x, projected);
    layerNorm(x, positions, d, layer.mlpNorm, normed);
    linear(normed.data(), positions, layer.fc1, hidden);
    gelu(hidden);
    linear(hidden.data(), positions, layer.fc2, projected);
    addInto(x, projected);
  }
  layerNorm(x, positions, d, m_encoderNorm, normed);
  return normed;
}

DecoderCache WhisperModel::startDecoding(const std::vector<float>& encoded) const {
  const int d = m_dims.modelWidth;
  DecoderCache cache;
  for (const DecoderLayer& layer : m_decoder) {
    std::vector<float> keys, values;
    linear(encoded.data(), m_dims.audioPositions, layer.cross.key, keys);
    linear(encoded.data(), m_dims.audioPositions, layer.cross.value, values);
    cache.crossKeys.push_back(std::move(keys));
    cache.crossValues.push_back(std::move(values));
    cache.selfKeys.emplace_back(static_cast<size_t>(m_dims.textPositions) * d, 0.0f);
    cache.selfValues.emplace_back(static_cast<size_t>(m_dims.textPositions) * d, 0.0f);
  }
  return cache;
}

std::vector<float> WhisperModel::decode(DecoderCache& cache, const std::vector<int>& tokens,
                                        CrossAttentionCapture* capture) const {
  const int d = m_dims.modelWidth;
  const int n = static_cast<int>(tokens.size());
  if (n == 0 || cache.length + n > m_dims.textPositions)
    throw ModelFileError("The transcription ran past the model's text length.");
  std::vector<float> x(static_cast<size_t>(n) * d);
  for (int i = 0; i < n; ++i) {
    const int token = tokens[static_cast<size_t>(i)];
    if (token < 0 || token >= m_dims.vocabularySize) throw ModelFileError("A token lies outside the model's vocabulary.");
    const float* embedding = m_tokenEmbedding.data() + static_cast<size_t>(token) * d;
    const float* position = m_textPositions.data() + static_cast<size_t>(cache.length + i) * d;
    for (int c = 0; c < d; ++c) x[static_cast<size_t>(i) * d + c] = embedding[c] + position[c];
  }
  if (capture && capture->scores.size() != static_cast<size_t>(capture->heads.size()))
    capture->scores.assign(static_cast<size_t>(capture->heads.size()), {});
  std::vector<float> normed, q, k, v, mixed, projected, hidden;
  for (size_t l = 0; l < m_decoder.size(); ++l) {
    const DecoderLayer& layer = m_decoder[l];
    layerNorm(x, n, d, layer.selfNorm, normed);
    linear(normed.data(), n, layer.self.query, q);
    linear(normed.data(), n, layer.self.key, k);
    linear(normed.data(), n, layer.self.value, v);
    std::copy(k.begin(), k.end(), cache.selfKeys[l].begin() + static_cast<long>(cache.length) * d);
    std::copy(v.begin(), v.end(), cache.selfValues[l].begin() + static_cast<long>(cache.length) * d);
    attend(q.data(), n, cache.selfKeys[l].data(), cache.selfValues[l].data(), cache.length + n, d, m_dims.decoderHeads,
           cache.length, mixed, {}, {});
    linear(mixed.data(), n, layer.self.output, projected);
    addInto(x, projected);
    layerNorm(x, n, d, layer.crossNorm, normed);
    linear(normed.data(), n, layer.cross.query, q);
    std::vector<int> wanted;
    std::vector<std::vector<float>*> into;
    if (capture) {
      for (qsizetype c = 0; c < capture->heads.size(); ++c) {
        if (capture->heads[c].first != static_cast<int>(l)) continue;
        wanted.push_back(capture->heads[c].second);
        into.push_back(&capture->scores[static_cast<size_t>(c)]);
      }
    }
    attend(q.data(), n, cache.crossKeys[l].data(), cache.crossValues[l].data(), m_dims.audioPositions, d,
           m_dims.decoderHeads, -1, mixed, wanted, into);
    linear(mixed.data(), n, layer.cross.output, projected);
    addInto(x, projected);
    layerNorm(x, n, d, layer.mlpNorm, normed);
    linear(normed.data(), n, layer.fc1, hidden);
    gelu(hidden);
    linear(hidden.data(), n, layer.fc2, projected);
    addInto(x, projected);
  }
  cache.length += n;
  layerNorm(x, n, d, m_decoderNorm, normed);
  std::vector<float> logits(static_cast<size_t>(n) * m_dims.vocabularySize);
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, m_dims.vocabularySize, d, 1.0f, normed.data(), d,
              m_tokenEmbedding.data(), d, 0.0f, logits.data(), m_dims.vocabularySize);
  return logits;
}

double WhisperModel::encoderFlops() const {
  const double d = m_dims.modelWidth;
  const double t = m_dims.audioPositions;
  const double conv = 2.0 * kWindowFrames * d * m_dims.melBins * 3 + 2.0 * t * d * d * 3;
  const double perLayer = 2.0 * t * d * d * 4 + 2.0 * t * d * m_dims.encoderFfn * 2 + 2.0 * t * t * d * 2;
  return conv + perLayer * m_dims.encoderLayers;
}

}  // namespace brevio::whisper
