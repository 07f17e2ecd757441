#include "platform/speech/whisper/WhisperModel.h"

#include "platform/speech/engine/Bf16Rounding.h"
#include "platform/speech/engine/Blocks.h"
#include "platform/speech/engine/LargePages.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/engine/MatrixPathCheck.h"
#include "platform/speech/engine/OneDnnProduct.h"
#include "platform/speech/engine/PanelledWeights.h"
#include "platform/speech/engine/ScratchPool.h"
#include "platform/speech/whisper/SafeTensors.h"
#include "platform/speech/engine/WorkerPool.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace brevio::whisper {

using engine::Activation;
using engine::HalfRowView;
using engine::HalfWeights;
using engine::HeadCapture;
using engine::KeyValuePrecision;
using engine::LayerNorm;
using engine::Linear;
using engine::MatrixPath;
using engine::checkedMatrixPath;
using engine::ModelFileError;
using engine::OneDnnProduct;
using engine::PanelledWeights;
using engine::RowView;
using engine::ScratchPool;
using engine::WeightMatrix;
using engine::Weights;
using engine::addInto;
using engine::attention;
using engine::isBf16;
using engine::kRowsReadTogether;
using engine::layerNorm;
using engine::linear;
using engine::linearAdd;
using engine::narrowToHalves;
using engine::parallelFor;
using engine::parallelSlicesOn;
using engine::runsOnOneDnn;
using engine::selfAttentionInBf16;

