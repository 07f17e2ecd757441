#include "platform/speech/parakeet/ParakeetConfig.h"

#include "platform/speech/parakeet/ConfigYaml.h"
#include "platform/speech/engine/ModelFileError.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <limits>

namespace brevio::parakeet {

namespace {

using engine::ModelFileError;

// A value `${a.b}` stands for the value at that path; chains longer than
// this are a loop.
constexpr int kMaxInterpolations = 16;

void requireRange(const QString& name, int value, int low, int high);

}  // namespace

[[noreturn]] void refuseParakeetConfig(const QString& what) {
  throw ModelFileError(
      QStringLiteral("The Parakeet model's config %1, which this engine does not run. Install the published Parakeet "
                     "TDT 0.6B v3 model.")
          .arg(what)
          .toStdString());
}

void requireRunnableEncoder(const ParakeetConfig& config) {
  requireRange(QStringLiteral("the number of encoder layers"), config.layers, 1, 128);
  requireRange(QStringLiteral("the encoder's width"), config.modelWidth, 8, 8192);
  requireRange(QStringLiteral("the number of attention heads"), config.heads, 1, config.modelWidth);
  if (config.modelWidth % config.heads != 0 || (config.modelWidth / config.heads) % 2 != 0)
    refuseParakeetConfig(QStringLiteral("splits a width of %1 over %2 heads").arg(config.modelWidth).arg(config.heads));
  if (config.modelWidth % 2 != 0) refuseParakeetConfig(QStringLiteral("gives an odd encoder width"));
  requireRange(QStringLiteral("the feed-forward width"), config.feedForwardWidth, 1, 16 * config.modelWidth);
  if (config.convKernel < 1 || config.convKernel > 63 || config.convKernel % 2 == 0)
    refuseParakeetConfig(QStringLiteral("gives %1 as the convolution kernel").arg(config.convKernel));
  requireRange(QStringLiteral("the subsampling channels"), config.subsamplingChannels, 1, 4096);
  requireRange(QStringLiteral("the position limit"), config.positionLimit, 1, 1 << 20);
}

namespace {

[[noreturn]] void refuse(const QString& what) { refuseParakeetConfig(what); }

[[noreturn]] void unreadable(const QString& path, const QString& what) {
  throw ModelFileError(
      QStringLiteral("The Parakeet model's config has %1 at %2. Download the model again.").arg(what, path).toStdString());
}

class Config {
 public:
  // A config saved with its training setup holds the model's under `model`.
  explicit Config(YamlNode root) : m_root(std::move(root)) {
    if (m_root.child(QStringLiteral("encoder")) == nullptr)
      if (const YamlNode* model = m_root.child(QStringLiteral("model")); model != nullptr && model->child(QStringLiteral("encoder")))
        m_root = YamlNode(*model);
  }

  // The node at a dotted path, interpolations followed; nullptr when absent.
  const YamlNode* find(const QString& path, int hops = 0) const {
    const YamlNode* node = &m_root;
    for (const QString& part : path.split(u'.')) {
      node = node->child(part);
      if (node == nullptr) return nullptr;
    }
    static const QRegularExpression reference(QStringLiteral("^\\$\\{([A-Za-z0-9_.]+)\\}$"));
    if (node->kind == YamlNode::Kind::scalar && !node->quoted) {
      const QRegularExpressionMatch match = reference.match(node->text);
      if (match.hasMatch()) {
        if (hops >= kMaxInterpolations) unreadable(path, QStringLiteral("a loop of references"));
        return find(match.captured(1), hops + 1);
      }
    }
    return node;
  }

  const YamlNode* present(const QString& path) const {
    const YamlNode* node = find(path);
    return node == nullptr || node->isNull() ? nullptr : node;
  }

  const YamlNode& require(const QString& path) const {
    const YamlNode* node = present(path);
    if (node == nullptr) unreadable(path, QStringLiteral("no value"));
    return *node;
  }

  QString text(const QString& path, const QString& fallback = {}) const {
    const YamlNode* node = present(path);
    if (node == nullptr) return fallback;
    if (node->kind != YamlNode::Kind::scalar) unreadable(path, QStringLiteral("a list where a word belongs"));
    return node->text;
  }

