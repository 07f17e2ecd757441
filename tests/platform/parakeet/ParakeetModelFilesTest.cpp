// Model files the engine refuses, and the reader of their config.
#include "platform/parakeet/TinyParakeetModel.h"
#include "platform/speech/parakeet/ConfigYaml.h"
#include "platform/speech/parakeet/ParakeetConfig.h"
#include "platform/speech/parakeet/ParakeetNetwork.h"
#include "platform/speech/parakeet/ParakeetVocabulary.h"
#include "platform/speech/engine/ModelFileError.h"
#include "support/TestSupport.h"

#include <QDir>

#include <limits>

#include <gtest/gtest.h>

namespace brevio::parakeet {
namespace {

using engine::ModelFileError;

std::string loadError(const QStringList& writerOptions) {
  const QString file = QDir(brevio::test::makeTempFolder(QStringLiteral("tiny-parakeet"))).filePath(QStringLiteral("bad.nemo"));
  test::writeTinyParakeet(file, 1, writerOptions);
  try {
    ParakeetNetwork::load(file);
  } catch (const ModelFileError& error) {
    return error.what();
  }
  return "loaded";
}

struct Refusal {
  const char* name;
  QStringList options;
  const char* says;
};

class RefusedModel : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedModel, LoadFailsWithASentenceNamingWhatIsWrong) {
  const std::string message = loadError(GetParam().options);
  EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
  EXPECT_EQ(message.back(), '.') << message;
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedModel,
    testing::Values(
        Refusal{"striding_subsampling", {QStringLiteral("--edit"), QStringLiteral("subsampling=striding")},
                "uses “striding” subsampling, which this engine does not run"},
        Refusal{"rnnt_decoder",
                {QStringLiteral("--edit"), QStringLiteral("model_type=rnnt"), QStringLiteral("--edit"),
                 QStringLiteral("loss_name=rnnt")},
                "decodes as “rnnt” rather than a TDT transducer"},
        Refusal{"absolute_positions", {QStringLiteral("--edit"), QStringLiteral("self_attention_model=abs_pos")},
                "uses “abs_pos” self-attention"},
        Refusal{"limited_context", {QStringLiteral("--edit"), QStringLiteral("att_context_size=[70, 13]")},
                "limits the attention's context"},
        Refusal{"missing_tensor", {QStringLiteral("--drop"), QStringLiteral("encoder.layers.1.conv.depthwise_conv.weight")},
                "encoder.layers.1.conv.depthwise_conv.weight"},
        Refusal{"vocabulary_of_another_size", {QStringLiteral("--edit"), QStringLiteral("vocab_size=41"),
                                               QStringLiteral("--edit"), QStringLiteral("num_classes=41")},
                "vocabulary holds 40 pieces where the model has 41"},
        Refusal{"joint_of_another_width", {QStringLiteral("--edit"), QStringLiteral("joint_hidden=21")}, "joint.enc.weight"},
        // The publisher's toolkit loads a state dict strictly: weights the
        // config builds no place for are refused, not left out.
        Refusal{"config_with_fewer_layers_than_the_weights", {QStringLiteral("--edit"), QStringLiteral("n_layers=1")},
                "holds tensors its config has no place for: encoder.layers.1."},
        Refusal{"unknown_tensor", {QStringLiteral("--add"), QStringLiteral("encoder.spare.weight")},
                "holds tensors its config has no place for: encoder.spare.weight)"},
        Refusal{"biases_the_config_does_not_use",
                {QStringLiteral("--add"), QStringLiteral("joint.joint_net.0.bias"), QStringLiteral("--add"),
                 QStringLiteral("encoder.layers.0.self_attn.linear_pos.bias"), QStringLiteral("--add"),
                 QStringLiteral("encoder.layers.1.self_attn.linear_pos.bias"), QStringLiteral("--add"),
                 QStringLiteral("decoder.prediction.embed.bias")},
                "no place for: joint.joint_net.0.bias and 3 more)"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ConfigYaml, ReadsTheShapesAModelConfigIsWrittenIn) {
  const YamlNode root = parseConfigYaml(
      "# written by a trainer\n"
      "model:\n"
      "  name: 'it''s'\n"
      "  quoted: \"tab\\there \\u2581x \\\n"
      "    continued\"\n"
      "  plain: a long plain\n"
      "    value over lines\n"
      "  flow: [1, 'two, three', [4, 5], {a: 6}]\n"
      "  empty: {}\n"
      "  nothing: null\n"
      "  list:\n"
      "  - first\n"
      "  - key: value\n"
      "    other: 7\n"
      "  -\n"
      "    - nested\n"
      "  wrapped: [8,\n"
      "    9]\n");
  const YamlNode* model = root.child(QStringLiteral("model"));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->child(QStringLiteral("name"))->text, QStringLiteral("it's"));
  EXPECT_EQ(model->child(QStringLiteral("quoted"))->text, QStringLiteral("tab\there \u2581x continued"));
  EXPECT_EQ(model->child(QStringLiteral("plain"))->text, QStringLiteral("a long plain value over lines"));
  const YamlNode* flow = model->child(QStringLiteral("flow"));
  ASSERT_EQ(flow->items.size(), 4u);
  EXPECT_EQ(flow->items[1].text, QStringLiteral("two, three"));
  EXPECT_EQ(flow->items[2].items[1].text, QStringLiteral("5"));
  EXPECT_EQ(flow->items[3].child(QStringLiteral("a"))->text, QStringLiteral("6"));
  EXPECT_EQ(model->child(QStringLiteral("empty"))->kind, YamlNode::Kind::mapping);
  EXPECT_TRUE(model->child(QStringLiteral("nothing"))->isNull());
  const YamlNode* list = model->child(QStringLiteral("list"));
  ASSERT_EQ(list->items.size(), 3u);
  EXPECT_EQ(list->items[0].text, QStringLiteral("first"));
  EXPECT_EQ(list->items[1].child(QStringLiteral("other"))->text, QStringLiteral("7"));
  EXPECT_EQ(list->items[2].items[0].text, QStringLiteral("nested"));
  EXPECT_EQ(model->child(QStringLiteral("wrapped"))->items[1].text, QStringLiteral("9"));
}

TEST(ConfigYaml, RefusesTextThatIsNotAConfig) {
  for (const char* text : {"key: [1, 2\n", "key: 'open\n", "a: 1\nb\n", "key: \"\\q\"\n", "- a\nb: 1\n"})
    EXPECT_THROW(parseConfigYaml(text), ModelFileError) << text;
}

TEST(ParakeetConfig, FollowsReferencesToOtherValues) {
  const QByteArray yaml =
      "model_defaults:\n  enc_hidden: 64\n  pred_hidden: 48\n  tdt_durations: [0, 1, 2]\n"
      "preprocessor:\n  features: 80\n  n_fft: 512\n  window_size: 0.025\n  window_stride: 0.01\n"
      "encoder:\n  feat_in: 80\n  n_layers: 3\n  d_model: ${model_defaults.enc_hidden}\n  n_heads: 4\n"
      "  subsampling: dw_striding\n  subsampling_factor: 8\n  subsampling_conv_channels: 16\n"
      "  conv_kernel_size: 9\n  xscaling: false\n  use_bias: false\n"
      "decoder:\n  vocab_size: 100\n  prednet:\n    pred_hidden: ${model_defaults.pred_hidden}\n    pred_rnn_layers: 1\n"
      "joint:\n  num_classes: 100\n  num_extra_outputs: 3\n  jointnet:\n    joint_hidden: 32\n    activation: relu\n"
      "decoding:\n  model_type: tdt\n  durations: ${model_defaults.tdt_durations}\n  greedy:\n    max_symbols: 5\n";
  const ParakeetConfig config = parseParakeetConfig(yaml);
  EXPECT_EQ(config.modelWidth, 64);
  EXPECT_EQ(config.predictionWidth, 48);
  EXPECT_EQ(config.durations, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(config.maxSymbols, 5);
  EXPECT_EQ(config.feedForwardWidth, 256);
  EXPECT_EQ(config.jointOutputs(), 104);
  QByteArray looping = yaml;
  looping.replace("enc_hidden: 64", "enc_hidden: ${encoder.d_model}");
  EXPECT_THROW(parseParakeetConfig(looping), ModelFileError);
}

// The settings the toolkit's preprocessor and decoder read, each row an
// edit of a published-shaped config: what the engine takes from it, or the
// sentence it refuses it with.
struct ConfigRow {
  const char* name;
  const char* preprocessor;  // lines put first under `preprocessor:`
  const char* loss;          // a `loss:` section added at the end
  float preEmphasis = 0.97f;
  bool clamps = false;
  float guard = 1.0f / 16777216.0f;
  std::vector<int> durations{0, 1, 2};
  const char* refusal = nullptr;
};

class ToolkitSetting : public testing::TestWithParam<ConfigRow> {};

TEST_P(ToolkitSetting, IsTakenAsTheToolkitTakesItOrRefused) {
  const ConfigRow& row = GetParam();
  QByteArray yaml =
      "preprocessor:\n  features: 80\n  n_fft: 512\n  window_size: 0.025\n  window_stride: 0.01\n"
      "encoder:\n  feat_in: 80\n  n_layers: 3\n  d_model: 64\n  n_heads: 4\n"
      "  subsampling: dw_striding\n  subsampling_factor: 8\n  subsampling_conv_channels: 16\n"
      "  conv_kernel_size: 9\n  xscaling: false\n  use_bias: false\n"
      "decoder:\n  vocab_size: 100\n  prednet:\n    pred_hidden: 48\n    pred_rnn_layers: 1\n"
      "joint:\n  num_classes: 100\n  num_extra_outputs: 3\n  jointnet:\n    joint_hidden: 32\n    activation: relu\n"
      "decoding:\n  model_type: tdt\n  durations: [0, 1, 2]\n";
  yaml.replace("preprocessor:\n", QByteArray("preprocessor:\n") + row.preprocessor);
  yaml += row.loss;
  if (row.refusal) {
    try {
      parseParakeetConfig(yaml);
      ADD_FAILURE() << "read";
    } catch (const ModelFileError& error) {
      EXPECT_NE(std::string(error.what()).find(row.refusal), std::string::npos) << error.what();
    }
    return;
  }
  const ParakeetConfig config = parseParakeetConfig(yaml);
  EXPECT_EQ(config.preEmphasis, row.preEmphasis);
  EXPECT_EQ(config.logGuardClamps, row.clamps);
  EXPECT_EQ(config.logGuard, row.guard);
  EXPECT_EQ(config.durations, row.durations);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ToolkitSetting,
    testing::Values(
        ConfigRow{"published_defaults", "", ""},
        ConfigRow{"pre_emphasis_zero_is_none", "  preemph: 0.0\n", "", 0.0f},
        ConfigRow{"pre_emphasis_null_is_none", "  preemph: null\n", "", 0.0f},
        ConfigRow{"pre_emphasis_of_its_own", "  preemph: 0.5\n", "", 0.5f},
        ConfigRow{"guard_clamped_at_the_tiny_float", "  log_zero_guard_type: clamp\n  log_zero_guard_value: tiny\n",
                  "", 0.97f, true, std::numeric_limits<float>::min()},
        ConfigRow{"guard_added_as_the_float_epsilon", "  log_zero_guard_value: 'eps'\n", "", 0.97f, false,
                  std::numeric_limits<float>::epsilon()},
        ConfigRow{"guard_of_its_own", "  log_zero_guard_value: 1.0e-05\n", "", 0.97f, false, 1.0e-05f},
        ConfigRow{"guard_of_another_kind", "  log_zero_guard_type: max\n", "", 0.97f, false, 0.0f, {},
                  "guards the logarithm by “max” rather than by adding or clamping"},
        ConfigRow{"guard_named_otherwise", "  log_zero_guard_value: huge\n", "", 0.97f, false, 0.0f, {},
                  "has no number at preprocessor.log_zero_guard_value"},
        ConfigRow{"guard_of_nothing", "  log_zero_guard_value: 0\n", "", 0.97f, false, 0.0f, {},
                  "leaves the log of silence undefined"},
        // Trained with the TDT loss, the model decodes with the loss's
        // durations whatever its decoding section says.
        ConfigRow{"durations_of_the_tdt_loss", "", "loss:\n  loss_name: tdt\n  tdt_kwargs:\n    durations: [0, 2, 4]\n",
                  0.97f, false, 1.0f / 16777216.0f, {0, 2, 4}},
        ConfigRow{"durations_of_the_decoding_for_another_loss", "",
                  "loss:\n  loss_name: default\n  tdt_kwargs:\n    durations: [0, 2, 4]\n"},
        ConfigRow{"tdt_loss_without_durations", "", "loss:\n  loss_name: tdt\n", 0.97f, false, 0.0f, {},
                  "names the TDT loss without its durations"}),
    [](const auto& param) { return std::string(param.param.name); });

// A sentence-piece `ModelProto` holding `pieces` with their types (1
// normal, 2 unknown, 3 control), as the tokenizer library writes one.
QByteArray sentencePieceModel(const std::vector<std::pair<QByteArray, int>>& pieces) {
  QByteArray model;
  for (const auto& [piece, type] : pieces) {
    QByteArray message = QByteArray("\x0a") + char(piece.size()) + piece + '\x18' + char(type);
    model += QByteArray("\x0a") + char(message.size()) + message;
  }
  return model;
}

TEST(ParakeetVocabulary, TheUnknownPieceIsTheOneTheTokenizerTypesUnknown) {
  const QByteArray vocab = "[UNK]\t0\n\u2581so\t-1\n<unk>\t-2\n\u2581fan\t-3\n";
  const ParakeetVocabulary vocabulary = ParakeetVocabulary::parse(
      vocab, 4, sentencePieceModel({{"[UNK]", 2}, {"\u2581so", 1}, {"<unk>", 1}, {"\u2581fan", 1}}));
  EXPECT_EQ(vocabulary.unknownPiece(), 0);
  EXPECT_EQ(vocabulary.text({1, 0, 3}), QStringLiteral("so \u2047  fan"));
  // A piece that only shares the usual name is spelled as it reads.
  EXPECT_EQ(vocabulary.text({1, 2, 3}), QStringLiteral("so<unk> fan"));
  // Without the tokenizer's model the usual name is all there is to go by.
  EXPECT_EQ(ParakeetVocabulary::parse(vocab, 4).unknownPiece(), 2);
}

TEST(ParakeetVocabulary, AnEmptyTokenizerModelIsRefused) {
  try {
    ParakeetVocabulary::parse("<unk>\t0\n\u2581a\t-1\n", 2, QByteArray());
    FAIL() << "an empty tokenizer model was taken";
  } catch (const ModelFileError& error) {
    EXPECT_STREQ(error.what(),
                 "The Parakeet model's vocabulary comes with an empty tokenizer model. Download the model again.");
  }
}

TEST(ParakeetVocabulary, JoinsPiecesIntoWords) {
  const ParakeetVocabulary vocabulary =
      ParakeetVocabulary::parse("<unk>\t0\n\u2581hel\t-1\nlo\t-2\n\u2581world\t-3\n,\t-4\n", 5);
  EXPECT_EQ(vocabulary.text({1, 2, 4, 3, 5}), QStringLiteral("hello, world"));
  EXPECT_EQ(vocabulary.pieces().size(), 5);
  EXPECT_THROW(ParakeetVocabulary::parse("\u2581a\t0\n", 2), ModelFileError);
  EXPECT_THROW(ParakeetVocabulary::parse("no score\n", 1), ModelFileError);
}

}  // namespace
}  // namespace brevio::parakeet
