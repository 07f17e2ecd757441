#include "platform/speech/parakeet/LibraryConfig.h"

#include "platform/speech/engine/ModelFileError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cmath>

namespace brevio::parakeet {

namespace {

[[noreturn]] void refuse(const QString& what) { refuseParakeetConfig(what); }

[[noreturn]] void unreadable(const QString& file, const QString& what) {
  throw engine::ModelFileError(
      QStringLiteral("The Parakeet model's %1 %2. Choose Parakeet again in Settings to download it anew.")
          .arg(file, what)
          .toStdString());
}

QJsonObject objectOf(const QByteArray& json, const QString& file) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) unreadable(file, QStringLiteral("is not JSON"));
  return document.object();
}

// Reads the members of one object, naming its file in every refusal.
class Members {
 public:
  Members(QJsonObject object, QString file) : m_object(std::move(object)), m_file(std::move(file)) {}

  bool has(const QString& key) const { return m_object.contains(key) && !m_object.value(key).isNull(); }

  int integer(const QString& key) const {
    if (!has(key)) unreadable(m_file, QStringLiteral("has no %1").arg(key));
    return integerOf(m_object.value(key), key);
  }
  int integer(const QString& key, int fallback) const { return has(key) ? integer(key) : fallback; }

  double number(const QString& key, double fallback) const {
    if (!has(key)) return fallback;
    const QJsonValue value = m_object.value(key);
    if (!value.isDouble() || !std::isfinite(value.toDouble())) unreadable(m_file, QStringLiteral("has no number as %1").arg(key));
    return value.toDouble();
  }

  bool flag(const QString& key, bool fallback) const {
    if (!has(key)) return fallback;
    const QJsonValue value = m_object.value(key);
    if (!value.isBool()) unreadable(m_file, QStringLiteral("has no true or false as %1").arg(key));
    return value.toBool();
  }

  QString text(const QString& key, const QString& fallback = {}) const {
    if (!has(key)) return fallback;
    const QJsonValue value = m_object.value(key);
    if (!value.isString()) unreadable(m_file, QStringLiteral("has no word as %1").arg(key));
    return value.toString();
  }

  std::vector<int> integers(const QString& key) const {
    const QJsonValue value = m_object.value(key);
    if (!value.isArray()) unreadable(m_file, QStringLiteral("has no list as %1").arg(key));
    std::vector<int> values;
    for (const QJsonValue& item : value.toArray()) values.push_back(integerOf(item, key));
    return values;
  }

  Members child(const QString& key) const {
    const QJsonValue value = m_object.value(key);
    if (!value.isObject()) unreadable(m_file, QStringLiteral("has no %1").arg(key));
    return Members(value.toObject(), m_file);
  }

 private:
  int integerOf(const QJsonValue& value, const QString& key) const {
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || std::floor(number) != number || std::abs(number) > 1e9)
      unreadable(m_file, QStringLiteral("has no whole number as %1").arg(key));
    return static_cast<int>(number);
  }

  QJsonObject m_object;
  QString m_file;
};

void requireRange(const QString& name, int value, int low, int high) {
  if (value < low || value > high) refuse(QStringLiteral("gives %1 as %2").arg(value).arg(name));
}

void readFrontEnd(const Members& processor, ParakeetConfig& out) {
  const Members features = processor.child(QStringLiteral("feature_extractor"));
  if (const QString type = features.text(QStringLiteral("feature_extractor_type"), QStringLiteral("ParakeetFeatureExtractor"));
      type != u"ParakeetFeatureExtractor")
    refuse(QStringLiteral("computes its features with “%1”").arg(type));
  out.sampleRate = features.integer(QStringLiteral("sampling_rate"), 16000);
  if (out.sampleRate != 16000) refuse(QStringLiteral("samples audio at %1 Hz rather than 16 kHz").arg(out.sampleRate));
  out.features = features.integer(QStringLiteral("feature_size"), 128);
  requireRange(QStringLiteral("the number of mel features"), out.features, 8, 512);
  out.fftSize = features.integer(QStringLiteral("n_fft"), 512);
  requireRange(QStringLiteral("the FFT size"), out.fftSize, 64, 4096);
  if (out.fftSize % 2 != 0) refuse(QStringLiteral("gives an odd FFT size"));
  out.windowSamples = features.integer(QStringLiteral("win_length"), 400);
  out.hopSamples = features.integer(QStringLiteral("hop_length"), 160);
  requireRange(QStringLiteral("the window length"), out.windowSamples, 16, out.fftSize);
  requireRange(QStringLiteral("the hop length"), out.hopSamples, 1, out.windowSamples);
  const double emphasis = features.number(QStringLiteral("preemphasis"), 0.97);
  if (emphasis < 0.0 || emphasis >= 1.0) refuse(QStringLiteral("gives %1 as its pre-emphasis").arg(emphasis));
  out.preEmphasis = static_cast<float>(emphasis);
  out.logGuardClamps = false;
  out.logGuard = 1.0f / 16777216.0f;
}