  double number(const QString& path, double fallback) const {
    const YamlNode* node = present(path);
    return node == nullptr ? fallback : numberOf(*node, path);
  }

  int integer(const QString& path) const { return integerOf(require(path), path); }
  int integer(const QString& path, int fallback) const {
    const YamlNode* node = present(path);
    return node == nullptr ? fallback : integerOf(*node, path);
  }

  bool flag(const QString& path, bool fallback) const {
    const QString value = text(path).toLower();
    if (value.isEmpty()) return fallback;
    if (value == u"true") return true;
    if (value == u"false") return false;
    unreadable(path, QStringLiteral("“%1” where true or false belongs").arg(value));
  }

  std::vector<int> integers(const QString& path) const {
    const YamlNode& node = require(path);
    if (node.kind != YamlNode::Kind::sequence) unreadable(path, QStringLiteral("no list"));
    std::vector<int> values;
    for (const YamlNode& item : node.items) values.push_back(integerOf(item, path));
    return values;
  }

 private:
  static double numberOf(const YamlNode& node, const QString& path) {
    bool ok = false;
    const double value = node.kind == YamlNode::Kind::scalar ? node.text.toDouble(&ok) : 0.0;
    if (!ok || !std::isfinite(value)) unreadable(path, QStringLiteral("no number"));
    return value;
  }

  static int integerOf(const YamlNode& node, const QString& path) {
    bool ok = false;
    const int value = node.kind == YamlNode::Kind::scalar ? node.text.toInt(&ok) : 0;
    if (!ok) unreadable(path, QStringLiteral("no whole number"));
    return value;
  }