namespace {

using Shape = std::vector<int64_t>;

constexpr int kConvolutionTaps = 3;
// Audio positions a thread copies of one head's keys or values at a time.
constexpr int kKeyValueRun = 128;

// Working memory written whole before it is read, from the model's pool, so
// that a window reuses the pages of the last.
template <typename Value>
using ScratchOf = engine::ScratchPool::Buffer<Value>;
using Scratch = ScratchOf<float>;

// rows[r] = the `taps` rows of `source` starting at row r·step, side by side
// (source rows are `width` wide).
template <typename Value>
void gatherTaps(const Value* source, int width, int rows, int step, int taps, Value* out) {
  const size_t span = static_cast<size_t>(taps) * width;
  parallelFor(rows, 64, [&](long from, long to) {
    for (long r = from; r < to; ++r)
      std::copy_n(source + static_cast<size_t>(r) * step * width, span, out + static_cast<size_t>(r) * span);
  });
}

// Whether every product of the encoder's layers and their attention run on
// bf16 units, so that encodeLayersInBf16 may run them.
bool layersRunInBf16(const std::vector<EncoderLayer>& layers, int positions, int heads, int width) {
  for (const EncoderLayer& layer : layers)
    for (const Linear* linear : {&layer.attention.queryKeyValue, &layer.attention.output, &layer.fc1, &layer.fc2})
      if (!linear->product) return false;
  return !layers.empty() && engine::takesSelfAttentionInBf16(positions, heads, width / heads, true);
}

// Rows of bf16 for the products of every layer that `readers` picks, as many
// as each reads (its paddedRows), the rows past `rows` zeros.
template <typename Readers>
ScratchOf<uint16_t> bf16Inputs(ScratchPool& pool, int rows, int width, const std::vector<EncoderLayer>& layers,
                               const Readers& readers) {
  int padded = rows;
  for (const EncoderLayer& layer : layers)
    for (const Linear* reader : readers(layer)) padded = std::max(padded, reader->product->paddedRows(rows));
  ScratchOf<uint16_t> inputs = pool.take<uint16_t>(static_cast<size_t>(padded) * width);
  std::fill(inputs.get() + static_cast<size_t>(rows) * width, inputs.get() + static_cast<size_t>(padded) * width, uint16_t{0});
  return inputs;
}

// The same for one product.
ScratchOf<uint16_t> bf16Inputs(ScratchPool& pool, int rows, int width, const Linear& reader) {
  const int padded = std::max(rows, reader.product->paddedRows(rows));
  ScratchOf<uint16_t> inputs = pool.take<uint16_t>(static_cast<size_t>(padded) * width);
  std::fill(inputs.get() + static_cast<size_t>(rows) * width, inputs.get() + static_cast<size_t>(padded) * width, uint16_t{0});
  return inputs;
}

// The stem's convolutions (kernel 3, padding 1) as products over each
// position's taps. Inputs are time-major with a silent frame in front, so
// the taps of frame t are rows t, t + 1, t + 2.
Scratch stem(ScratchPool& pool, const std::vector<float>& mel, int channels, int d, int positions, const Linear& conv1,
             const Linear& conv2) {
  const int frames = kWindowFrames;
  Scratch frameMajor = pool.take<float>(static_cast<size_t>(frames + 2) * channels);
  std::fill_n(frameMajor.get(), channels, 0.0f);
  std::fill_n(frameMajor.get() + static_cast<size_t>(frames + 1) * channels, channels, 0.0f);
  parallelFor(frames, 256, [&](long from, long to) {
    for (long t = from; t < to; ++t)
      for (int c = 0; c < channels; ++c)
        frameMajor[static_cast<size_t>(t + 1) * channels + c] = mel[static_cast<size_t>(c) * frames + t];
  });
  Scratch columns = pool.take<float>(static_cast<size_t>(frames) * kConvolutionTaps * channels);
  gatherTaps(frameMajor.get(), channels, frames, 1, kConvolutionTaps, columns.get());
  frameMajor.reset();
  Scratch first = pool.take<float>(static_cast<size_t>(frames + 1) * d);
  std::fill_n(first.get(), d, 0.0f);
  linear(RowView{columns.get(), kConvolutionTaps * channels}, frames, conv1, first.get() + d, Activation::gelu);
  // The second has stride 2: position t takes frames 2t − 1, 2t, 2t + 1.
  columns = pool.take<float>(static_cast<size_t>(positions) * kConvolutionTaps * d);
  gatherTaps(first.get(), d, positions, 2, kConvolutionTaps, columns.get());
  first.reset();
  Scratch x = pool.take<float>(static_cast<size_t>(positions) * d);
  linear(RowView{columns.get(), kConvolutionTaps * d}, positions, conv2, x.get(), Activation::gelu);
  return x;
}

// The same on bf16 units: the frames, the first convolution's GELU and the
// taps gathered from them are in bf16 as each product would round them.
Scratch stemInBf16(ScratchPool& pool, const std::vector<float>& mel, int channels, int d, int positions,
                   const Linear& conv1, const Linear& conv2) {
  using engine::OneDnnProduct;
  const int frames = kWindowFrames;
  ScratchOf<uint16_t> frameMajor = pool.take<uint16_t>(static_cast<size_t>(frames + 2) * channels);
  std::fill_n(frameMajor.get(), channels, uint16_t{0});
  std::fill_n(frameMajor.get() + static_cast<size_t>(frames + 1) * channels, channels, uint16_t{0});
  parallelFor(frames, 256, [&](long from, long to) {
    thread_local std::vector<float> frame;
    frame.resize(static_cast<size_t>(channels));
    for (long t = from; t < to; ++t) {
      for (int c = 0; c < channels; ++c) frame[static_cast<size_t>(c)] = mel[static_cast<size_t>(c) * frames + t];
      engine::roundToBf16(frame.data(), frame.size(), frameMajor.get() + static_cast<size_t>(t + 1) * channels);
    }
  });
  ScratchOf<uint16_t> columns = bf16Inputs(pool, frames, kConvolutionTaps * channels, conv1);
  gatherTaps(frameMajor.get(), channels, frames, 1, kConvolutionTaps, columns.get());
  frameMajor.reset();
  ScratchOf<uint16_t> first = pool.take<uint16_t>(static_cast<size_t>(frames + 1) * d);
  std::fill_n(first.get(), d, uint16_t{0});
  conv1.product->multiplyRoundedToBf16(columns.get(), frames, first.get() + d, OneDnnProduct::Output::overwriteGelu);
  // The second has stride 2: position t takes frames 2t − 1, 2t, 2t + 1.
  columns = bf16Inputs(pool, positions, kConvolutionTaps * d, conv2);
  gatherTaps(first.get(), d, positions, 2, kConvolutionTaps, columns.get());
  first.reset();
  Scratch x = pool.take<float>(static_cast<size_t>(positions) * d);
  conv2.product->multiplyRounded(columns.get(), positions, x.get(), OneDnnProduct::Output::overwriteGelu);
  return x;
}

// The encoder's layers over x on bf16 units. Each step that a bf16 product
// follows writes its rows in bf16 as the product would round them, so that
// no fp32 rows are written only to be read once and rounded: the layer norms
// write bf16 for the projections after them, the stacked projection writes
// the queries', keys' and values' heads as attention takes them, attention
// its weighted sums for the projection of its output, and the first
// feed-forward layer its GELU for the second. The values, rounded
// alike, are those of the steps in fp32 rounded by each product.
bool encodeLayersInBf16(ScratchPool& pool, const std::vector<EncoderLayer>& layers, int positions, int d, int heads,
                        int ffn, float* x, const CancellationToken& cancelled) {
  using engine::OneDnnProduct;
  ScratchOf<uint16_t> normed = bf16Inputs(pool, positions, d, layers, [](const EncoderLayer& layer) {
    return std::array{&layer.attention.queryKeyValue, &layer.fc1};
  });
  ScratchOf<uint16_t> hidden =
      bf16Inputs(pool, positions, ffn, layers, [](const EncoderLayer& layer) { return std::array{&layer.fc2}; });
  ScratchOf<uint16_t> qkvHeads = pool.take<uint16_t>(static_cast<size_t>(positions) * 3 * d);
  ScratchOf<uint16_t> mixed = bf16Inputs(pool, positions, d, layers, [](const EncoderLayer& layer) {
    return std::array{&layer.attention.output};
  });
  const int headWidth = d / heads;
  for (const EncoderLayer& layer : layers) {
    if (cancelled.isCancelled()) return false;
    engine::layerNormToBf16(x, positions, d, layer.attentionNorm, normed.get());
    layer.attention.queryKeyValue.product->multiplyRoundedToBf16(normed.get(), positions, qkvHeads.get(),
                                                                 OneDnnProduct::Output::overwrite, headWidth);
    engine::selfAttentionOfBf16Heads(qkvHeads.get(), positions, heads, headWidth, mixed.get());
    layer.attention.output.product->multiplyRounded(mixed.get(), positions, x, OneDnnProduct::Output::accumulate);
    engine::layerNormToBf16(x, positions, d, layer.mlpNorm, normed.get());
    layer.fc1.product->multiplyRoundedToBf16(normed.get(), positions, hidden.get(), OneDnnProduct::Output::overwriteGelu);
    layer.fc2.product->multiplyRounded(hidden.get(), positions, x, OneDnnProduct::Output::accumulate);
  }
  return true;
}

template <typename Values, typename Value>
Values tapByTap(const Value* published, int in, int out) {
  Values values(static_cast<size_t>(out) * in * kConvolutionTaps);
  parallelFor(out, 16, [&](long from, long to) {
    for (auto o = static_cast<size_t>(from); o < static_cast<size_t>(to); ++o)
      for (size_t c = 0; c < static_cast<size_t>(in); ++c)
        for (size_t k = 0; k < static_cast<size_t>(kConvolutionTaps); ++k)
          values[(o * kConvolutionTaps + k) * in + c] = published[(o * in + c) * kConvolutionTaps + k];
  });
  return values;
}

// On a oneDNN path the layer's weights move into its product, reordered
// for the rows it mostly sees. On OpenBLAS's, a layer that sees many rows at
// once takes 16-bit weights laid out in panels, where the processor suits.
void prepareProduct(Linear& layer, MatrixPath path, int typicalRows) {
  if (!runsOnOneDnn(path)) {
    if (typicalRows >= kRowsReadTogether && PanelledWeights::suits(layer.weight)) {
      layer.panels = std::make_shared<const PanelledWeights>(layer.weight, layer.in, layer.out);
      layer.weight = WeightMatrix();
    }
    return;
  }
  layer.product = std::make_shared<const OneDnnProduct>(layer.weight, layer.in, layer.out, layer.bias, isBf16(path),
                                                        typicalRows);
  layer.weight = WeightMatrix();
}

// What loading a layer holds beyond what it keeps, per value of its largest
// matrix, at most: the matrix as published (or, for the stacked projections,
// its parts and their stacked copy), its values widened for a product, and
// the product's own layout of them.
constexpr size_t kLoadBytesPerValue = 12;

// Layers load side by side, but no more at once than keep what they hold in
// flight within an eighth of the file: a load's peak is then the model it
// keeps and little more, where every core loading a layer of the large
// model at once would hold a few hundred megabytes beside it.
int layersLoadedAtOnce(size_t fileBytes, const WhisperDimensions& dims) {
  const auto width = static_cast<size_t>(dims.modelWidth);
  const auto widest = std::max({static_cast<size_t>(dims.encoderFfn), static_cast<size_t>(dims.decoderFfn), 3 * width});
  const size_t largest = width * widest;
  const size_t inFlight = std::max<size_t>(1, largest * kLoadBytesPerValue);
  return static_cast<int>(std::clamp<size_t>(fileBytes / 8 / inFlight, 1, 256));
}

// The rows a layer's product mostly sees, or none where it stays as read,
// on the engine's own kernels.
using TypicalRows = std::optional<int>;

class Loader {
 public:
  Loader(const SafeTensorsFile& file, QString prefix, MatrixPath path)
      : m_file(file), m_prefix(std::move(prefix)), m_path(path) {}

