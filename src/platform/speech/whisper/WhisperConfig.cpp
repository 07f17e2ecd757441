#include "platform/speech/whisper/WhisperConfig.h"

#include "platform/speech/whisper/SafeTensors.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <optional>

namespace brevio::whisper {

using engine::ModelFileError;

namespace {

[[noreturn]] void badConfig(const QString& file, const QString& detail) {
  throw ModelFileError(
      QStringLiteral("The speech model's %1 is not usable (%2). It will be downloaded again.").arg(file, detail).toStdString());
}

QJsonObject parseObject(const QByteArray& json, const QString& file) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) badConfig(file, QStringLiteral("not a JSON object"));
  return document.object();
}

int boundedInt(const QJsonObject& object, const char* key, int low, int high, const QString& file,
               std::optional<int> fallback = std::nullopt) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() && fallback) return *fallback;
  const double number = value.toDouble(std::nan(""));
  if (!value.isDouble() || std::floor(number) != number || number < low || number > high)
    badConfig(file, QStringLiteral("%1 is missing or out of range").arg(QLatin1String(key)));
  return static_cast<int>(number);
}

QVector<int> tokenList(const QJsonValue& value, int vocabulary) {
  QVector<int> tokens;
  for (const QJsonValue& item : value.toArray()) {
    const int token = item.toInt(-1);
    if (token >= 0 && token < vocabulary) tokens.push_back(token);
  }
  return tokens;
}

}  // namespace

QByteArray readCappedFile(const QString& path, qint64 cap) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw ModelFileError(
        QStringLiteral("The speech model file %1 is missing. It will be downloaded again.").arg(path).toStdString());
  if (file.size() > cap)
    throw ModelFileError(
        QStringLiteral("The speech model file %1 is far too large to be one. It will be downloaded again.").arg(path).toStdString());
  return file.read(cap);
}

WhisperDimensions parseWhisperDimensions(const QByteArray& json) {
  const QString file = QStringLiteral("config.json");
  const QJsonObject config = parseObject(json, file);
  WhisperDimensions d;
  d.melBins = boundedInt(config, "num_mel_bins", 80, 128, file);
  if (d.melBins != 80 && d.melBins != 128) badConfig(file, QStringLiteral("num_mel_bins must be 80 or 128"));
  d.modelWidth = boundedInt(config, "d_model", 8, 4096, file);
  d.encoderLayers = boundedInt(config, "encoder_layers", 1, 64, file);
  d.decoderLayers = boundedInt(config, "decoder_layers", 1, 64, file);
  d.encoderHeads = boundedInt(config, "encoder_attention_heads", 1, 64, file);
  d.decoderHeads = boundedInt(config, "decoder_attention_heads", 1, 64, file);
  d.encoderFfn = boundedInt(config, "encoder_ffn_dim", 1, 32768, file);
  d.decoderFfn = boundedInt(config, "decoder_ffn_dim", 1, 32768, file);
  d.vocabularySize = boundedInt(config, "vocab_size", 16, 1 << 20, file);
  d.audioPositions = boundedInt(config, "max_source_positions", 1500, 1500, file);
  d.textPositions = boundedInt(config, "max_target_positions", 8, 4096, file);
  if (d.modelWidth % d.encoderHeads != 0 || d.modelWidth % d.decoderHeads != 0)
    badConfig(file, QStringLiteral("the attention heads do not divide d_model"));
  return d;
}

GenerationSettings parseGenerationSettings(const QByteArray& json, const WhisperDimensions& dimensions) {
  const QString file = QStringLiteral("generation_config.json");
  const QJsonObject config = parseObject(json, file);
  GenerationSettings settings;
  for (const QJsonValue& pair : config.value(QLatin1String("alignment_heads")).toArray()) {
    const QJsonArray item = pair.toArray();
    const int layer = item.size() == 2 ? item[0].toInt(-1) : -1;
    const int head = item.size() == 2 ? item[1].toInt(-1) : -1;
    if (layer < 0 || layer >= dimensions.decoderLayers || head < 0 || head >= dimensions.decoderHeads)
      badConfig(file, QStringLiteral("an alignment head lies outside the decoder"));
    settings.alignmentHeads.push_back({layer, head});
  }
  settings.suppressTokens = tokenList(config.value(QLatin1String("suppress_tokens")), dimensions.vocabularySize);
  settings.beginSuppressTokens = tokenList(config.value(QLatin1String("begin_suppress_tokens")), dimensions.vocabularySize);
  const QJsonObject languages = config.value(QLatin1String("lang_to_id")).toObject();
  for (auto it = languages.begin(); it != languages.end(); ++it) {
    const int token = it.value().toInt(-1);
    if (token >= 0 && token < dimensions.vocabularySize && it.key().size() <= 16) settings.languageTokens.insert(it.key(), token);
  }
  settings.noTimestampsToken = config.value(QLatin1String("no_timestamps_token_id")).toInt(-1);
  if (settings.noTimestampsToken >= dimensions.vocabularySize) settings.noTimestampsToken = -1;
  settings.multilingual = config.value(QLatin1String("is_multilingual")).toBool(true);
  return settings;
}

}  // namespace brevio::whisper