void readEncoder(const Members& config, ParakeetConfig& out) {
  const Members encoder = config.child(QStringLiteral("encoder_config"));
  if (const int bins = encoder.integer(QStringLiteral("num_mel_bins")); bins != out.features)
    refuse(QStringLiteral("feeds %1 features to an encoder that takes %2").arg(out.features).arg(bins));
  out.subsamplingFactor = encoder.integer(QStringLiteral("subsampling_factor"));
  if (out.subsamplingFactor != 8) refuse(QStringLiteral("subsamples by %1 rather than 8").arg(out.subsamplingFactor));
  if (encoder.integer(QStringLiteral("subsampling_conv_kernel_size"), 3) != 3 ||
      encoder.integer(QStringLiteral("subsampling_conv_stride"), 2) != 2)
    refuse(QStringLiteral("subsamples with other convolutions than 3 by 3 at a stride of 2"));
  if (const QString activation = encoder.text(QStringLiteral("hidden_act"), QStringLiteral("silu")); activation != u"silu")
    refuse(QStringLiteral("activates the encoder with “%1”").arg(activation));
  out.layers = encoder.integer(QStringLiteral("num_hidden_layers"));
  out.modelWidth = encoder.integer(QStringLiteral("hidden_size"));
  out.heads = encoder.integer(QStringLiteral("num_attention_heads"));
  out.feedForwardWidth = encoder.integer(QStringLiteral("intermediate_size"));
  out.convKernel = encoder.integer(QStringLiteral("conv_kernel_size"));
  out.subsamplingChannels = encoder.integer(QStringLiteral("subsampling_conv_channels"));
  out.positionLimit = encoder.integer(QStringLiteral("max_position_embeddings"), 5000);
  requireRunnableEncoder(out);
  if (encoder.integer(QStringLiteral("num_key_value_heads"), out.heads) != out.heads)
    refuse(QStringLiteral("shares keys and values between attention heads"));
  out.xscaling = encoder.flag(QStringLiteral("scale_input"), false);
  out.useBias = encoder.flag(QStringLiteral("attention_bias"), true);
  if (encoder.flag(QStringLiteral("convolution_bias"), out.useBias) != out.useBias)
    refuse(QStringLiteral("gives its attention and its convolutions biases unlike each other"));
}

void readTransducer(const Members& config, ParakeetConfig& out) {
  if (const QString type = config.text(QStringLiteral("model_type")); type != u"parakeet_tdt")
    refuse(QStringLiteral("describes a “%1” model rather than a TDT transducer").arg(type));
  const int classes = config.integer(QStringLiteral("vocab_size"));
  requireRange(QStringLiteral("the vocabulary size"), classes, 2, (1 << 20) + 1);
  out.vocabularySize = classes - 1;
  if (const int blank = config.integer(QStringLiteral("blank_token_id")); blank != out.blank())
    refuse(QStringLiteral("puts the blank at %1 rather than after the last of %2 pieces").arg(blank).arg(out.vocabularySize));
  out.predictionWidth = config.integer(QStringLiteral("decoder_hidden_size"));
  requireRange(QStringLiteral("the prediction network's width"), out.predictionWidth, 1, 8192);
  out.predictionLayers = config.integer(QStringLiteral("num_decoder_layers"));
  requireRange(QStringLiteral("the prediction network's layers"), out.predictionLayers, 1, 16);
  // The library projects both sides into the prediction network's width.
  out.jointWidth = out.predictionWidth;
  if (const QString activation = config.text(QStringLiteral("hidden_act"), QStringLiteral("relu")); activation != u"relu")
    refuse(QStringLiteral("activates the joint with “%1”").arg(activation));
  out.durations = config.integers(QStringLiteral("durations"));
  if (out.durations.empty() || out.durations.size() > 64) refuse(QStringLiteral("gives no TDT durations"));
  for (int duration : out.durations) requireRange(QStringLiteral("a TDT duration"), duration, 0, 1024);
  out.maxSymbols = config.integer(QStringLiteral("max_symbols_per_step"), 10);
  requireRange(QStringLiteral("the symbols a frame"), out.maxSymbols, 1, 1000);
}

}  // namespace

ParakeetConfig parseLibraryConfig(const QByteArray& configJson, const QByteArray& processorJson) {
  const Members config(objectOf(configJson, QStringLiteral("config.json")), QStringLiteral("config.json"));
  const Members processor(objectOf(processorJson, QStringLiteral("processor_config.json")),
                          QStringLiteral("processor_config.json"));
  ParakeetConfig out;
  readFrontEnd(processor, out);
  readEncoder(config, out);
  readTransducer(config, out);
  return out;
}

}  // namespace brevio::parakeet