  Weights tensor(const QString& name, const Shape& shape) const { return m_file.read(m_prefix + name, shape); }

  // A layer `asHalves` keeps f32 weights that are exactly halves as halves
  // (see halvesWhereExact), narrowed as they are read: a load then never
  // holds their f32 bytes or a stacked f32 copy of them beside the halves.
  Linear linear(const QString& name, int in, int out, bool bias = true, bool asHalves = false) const {
    Linear layer;
    layer.in = in;
    layer.out = out;
    const QString weight = m_prefix + name + QStringLiteral(".weight");
    layer.weight = asHalves ? m_file.readMatrixAsHalvesWhereExact(weight, {out, in}) : m_file.readMatrix(weight, {out, in});
    if (bias) layer.bias = tensor(name + QStringLiteral(".bias"), {out});
    return layer;
  }

  // Published as [out][in][tap]; kept tap by tap, [out][tap][in], so that a
  // position's input is its three neighbouring time-major rows side by side.
  Linear conv(const QString& name, int in, int out) const {
    Linear layer;
    layer.in = in * kConvolutionTaps;
    layer.out = out;
    WeightMatrix published = m_file.readMatrix(m_prefix + name + QStringLiteral(".weight"), {out, in, kConvolutionTaps});
    if (published.isHalf())
      layer.weight = WeightMatrix(published.type, tapByTap<HalfWeights>(published.halfData(), in, out));
    else
      layer.weight = WeightMatrix(tapByTap<Weights>(published.floatData(), in, out));
    layer.bias = tensor(name + QStringLiteral(".bias"), {out});
    return layer;
  }