  YamlNode m_root;
};

void requireRange(const QString& name, int value, int low, int high) {
  if (value < low || value > high) refuseParakeetConfig(QStringLiteral("gives %1 as %2").arg(value).arg(name));
}

// As the toolkit's preprocessor reads them: pre-emphasis absent is its
// default 0.97, null is none; the guard is a number or the float type's
// "tiny" or "eps".
void readLogAndEmphasis(const Config& config, ParakeetConfig& out) {
  const QString emphasisPath = QStringLiteral("preprocessor.preemph");
  if (const YamlNode* emphasis = config.find(emphasisPath); emphasis != nullptr)
    out.preEmphasis = emphasis->isNull() ? 0.0f : static_cast<float>(config.number(emphasisPath, 0.0));
  const QString guardType = config.text(QStringLiteral("preprocessor.log_zero_guard_type"), QStringLiteral("add"));
  if (guardType != u"add" && guardType != u"clamp")
    refuse(QStringLiteral("guards the logarithm by “%1” rather than by adding or clamping").arg(guardType));
  out.logGuardClamps = guardType == u"clamp";
  const QString guardPath = QStringLiteral("preprocessor.log_zero_guard_value");
  const QString guard = config.text(guardPath);
  if (guard == u"tiny")
    out.logGuard = std::numeric_limits<float>::min();
  else if (guard == u"eps")
    out.logGuard = std::numeric_limits<float>::epsilon();
  else if (!guard.isEmpty())
    out.logGuard = static_cast<float>(config.number(guardPath, 0.0));
  if (!(out.logGuard > 0.0f))
    refuse(QStringLiteral("guards the logarithm with %1, which leaves the log of silence undefined").arg(guard));
}

void readFrontEnd(const Config& config, ParakeetConfig& out) {
  out.sampleRate = config.integer(QStringLiteral("preprocessor.sample_rate"), config.integer(QStringLiteral("sample_rate"), 16000));
  if (out.sampleRate != 16000) refuse(QStringLiteral("samples audio at %1 Hz rather than 16 kHz").arg(out.sampleRate));
  out.features = config.integer(QStringLiteral("preprocessor.features"));
  requireRange(QStringLiteral("the number of mel features"), out.features, 8, 512);
  out.fftSize = config.integer(QStringLiteral("preprocessor.n_fft"));
  requireRange(QStringLiteral("the FFT size"), out.fftSize, 64, 4096);
  out.windowSamples = static_cast<int>(std::lround(config.number(QStringLiteral("preprocessor.window_size"), 0.025) * out.sampleRate));
  out.hopSamples = static_cast<int>(std::lround(config.number(QStringLiteral("preprocessor.window_stride"), 0.01) * out.sampleRate));
  requireRange(QStringLiteral("the window length"), out.windowSamples, 16, out.fftSize);
  requireRange(QStringLiteral("the hop length"), out.hopSamples, 1, out.windowSamples);
  if (const QString window = config.text(QStringLiteral("preprocessor.window"), QStringLiteral("hann")); window != u"hann")
    refuse(QStringLiteral("windows frames with “%1” rather than Hann").arg(window));
  if (const QString norm = config.text(QStringLiteral("preprocessor.normalize"), QStringLiteral("per_feature"));
      norm != u"per_feature")
    refuse(QStringLiteral("normalises features “%1” rather than per feature").arg(norm));
  if (!config.flag(QStringLiteral("preprocessor.log"), true)) refuse(QStringLiteral("takes no logarithm of the mel energies"));
  if (config.number(QStringLiteral("preprocessor.mag_power"), 2.0) != 2.0) refuse(QStringLiteral("uses another spectrum power than 2"));
  if (config.integer(QStringLiteral("preprocessor.frame_splicing"), 1) != 1) refuse(QStringLiteral("splices frames"));
  if (config.text(QStringLiteral("preprocessor.pad_to"), QStringLiteral("0")) == u"max")
    refuse(QStringLiteral("pads features to a fixed length"));
  if (config.flag(QStringLiteral("preprocessor.exact_pad"), false)) refuse(QStringLiteral("pads the spectrum exactly"));
  readLogAndEmphasis(config, out);
}

// The toolkit decodes a model trained with the TDT loss with that loss's
// durations, whatever its decoding section says; any other model with the
// decoding section's.
std::vector<int> durationsOf(const Config& config) {
  if (config.text(QStringLiteral("loss.loss_name")) == u"tdt") {
    if (config.present(QStringLiteral("loss.tdt_kwargs.durations")) == nullptr)
      refuse(QStringLiteral("names the TDT loss without its durations"));
    return config.integers(QStringLiteral("loss.tdt_kwargs.durations"));
  }
  if (config.present(QStringLiteral("decoding.durations")) == nullptr) refuse(QStringLiteral("gives no TDT durations"));
  return config.integers(QStringLiteral("decoding.durations"));
}

void readEncoder(const Config& config, ParakeetConfig& out) {
  if (const QString kind = config.text(QStringLiteral("encoder.subsampling")); kind != u"dw_striding")
    refuse(QStringLiteral("uses “%1” subsampling").arg(kind));
  out.subsamplingFactor = config.integer(QStringLiteral("encoder.subsampling_factor"));
  if (out.subsamplingFactor != 8) refuse(QStringLiteral("subsamples by %1 rather than 8").arg(out.subsamplingFactor));
  if (config.flag(QStringLiteral("encoder.causal_downsampling"), false)) refuse(QStringLiteral("subsamples causally"));
  if (const QString attention = config.text(QStringLiteral("encoder.self_attention_model"), QStringLiteral("rel_pos"));
      attention != u"rel_pos")
    refuse(QStringLiteral("uses “%1” self-attention").arg(attention));
  if (config.present(QStringLiteral("encoder.att_context_size")) != nullptr) {
    const std::vector<int> size = config.integers(QStringLiteral("encoder.att_context_size"));
    if (size.size() != 2 || size[0] != -1 || size[1] != -1) refuse(QStringLiteral("limits the attention's context"));
  }
  if (const QString norm = config.text(QStringLiteral("encoder.conv_norm_type"), QStringLiteral("batch_norm"));
      norm != u"batch_norm")
    refuse(QStringLiteral("normalises its convolutions with “%1”").arg(norm));
  if (!config.flag(QStringLiteral("encoder.untie_biases"), true)) refuse(QStringLiteral("shares position biases between layers"));
  if (const int featIn = config.integer(QStringLiteral("encoder.feat_in"), out.features); featIn != out.features)
    refuse(QStringLiteral("feeds %1 features to an encoder that takes %2").arg(out.features).arg(featIn));
  if (config.integer(QStringLiteral("encoder.feat_out"), -1) > 0) refuse(QStringLiteral("projects the encoder's output"));
  out.layers = config.integer(QStringLiteral("encoder.n_layers"));
  out.modelWidth = config.integer(QStringLiteral("encoder.d_model"));
  out.heads = config.integer(QStringLiteral("encoder.n_heads"));
  const int expansion = config.integer(QStringLiteral("encoder.ff_expansion_factor"), 4);
  requireRange(QStringLiteral("the feed-forward expansion"), expansion, 1, 16);
  out.feedForwardWidth = expansion * out.modelWidth;
  out.convKernel = config.integer(QStringLiteral("encoder.conv_kernel_size"));
  out.subsamplingChannels = config.integer(QStringLiteral("encoder.subsampling_conv_channels"));
  out.positionLimit = config.integer(QStringLiteral("encoder.pos_emb_max_len"), 5000);
  requireRunnableEncoder(out);
  out.xscaling = config.flag(QStringLiteral("encoder.xscaling"), true);
  out.useBias = config.flag(QStringLiteral("encoder.use_bias"), true);
}

void readTransducer(const Config& config, ParakeetConfig& out) {
  const QString modelType = config.text(QStringLiteral("decoding.model_type"), config.text(QStringLiteral("loss.loss_name")));
  if (modelType != u"tdt") refuse(QStringLiteral("decodes as “%1” rather than a TDT transducer").arg(modelType));
  if (!config.flag(QStringLiteral("decoder.blank_as_pad"), true)) refuse(QStringLiteral("keeps the blank out of the embedding"));
  out.vocabularySize = config.integer(QStringLiteral("decoder.vocab_size"));
  requireRange(QStringLiteral("the vocabulary size"), out.vocabularySize, 1, 1 << 20);
  if (const int classes = config.integer(QStringLiteral("joint.num_classes"), out.vocabularySize); classes != out.vocabularySize)
    refuse(QStringLiteral("gives the joint %1 classes for a vocabulary of %2").arg(classes).arg(out.vocabularySize));
  out.predictionWidth = config.integer(QStringLiteral("decoder.prednet.pred_hidden"));
  requireRange(QStringLiteral("the prediction network's width"), out.predictionWidth, 1, 8192);
  out.predictionLayers = config.integer(QStringLiteral("decoder.prednet.pred_rnn_layers"));
  requireRange(QStringLiteral("the prediction network's layers"), out.predictionLayers, 1, 16);
  out.jointWidth = config.integer(QStringLiteral("joint.jointnet.joint_hidden"));
  requireRange(QStringLiteral("the joint's width"), out.jointWidth, 1, 8192);
  if (const QString activation = config.text(QStringLiteral("joint.jointnet.activation"), QStringLiteral("relu"));
      activation != u"relu")
    refuse(QStringLiteral("activates the joint with “%1”").arg(activation));
  out.durations = durationsOf(config);
  if (out.durations.empty() || out.durations.size() > 64) refuse(QStringLiteral("gives no TDT durations"));
  for (int duration : out.durations) requireRange(QStringLiteral("a TDT duration"), duration, 0, 1024);
  if (const int extra = config.integer(QStringLiteral("joint.num_extra_outputs"), static_cast<int>(out.durations.size()));
      extra != static_cast<int>(out.durations.size()))
    refuse(QStringLiteral("gives the joint %1 duration outputs for %2 durations").arg(extra).arg(out.durations.size()));
  out.maxSymbols = config.integer(QStringLiteral("decoding.greedy.max_symbols"), 10);
  requireRange(QStringLiteral("the symbols a frame"), out.maxSymbols, 1, 1000);
}

}  // namespace

ParakeetConfig parseParakeetConfig(const QByteArray& yaml) {
  const Config config(parseConfigYaml(yaml));
  ParakeetConfig out;
  readFrontEnd(config, out);
  readEncoder(config, out);
  readTransducer(config, out);
  return out;
}

}  // namespace brevio::parakeet
