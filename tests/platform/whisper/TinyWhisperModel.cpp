#include "platform/whisper/TinyWhisperModel.h"

#include "platform/speech/engine/HalfFloats.h"
#include "platform/speech/whisper/SafeTensors.h"
#include "platform/speech/whisper/WhisperModel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <random>

namespace brevio::test {

namespace {

const QStringList kMerges = {QStringLiteral("Ġ t"), QStringLiteral("h e"), QStringLiteral("Ġt he"), QStringLiteral("i n"),
                             QStringLiteral("Ġ a"), QStringLiteral("e r"), QStringLiteral("o n"), QStringLiteral("Ġ s"),
                             QStringLiteral("r e"), QStringLiteral("Ġ w"), QString::fromUtf8("Ð ¿")};
const QStringList kSpecials = {QStringLiteral("<|endoftext|>"), QStringLiteral("<|startoftranscript|>"),
                               QStringLiteral("<|en|>"), QStringLiteral("<|de|>"), QStringLiteral("<|fr|>"),
                               QStringLiteral("<|ja|>"), QStringLiteral("<|zh|>"), QStringLiteral("<|translate|>"),
                               QStringLiteral("<|transcribe|>"), QStringLiteral("<|startoflm|>"),
                               QStringLiteral("<|startofprev|>"), QStringLiteral("<|nospeech|>"),
                               QStringLiteral("<|notimestamps|>")};

QChar byteCharacter(int byte) {
  int next = 0;
  for (int b = 0; b < 256; ++b) {
    const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || b >= 0xAE;
    if (b == byte) return QChar(printable ? b : 256 + next);
    if (!printable) ++next;
  }
  return {};
}

whisper::WhisperDimensions dimensionsOf(const TinyWhisperShape& shape) {
  whisper::WhisperDimensions d;
  d.melBins = shape.melBins;
  d.modelWidth = shape.width;
  d.encoderLayers = shape.encoderLayers;
  d.decoderLayers = shape.decoderLayers;
  d.encoderHeads = shape.heads;
  d.decoderHeads = shape.heads;
  d.encoderFfn = shape.ffn;
  d.decoderFfn = shape.ffn;
  d.vocabularySize = shape.vocabulary > 0 ? shape.vocabulary : kTinyVocabulary;
  d.textPositions = shape.textPositions;
  return d;
}

}  // namespace

QByteArray tinyTokenizerJsonWithNoSpeechAt(int id) {
  QJsonObject tokenizer = QJsonDocument::fromJson(tinyTokenizerJson()).object();
  QJsonArray added = tokenizer.value(QStringLiteral("added_tokens")).toArray();
  for (QJsonValueRef token : added) {
    QJsonObject item = token.toObject();
    if (item.value(QStringLiteral("content")).toString() == QStringLiteral("<|nospeech|>"))
      item.insert(QStringLiteral("id"), id);
    token = item;
  }
  tokenizer.insert(QStringLiteral("added_tokens"), added);
  return QJsonDocument(tokenizer).toJson();
}

QByteArray tinyTokenizerJson() {
  QJsonObject vocabulary;
  for (int byte = 0; byte < 256; ++byte) vocabulary.insert(QString(byteCharacter(byte)), byte);
  int id = 256;
  QJsonArray merges;
  for (const QString& merge : kMerges) {
    vocabulary.insert(QString(merge).remove(u' '), id++);
    merges.append(merge);
  }
  QJsonArray added;
  for (const QString& special : kSpecials)
    added.append(QJsonObject{{QStringLiteral("id"), id++}, {QStringLiteral("content"), special}, {QStringLiteral("special"), true}});
  const QJsonObject tokenizer{
      {QStringLiteral("version"), QStringLiteral("1.0")},
      {QStringLiteral("added_tokens"), added},
      {QStringLiteral("pre_tokenizer"), QJsonObject{{QStringLiteral("type"), QStringLiteral("ByteLevel")}}},
      {QStringLiteral("decoder"), QJsonObject{{QStringLiteral("type"), QStringLiteral("ByteLevel")}}},
      {QStringLiteral("model"), QJsonObject{{QStringLiteral("type"), QStringLiteral("BPE")},
                                            {QStringLiteral("vocab"), vocabulary},
                                            {QStringLiteral("merges"), merges}}}};
  return QJsonDocument(tokenizer).toJson(QJsonDocument::Compact);
}

QByteArray tinyConfigJson(const TinyWhisperShape& shape) {
  const QJsonObject config{{QStringLiteral("model_type"), QStringLiteral("whisper")},
                           {QStringLiteral("num_mel_bins"), shape.melBins},
                           {QStringLiteral("d_model"), shape.width},
                           {QStringLiteral("encoder_layers"), shape.encoderLayers},
                           {QStringLiteral("decoder_layers"), shape.decoderLayers},
                           {QStringLiteral("encoder_attention_heads"), shape.heads},
                           {QStringLiteral("decoder_attention_heads"), shape.heads},
                           {QStringLiteral("encoder_ffn_dim"), shape.ffn},
                           {QStringLiteral("decoder_ffn_dim"), shape.ffn},
                           {QStringLiteral("vocab_size"), shape.vocabulary > 0 ? shape.vocabulary : kTinyVocabulary},
                           {QStringLiteral("max_source_positions"), 1500},
                           {QStringLiteral("max_target_positions"), shape.textPositions}};
  return QJsonDocument(config).toJson();
}

QByteArray tinyGenerationConfigJson(const TinyWhisperShape& shape) {
  QJsonObject languages;
  for (int i = 0; i < 5; ++i) languages.insert(kSpecials[2 + i], kTinyEndOfText + 2 + i);
  QJsonArray heads;
  for (int h = 0; h < shape.heads; h += 2) heads.append(QJsonArray{shape.decoderLayers - 1, h});
  const QJsonObject config{{QStringLiteral("alignment_heads"), heads},
                           {QStringLiteral("begin_suppress_tokens"), QJsonArray{32, kTinyEndOfText}},
                           {QStringLiteral("suppress_tokens"), QJsonArray{1, 2, 7, 8}},
                           {QStringLiteral("lang_to_id"), languages},
                           {QStringLiteral("no_timestamps_token_id"), kTinyEndOfText + 12},
                           {QStringLiteral("is_multilingual"), true}};
  return QJsonDocument(config).toJson();
}

namespace {

// Calls `take` with each tensor of the checkpoint in the file's order, its
// random values drawn from one seeded sequence.
template <typename Take>
void forEachTinyTensor(const TinyWhisperShape& shape, const Take& take) {
  std::mt19937 random(shape.seed);
  for (const auto& [name, tensorShape] : whisper::WhisperModel::expectedTensors(dimensionsOf(shape))) {
    whisper::TensorToWrite tensor{name, tensorShape, {}};
    int64_t count = 1;
    for (int64_t dimension : tensorShape) count *= dimension;
    const bool isNorm = name.contains(QStringLiteral("layer_norm"));
    const bool isBias = name.endsWith(QStringLiteral(".bias"));
    float deviation = 0.1f;
    float centre = 0.0f;
    if (isNorm && !isBias) {
      centre = 1.0f;
    } else if (!isBias && tensorShape.size() >= 2) {
      const int64_t fanIn = tensorShape.size() == 3 ? tensorShape[1] * tensorShape[2] : tensorShape[1];
      // Strong layers and small embeddings keep the untrained model from
      // echoing its input token; small timestamp rows let text compete
      // with the many timestamps, so outputs mix words and timestamps.
      deviation = name.contains(QStringLiteral("embed")) ? 0.5f : 2.0f / std::sqrt(static_cast<float>(fanIn));
    }
    std::normal_distribution<float> normal(centre, deviation);
    tensor.values.resize(static_cast<size_t>(count));
    for (float& value : tensor.values) value = normal(random);
    if (name.endsWith(QStringLiteral("embed_tokens.weight"))) {
      const size_t width = static_cast<size_t>(tensorShape[1]);
      for (size_t i = static_cast<size_t>(kTinyEndOfText + 13) * width; i < tensor.values.size(); ++i) tensor.values[i] *= 0.25f;
      for (size_t i = 128 * width; i < 256 * width; ++i) tensor.values[i] *= 0.5f;
    }
    if (shape.f32OfHalves)
      for (float& value : tensor.values) value = engine::halfToFloat(engine::floatToHalf(value));
    take(std::move(tensor));
  }
}

// Written a tensor at a time, so that a checkpoint of the large model's
// size never sits in memory whole.
void writeTinyWeights(QFile& file, const TinyWhisperShape& shape) {
  QVector<whisper::TensorToWrite> layout;
  for (const auto& [name, tensorShape] : whisper::WhisperModel::expectedTensors(dimensionsOf(shape)))
    layout.push_back({name, tensorShape, {}});
  file.write(whisper::safeTensorsHeader(layout, shape.halfPrecision));
  forEachTinyTensor(shape, [&](whisper::TensorToWrite tensor) {
    file.write(whisper::encodeTensorValues(tensor.values, shape.halfPrecision));
  });
}

}  // namespace

QByteArray tinyWeights(const TinyWhisperShape& shape) {
  QVector<whisper::TensorToWrite> tensors;
  forEachTinyTensor(shape, [&](whisper::TensorToWrite tensor) { tensors.push_back(std::move(tensor)); });
  return whisper::encodeSafeTensors(tensors, shape.halfPrecision);
}

QByteArray tinyWeightsWithout(const TinyWhisperShape& shape, const QString& suffix) {
  QVector<whisper::TensorToWrite> tensors;
  forEachTinyTensor(shape, [&](whisper::TensorToWrite tensor) {
    if (!tensor.name.endsWith(suffix)) tensors.push_back(std::move(tensor));
  });
  return whisper::encodeSafeTensors(tensors, shape.halfPrecision);
}

void writeTinyWhisperModel(const QString& folder, const TinyWhisperShape& shape) {
  QDir().mkpath(folder);
  const auto write = [&](const char* name, const QByteArray& bytes) {
    QFile file(QDir(folder).filePath(QLatin1String(name)));
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
  };
  write("config.json", tinyConfigJson(shape));
  write("generation_config.json", tinyGenerationConfigJson(shape));
  write("tokenizer.json", tinyTokenizerJson());
  QFile weights(QDir(folder).filePath(QStringLiteral("model.safetensors")));
  if (weights.open(QIODevice::WriteOnly)) writeTinyWeights(weights, shape);
}

TinyWhisperShape publishedBaseShape() {
  TinyWhisperShape shape;
  shape.melBins = 80;
  shape.width = 512;
  shape.heads = 8;
  shape.encoderLayers = 6;
  shape.decoderLayers = 6;
  shape.ffn = 2048;
  shape.textPositions = 448;
  shape.vocabulary = 51865;
  shape.halfPrecision = true;  // as published
  return shape;
}

TinyWhisperShape publishedLargeTurboShape() {
  TinyWhisperShape shape;
  shape.melBins = 128;
  shape.width = 1280;
  shape.heads = 20;
  shape.encoderLayers = 32;
  shape.decoderLayers = 4;
  shape.ffn = 5120;
  shape.textPositions = 448;
  shape.vocabulary = 51866;
  shape.halfPrecision = true;  // as published
  return shape;
}

}  // namespace brevio::test