  LayerNorm norm(const QString& name, int width) const {
    return {tensor(name + QStringLiteral(".weight"), {width}), tensor(name + QStringLiteral(".bias"), {width})};
  }

  // Each product is laid out as soon as its weights are read, so that a
  // load holds the published copy of one matrix at a time beside what it keeps.
  Linear laidOut(Linear layer, TypicalRows rows) const {
    if (rows) prepareProduct(layer, m_path, *rows);
    return layer;
  }

  SelfAttention selfAttention(const QString& name, int width, TypicalRows rows, bool asHalves = false) const {
    SelfAttention attention;
    Linear queryKeyValue = stacked({linear(name + QStringLiteral(".q_proj"), width, width, true, asHalves),
                                    keyProjection(name, width, asHalves),
                                    linear(name + QStringLiteral(".v_proj"), width, width, true, asHalves)});
    attention.queryKeyValue = laidOut(std::move(queryKeyValue), rows);
    attention.output = laidOut(linear(name + QStringLiteral(".out_proj"), width, width, true, asHalves), rows);
    return attention;
  }

  // The audio's keys and values are one product over every position, whose
  // wide tiles gain nothing from halves: they keep their published type.
  CrossAttention crossAttention(const QString& name, int width, TypicalRows tokenRows, int positions,
                                bool asHalves = false) const {
    CrossAttention attention;
    attention.query = laidOut(linear(name + QStringLiteral(".q_proj"), width, width, true, asHalves), tokenRows);
    Linear keyValue = stacked({keyProjection(name, width), linear(name + QStringLiteral(".v_proj"), width, width)});
    attention.keyValue = laidOut(std::move(keyValue), positions);
    attention.output = laidOut(linear(name + QStringLiteral(".out_proj"), width, width, true, asHalves), tokenRows);
    return attention;
  }

  EncoderLayer encoderLayer(int index, const WhisperDimensions& dims) const;
  DecoderLayer decoderLayer(int index, const WhisperDimensions& dims) const;

 private:
  Linear keyProjection(const QString& name, int width, bool asHalves = false) const {
    Linear key = linear(name + QStringLiteral(".k_proj"), width, width, false, asHalves);
    key.bias.assign(static_cast<size_t>(width), 0.0f);
    return key;
  }

  // One layer whose outputs are those of `parts` side by side, so that
  // projections of the same input run as one product; the one copy of
  // their weights a load makes.
  static Linear stacked(const std::vector<Linear>& parts) {
    Linear layer;
    layer.in = parts.front().in;
    std::vector<const WeightMatrix*> weights;
    for (const Linear& part : parts) {
      layer.out += part.out;
      weights.push_back(&part.weight);
      layer.bias.insert(layer.bias.end(), part.bias.begin(), part.bias.end());
    }
    layer.weight = WeightMatrix::stacked(weights);
    return layer;
  }

  const SafeTensorsFile& m_file;
  QString m_prefix;
  MatrixPath m_path;
};

EncoderLayer Loader::encoderLayer(int index, const WhisperDimensions& dims) const {
  const QString name = QStringLiteral("encoder.layers.%1.").arg(index);
  const int d = dims.modelWidth;
  const int positions = dims.audioPositions;
  EncoderLayer layer;
  layer.attentionNorm = norm(name + QStringLiteral("self_attn_layer_norm"), d);
  layer.attention = selfAttention(name + QStringLiteral("self_attn"), d, positions);
  layer.mlpNorm = norm(name + QStringLiteral("final_layer_norm"), d);
  layer.fc1 = laidOut(linear(name + QStringLiteral("fc1"), d, dims.encoderFfn), positions);
  layer.fc2 = laidOut(linear(name + QStringLiteral("fc2"), dims.encoderFfn, d), positions);
  return layer;
}

// A decoder layer's products see one token at a time, but for the audio's
// keys and values, computed once over every position. A token's products
// read every weight once; in fp32 oneDNN would read them widened, twice the
// bytes, so there they stay on the 16-bit kernels, as halves where they are
// exact.
DecoderLayer Loader::decoderLayer(int index, const WhisperDimensions& dims) const {
  const QString name = QStringLiteral("decoder.layers.%1.").arg(index);
  const int d = dims.modelWidth;
  const bool onBf16 = isBf16(m_path);
  const TypicalRows tokenRows = onBf16 ? TypicalRows(1) : std::nullopt;
  const bool asHalves = !onBf16;
  DecoderLayer layer;
  layer.selfNorm = norm(name + QStringLiteral("self_attn_layer_norm"), d);
  layer.self = selfAttention(name + QStringLiteral("self_attn"), d, tokenRows, asHalves);
  layer.crossNorm = norm(name + QStringLiteral("encoder_attn_layer_norm"), d);
  layer.cross = crossAttention(name + QStringLiteral("encoder_attn"), d, tokenRows, dims.audioPositions, asHalves);
  layer.mlpNorm = norm(name + QStringLiteral("final_layer_norm"), d);
  layer.fc1 = laidOut(linear(name + QStringLiteral("fc1"), d, dims.decoderFfn, true, asHalves), tokenRows);
  layer.fc2 = laidOut(linear(name + QStringLiteral("fc2"), dims.decoderFfn, d, true, asHalves), tokenRows);
  return layer;
}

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

namespace {

// Published checkpoints name tensors "model.encoder…"; bare ones "encoder…".
QString tensorPrefix(const SafeTensorsFile& file) {
  return file.contains(QStringLiteral("model.encoder.conv1.weight")) ? QStringLiteral("model.") : QString();
}

}  // namespace

std::optional<QString> WhisperModel::mismatchedTensor(const SafeTensorsFile& file, const WhisperDimensions& dims) {
  for (const auto& [name, shape] : expectedTensors(dims, tensorPrefix(file))) {
    if (!file.contains(name)) return QStringLiteral("The speech model lacks the tensor %1.").arg(name);
    if (file.info(name).shape != shape)
      return QStringLiteral("The speech model's tensor %1 does not match its configuration.").arg(name);
  }
  return std::nullopt;
}

std::optional<WhisperDimensions> WhisperModel::dimensionsOfTensors(const SafeTensorsFile& file,
                                                                   const WhisperDimensions& configured) {
  const QString prefix = tensorPrefix(file);
  const auto shapeOf = [&](const QString& name) -> Shape {
    return file.contains(prefix + name) ? file.info(prefix + name).shape : Shape{};
  };
  const auto layerCount = [&](const QString& stack) {
    int count = 0;
    while (file.contains(prefix + stack + QStringLiteral(".layers.%1.fc1.weight").arg(count))) ++count;
    return count;
  };
  const Shape conv = shapeOf(QStringLiteral("encoder.conv1.weight"));
  const Shape audio = shapeOf(QStringLiteral("encoder.embed_positions.weight"));
  const Shape tokens = shapeOf(QStringLiteral("decoder.embed_tokens.weight"));
  const Shape text = shapeOf(QStringLiteral("decoder.embed_positions.weight"));
  const Shape encoderFfn = shapeOf(QStringLiteral("encoder.layers.0.fc1.weight"));
  const Shape decoderFfn = shapeOf(QStringLiteral("decoder.layers.0.fc1.weight"));
  for (const Shape* shape : {&conv, &audio, &tokens, &text, &encoderFfn, &decoderFfn})
    if (shape->size() < 2) return std::nullopt;
  WhisperDimensions dims = configured;
  dims.modelWidth = static_cast<int>(conv[0]);
  dims.melBins = static_cast<int>(conv[1]);
  dims.audioPositions = static_cast<int>(audio[0]);
  dims.vocabularySize = static_cast<int>(tokens[0]);
  dims.textPositions = static_cast<int>(text[0]);
  dims.encoderFfn = static_cast<int>(encoderFfn[0]);
  dims.decoderFfn = static_cast<int>(decoderFfn[0]);
  dims.encoderLayers = layerCount(QStringLiteral("encoder"));
  dims.decoderLayers = layerCount(QStringLiteral("decoder"));
  if (mismatchedTensor(file, dims)) return std::nullopt;
  return dims;
}

WhisperModel WhisperModel::load(const SafeTensorsFile& file, const WhisperDimensions& dims, MatrixPath path,
                                KeyValuePrecision keyValues) {
  if (const std::optional<QString> mismatch = mismatchedTensor(file, dims))
    throw ModelFileError((*mismatch + QStringLiteral(" It will be downloaded again.")).toStdString());
  const QString prefix = tensorPrefix(file);
  const int d = dims.modelWidth;
  // A path that does not agree with fp32 at the model's width is not taken.
  path = checkedMatrixPath(path, d, d);
  const Loader loader(file, prefix, path);
  WhisperModel model;
  model.m_dims = dims;
  model.m_path = path;
  model.m_keyValues = keyValues;
  model.m_conv1 = loader.conv(QStringLiteral("encoder.conv1"), dims.melBins, d);
  prepareProduct(model.m_conv1, path, kWindowFrames);
  model.m_conv2 = loader.conv(QStringLiteral("encoder.conv2"), d, d);
  prepareProduct(model.m_conv2, path, dims.audioPositions);
  model.m_audioPositions = loader.tensor(QStringLiteral("encoder.embed_positions.weight"), {dims.audioPositions, d});
  model.m_encoderNorm = loader.norm(QStringLiteral("encoder.layer_norm"), d);
  model.m_tokenEmbedding.in = d;
  model.m_tokenEmbedding.out = dims.vocabularySize;
  // Read a row per token fed and whole for every token's logits, on the
  // engine's kernels on every path: as halves where they are exact.
  model.m_tokenEmbedding.weight =
      file.readMatrixAsHalvesWhereExact(prefix + QStringLiteral("decoder.embed_tokens.weight"), {dims.vocabularySize, d});
  model.m_textPositions = loader.tensor(QStringLiteral("decoder.embed_positions.weight"), {dims.textPositions, d});
  // Layers are made one per worker, a few at once: each stacks its
  // projections and, on a oneDNN path, lays its weights out for the primitive.
  model.m_encoder.resize(static_cast<size_t>(dims.encoderLayers));
  model.m_decoder.resize(static_cast<size_t>(dims.decoderLayers));
  const long layers = dims.encoderLayers + dims.decoderLayers;
  std::vector<std::exception_ptr> failures(static_cast<size_t>(layers));
  parallelSlicesOn(layersLoadedAtOnce(file.byteSize(), dims), layers, 1, [&](long from, long to) {
    for (long i = from; i < to; ++i) {
      try {
        if (i < dims.encoderLayers)
          model.m_encoder[static_cast<size_t>(i)] = loader.encoderLayer(static_cast<int>(i), dims);
        else
          model.m_decoder[static_cast<size_t>(i - dims.encoderLayers)] =
              loader.decoderLayer(static_cast<int>(i - dims.encoderLayers), dims);
      } catch (...) {
        failures[static_cast<size_t>(i)] = std::current_exception();
      }
    }
  });
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  model.m_decoderNorm = loader.norm(QStringLiteral("decoder.layer_norm"), d);
  return model;
}

std::vector<float> WhisperModel::encode(const std::vector<float>& mel, const CancellationToken& cancelled) const {
  const int d = m_dims.modelWidth;
  const int channels = m_dims.melBins;
  const int positions = m_dims.audioPositions;
  const size_t activations = static_cast<size_t>(positions) * d;
  const bool bf16 = isBf16(m_path);
  ScratchPool& pool = *m_scratch;
  Scratch x = bf16 && m_conv1.product && m_conv2.product
                  ? stemInBf16(pool, mel, channels, d, positions, m_conv1, m_conv2)
                  : stem(pool, mel, channels, d, positions, m_conv1, m_conv2);
  addInto(x.get(), m_audioPositions.data(), static_cast<long>(activations));
  const int heads = m_dims.encoderHeads;
  if (bf16 && layersRunInBf16(m_encoder, positions, heads, d)) {
    if (!encodeLayersInBf16(pool, m_encoder, positions, d, heads, m_dims.encoderFfn, x.get(), cancelled)) return {};
    std::vector<float> encoded(activations);
    layerNorm(x.get(), positions, d, m_encoderNorm, encoded.data());
    return encoded;
  }
  Scratch normed = pool.take<float>(activations);
  Scratch qkv = pool.take<float>(activations * 3);
  Scratch mixed = pool.take<float>(activations);
  Scratch hidden = pool.take<float>(static_cast<size_t>(positions) * m_dims.encoderFfn);
  for (const EncoderLayer& layer : m_encoder) {
    if (cancelled.isCancelled()) return {};
    layerNorm(x.get(), positions, d, layer.attentionNorm, normed.get());
    linear(RowView{normed.get(), d}, positions, layer.attention.queryKeyValue, qkv.get());
    const RowView queries{qkv.get(), 3 * d}, keys{qkv.get() + d, 3 * d}, values{qkv.get() + 2 * d, 3 * d};
    // On bf16 units attention's products are bf16 like the projections':
    // in fp32 they run at half the rate.
    if (!(bf16 && selfAttentionInBf16(queries, keys, values, positions, heads, d / heads, mixed.get())))
      attention(queries, positions, keys, values, positions, heads, d / heads, -1, mixed.get());
    linearAdd(mixed.get(), positions, layer.attention.output, x.get());
    layerNorm(x.get(), positions, d, layer.mlpNorm, normed.get());
    linear(RowView{normed.get(), d}, positions, layer.fc1, hidden.get(), Activation::gelu);
    linearAdd(hidden.get(), positions, layer.fc2, x.get());
  }
  std::vector<float> encoded(activations);
  layerNorm(x.get(), positions, d, m_encoderNorm, encoded.data());
  return encoded;
}

size_t CrossKeyValues::bytes() const {
  size_t total = 0;
  for (const Weights& layer : layers) total += layer.size() * sizeof(float);
  for (const HalfWeights& layer : halfLayers) total += layer.size() * sizeof(uint16_t);
  return total;
}

std::shared_ptr<const CrossKeyValues> WhisperModel::crossKeyValues(const std::vector<float>& encoded) const {
  auto audio = std::make_shared<CrossKeyValues>();
  audio->precision = m_keyValues;
  const int positions = m_dims.audioPositions;
  audio->positions = positions;
  const int heads = m_dims.decoderHeads;
  const int headWidth = m_dims.modelWidth / heads;
  ScratchPool& pool = *m_scratch;
  Scratch projected = pool.take<float>(static_cast<size_t>(positions) * 2 * m_dims.modelWidth);
  for (const DecoderLayer& layer : m_decoder) {
    linear(RowView{encoded.data(), layer.cross.keyValue.in}, positions, layer.cross.keyValue, projected.get());
    const size_t count = static_cast<size_t>(positions) * layer.cross.keyValue.out;
    float* floats = nullptr;
    uint16_t* halves = nullptr;
    if (m_keyValues == KeyValuePrecision::half)
      halves = audio->halfLayers.emplace_back(count).data();
    else
      floats = audio->layers.emplace_back(count).data();
    // Projected rows hold every head's keys, then every head's values. Each
    // head's rows go in runs, so that the pool's threads share the heads'
    // work evenly, however many heads there are for the threads.
    const long runs = engine::ceilDiv(positions, kKeyValueRun);
    parallelFor(2L * heads * runs, 1, [&](long from, long to) {
      for (long task = from; task < to; ++task) {
        const long part = task / runs;
        const int first = static_cast<int>(task % runs) * kKeyValueRun;
        const size_t head = static_cast<size_t>(part) * positions * headWidth;
        for (int t = first; t < std::min(positions, first + kKeyValueRun); ++t) {
          const float* row = projected.get() + static_cast<size_t>(t) * layer.cross.keyValue.out + part * headWidth;
          const size_t at = head + static_cast<size_t>(t) * headWidth;
          if (halves)
            narrowToHalves(row, static_cast<size_t>(headWidth), halves + at);
          else
            std::copy_n(row, headWidth, floats + at);
        }
      }
    });
  }
  return audio;
}

std::shared_ptr<const CrossKeyValues> WhisperModel::crossKeyValuesBetween(const CrossKeyValues& audio, int from,
                                                                          int to) const {
  const int positions = audio.positions > 0 ? audio.positions : m_dims.audioPositions;
  if (from < 0 || to > positions || from >= to)
    throw std::invalid_argument("The audio positions asked for lie outside the window.");
  auto part = std::make_shared<CrossKeyValues>();
  part->precision = audio.precision;
  part->positions = to - from;
  const int heads = m_dims.decoderHeads;
  const size_t headWidth = static_cast<size_t>(m_dims.modelWidth / heads);
  // Each layer holds every head's keys, then every head's values, each a run
  // of `positions` rows.
  const auto copyRows = [&](const auto& whole, auto& into) {
    into.resize(static_cast<size_t>(2 * heads) * part->positions * headWidth);
    for (int block = 0; block < 2 * heads; ++block)
      std::copy_n(whole.data() + (static_cast<size_t>(block) * positions + from) * headWidth,
                  static_cast<size_t>(part->positions) * headWidth,
                  into.data() + static_cast<size_t>(block) * part->positions * headWidth);
  };
  for (const Weights& layer : audio.layers) copyRows(layer, part->layers.emplace_back());
  for (const HalfWeights& layer : audio.halfLayers) copyRows(layer, part->halfLayers.emplace_back());
  return part;
}

DecoderCache WhisperModel::startDecoding(std::shared_ptr<const CrossKeyValues> audio) const {
  DecoderCache cache;
  cache.audio = std::move(audio);
  // Room for the longest text up front; pages are touched only as tokens arrive.
  cache.selfKeys.resize(m_decoder.size());
  cache.selfValues.resize(m_decoder.size());
  for (size_t l = 0; l < m_decoder.size(); ++l) {
    cache.selfKeys[l].reserve(static_cast<size_t>(m_dims.textPositions) * m_dims.modelWidth);
    cache.selfValues[l].reserve(static_cast<size_t>(m_dims.textPositions) * m_dims.modelWidth);
  }
  return cache;
}

void WhisperModel::embedToken(int token, int position, float* row) const {
  if (token < 0 || token >= m_dims.vocabularySize) throw ModelFileError("A token lies outside the model's vocabulary.");
  const int d = m_dims.modelWidth;
  m_tokenEmbedding.weight.widen(static_cast<size_t>(token) * d, static_cast<size_t>(d), row);
  const float* at = m_textPositions.data() + static_cast<size_t>(position) * d;
  for (int c = 0; c < d; ++c) row[c] += at[c];
}

std::vector<float> WhisperModel::decode(DecoderCache& cache, const std::vector<int>& tokens,
                                        CrossAttentionCapture* capture, DecoderOutput output, int logitsFrom) const {
  const int d = m_dims.modelWidth;
  const int heads = m_dims.decoderHeads;
  const int n = static_cast<int>(tokens.size());
  const int keys = cache.audio && cache.audio->positions > 0 ? cache.audio->positions : m_dims.audioPositions;
  if (n == 0 || cache.length + n > m_dims.textPositions)
    throw ModelFileError("The transcription ran past the model's text length.");
  if (logitsFrom < 0 || logitsFrom >= n) throw std::invalid_argument("The logits asked for lie outside the tokens fed.");
  std::vector<float> x(static_cast<size_t>(n) * d);
  for (int i = 0; i < n; ++i) embedToken(tokens[static_cast<size_t>(i)], cache.length + i, x.data() + static_cast<size_t>(i) * d);
  if (!cache.audio || cache.audio->layerCount() != m_decoder.size() || cache.audio->precision != m_keyValues)
    throw ModelFileError("The decoder was started without the window's audio.");
  if (capture && capture->scores.size() != static_cast<size_t>(capture->heads.size()))
    capture->scores.assign(static_cast<size_t>(capture->heads.size()), {});
  size_t layers = m_decoder.size();
  if (output == DecoderOutput::attentionOnly) {
    layers = 0;
    if (capture)
      for (const auto& [layer, head] : capture->heads) layers = std::max(layers, static_cast<size_t>(layer) + 1);
    layers = std::min(layers, m_decoder.size());
  }
  std::vector<float> normed, qkv, q, mixed, hidden;
  for (size_t l = 0; l < layers; ++l) {
    const DecoderLayer& layer = m_decoder[l];
    if (cache.selfKeys[l].size() < static_cast<size_t>(cache.length) * d)
      throw std::logic_error("This decoder state was spent on attention scores and takes no further tokens.");
    layerNorm(x, n, d, layer.selfNorm, normed);
    linear(normed.data(), n, layer.self.queryKeyValue, qkv);
    cache.selfKeys[l].resize(static_cast<size_t>(cache.length + n) * d);
    cache.selfValues[l].resize(static_cast<size_t>(cache.length + n) * d);
    float* keysInCache = cache.selfKeys[l].data() + static_cast<size_t>(cache.length) * d;
    float* valuesInCache = cache.selfValues[l].data() + static_cast<size_t>(cache.length) * d;
    for (int i = 0; i < n; ++i) {
      const float* row = qkv.data() + static_cast<size_t>(i) * 3 * d;
      std::copy(row + d, row + 2 * d, keysInCache + static_cast<size_t>(i) * d);
      std::copy(row + 2 * d, row + 3 * d, valuesInCache + static_cast<size_t>(i) * d);
    }
    attention({qkv.data(), 3 * d}, n, {cache.selfKeys[l].data(), d}, {cache.selfValues[l].data(), d}, cache.length + n,
              heads, d / heads, cache.length, mixed);
    linearAdd(mixed.data(), n, layer.self.output, x);
    layerNorm(x, n, d, layer.crossNorm, normed);
    linear(normed.data(), n, layer.cross.query, q);
    std::vector<HeadCapture> captures;
    if (capture) {
      for (qsizetype c = 0; c < capture->heads.size(); ++c) {
        if (capture->heads[c].first != static_cast<int>(l)) continue;
        std::vector<float>& scores = capture->scores[static_cast<size_t>(c)];
        scores.resize(scores.size() + static_cast<size_t>(n) * keys);
        captures.push_back({capture->heads[c].second, scores.data() + scores.size() - static_cast<size_t>(n) * keys});
      }
    }
    const int headWidth = d / heads;
    const size_t headSize = static_cast<size_t>(keys) * headWidth;
    if (m_keyValues == KeyValuePrecision::half) {
      const uint16_t* crossKeyValues = cache.audio->halfLayers[l].data();
      attention({q.data(), d}, n, HalfRowView{crossKeyValues, headWidth, headSize},
                HalfRowView{crossKeyValues + heads * headSize, headWidth, headSize}, keys, heads, headWidth, -1, mixed,
                captures);
    } else {
      const float* crossKeyValues = cache.audio->layers[l].data();
      attention({q.data(), d}, n, {crossKeyValues, headWidth, headSize},
                {crossKeyValues + heads * headSize, headWidth, headSize}, keys, heads, headWidth, -1, mixed, captures);
    }
    linearAdd(mixed.data(), n, layer.cross.output, x);
    layerNorm(x, n, d, layer.mlpNorm, normed);
    linear(normed.data(), n, layer.fc1, hidden, Activation::gelu);
    linearAdd(hidden.data(), n, layer.fc2, x);
  }
  cache.length += n;
  if (output == DecoderOutput::attentionOnly) return {};
  const int rows = n - logitsFrom;
  normed.resize(static_cast<size_t>(rows) * d);
  layerNorm(x.data() + static_cast<size_t>(logitsFrom) * d, rows, d, m_decoderNorm, normed.data());
  std::vector<float> logits;
  linear(normed.data(), rows, m_tokenEmbedding, logits);
  return logits;
}

QString WhisperModel::matrixKernel() const {
  return m_conv2.product ? QString::fromLatin1(m_conv2.product->implementation()) : QString();
}

WhisperModel::HeldWeights WhisperModel::heldWeights() const {
  std::vector<const Linear*> linears{&m_conv1, &m_conv2, &m_tokenEmbedding};
  for (const EncoderLayer& layer : m_encoder)
    linears.insert(linears.end(), {&layer.attention.queryKeyValue, &layer.attention.output, &layer.fc1, &layer.fc2});
  for (const DecoderLayer& layer : m_decoder)
    linears.insert(linears.end(), {&layer.self.queryKeyValue, &layer.self.output, &layer.cross.query,
                                   &layer.cross.keyValue, &layer.cross.output, &layer.fc1, &layer.fc2});
  HeldWeights held;
  for (const Linear* linear : linears) {
    held.values += linear->weight.size();
    if (linear->weight.isHalf()) held.halfValues += linear->weight.size();
    if (linear->panels) {
      held.values += linear->panels->size();
      held.halfValues += linear->panels->size();
    }
  }
  return held;
}

double WhisperModel::encoderFlops() const {
  const double d = m_dims.modelWidth;
  const double t = m_dims.audioPositions;
  const double conv = 2.0 * kWindowFrames * d * m_dims.melBins * 3 + 2.0 * t * d * d * 3;
  const double perLayer = 2.0 * t * d * d * 4 + 2.0 * t * d * m_dims.encoderFfn * 2 + 2.0 * t * t * d * 2;
  return conv + perLayer * m_dims.encoderLayers;
}

}  // namespace brevio::whisper
