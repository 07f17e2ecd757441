// The engine against an independent torch forward pass of the same tiny
// random checkpoint: log-mel features, encoder output, the joint's logits,
// and the greedy TDT tokens with their frames, durations and text.
#include "platform/parakeet/TinyParakeetModel.h"
#include "platform/speech/parakeet/ParakeetModel.h"
#include "platform/speech/engine/RelativeError.h"
#include "support/MatrixPathsUnderTest.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace brevio::parakeet {
namespace {

using engine::MatrixPath;
using engine::relativeError;

struct ModelCase {
  const char* name;
  int seed;
  QStringList options;  // for the writer
  double seconds;
  int mostTokensAtOneFrame = 1;  // at least; the reference is checked to reach it
  // The last token's duration runs to the last frame or past it: it is still read.
  bool lastTokenReachesTheEnd = false;
};

const ModelCase kModels[] = {
    {"published_layout", 1, {}, 3.3, 1, true},
    // Two symbols and more at one frame, up to the limit of ten.
    {"many_symbols_a_frame", 5, {}, 2.7, 10},
    {"biases_scaled_input", 3,
     {QStringLiteral("--edit"), QStringLiteral("use_bias=true"), QStringLiteral("--edit"), QStringLiteral("xscaling=true")},
     4.1},
    // Long enough that the subsampling works in several blocks of rows.
    {"eleven_seconds", 6, {}, 11.2},
    // Longer than the model's table of positions, and so than the
    // encoder's table of their projections: they are projected for this
    // input alone.
    {"past_the_position_table", 7, {QStringLiteral("--edit"), QStringLiteral("pos_emb_max_len=100")}, 11.2},
    {"wider_features", 4, {QStringLiteral("--features"), QStringLiteral("80"), QStringLiteral("--layers"), QStringLiteral("3")},
     1.9},
    // The front end and the text as the toolkit takes them from the config
    // and the tokenizer's model.
    {"without_pre_emphasis", 1, {QStringLiteral("--edit"), QStringLiteral("preemph=0.0")}, 3.3},
    {"log_guard_clamped_at_the_tiny_float", 2,
     {QStringLiteral("--edit"), QStringLiteral("log_zero_guard_type=clamp"), QStringLiteral("--edit"),
      QStringLiteral("log_zero_guard_value=tiny")},
     3.3},
    {"a_control_piece_spoken", 1, {QStringLiteral("--control"), QStringLiteral("\u2581by")}, 3.3},
};

struct PathCase {
  const char* name;
  // Asked when the case runs: what oneDNN offers is settled only after the
  // test process's main has started.
  MatrixPath (*path)();
};

// bf16 where the processor has no bf16 unit on oneDNN's slower kernels, and
// as Bf16WithoutUnits.* on its reference ones everywhere.
std::vector<PathCase> matrixPaths() {
  return {{"openblas_fp32", [] { return MatrixPath::openBlasFp32; }},
          {"onednn_fp32", [] { return MatrixPath::oneDnnFp32; }},
          {"bf16", brevio::test::bf16PathUnderTest}};
}

class ParakeetReference : public testing::TestWithParam<std::tuple<ModelCase, PathCase>> {};

TEST_P(ParakeetReference, EngineMatchesTorchForwardPass) {
  const auto& [model, pathCase] = GetParam();
  const MatrixPath path = pathCase.path();
  const bool bf16 = engine::isBf16(path);
  const QString file = QDir(brevio::test::makeTempFolder(QStringLiteral("tiny-parakeet"))).filePath(QStringLiteral("tiny.nemo"));
  test::writeTinyParakeet(file, model.seed, model.options);
  const std::vector<float> samples = test::speechLikeSignal(model.seconds);
  constexpr int kJointFrame = 5;
  // The fp32 paths hold the encoder layers' matrices as halves: the
  // reference rounds them as well, and the products then agree as closely
  // as products over the published values did.
  const QJsonObject expected = test::referenceOf(file, samples, kJointFrame,
                                                 bf16 ? test::EncoderWeights::asPublished : test::EncoderWeights::inHalves);
  ASSERT_FALSE(expected.isEmpty());

  const auto engine = ParakeetModel::load(file, path);
  EXPECT_EQ(engine->matrixPath(), path);
  const MelFeatures mel = engine->features(samples.data(), samples.size());
  EXPECT_EQ(mel.frames, expected.value(QStringLiteral("valid_frames")).toInt());
  EXPECT_LE(relativeError(mel.values, test::flattened(expected.value(QStringLiteral("mel")))), 1e-4);

  // bf16 products round every input to 8 bits of mantissa: close, not equal.
  // A tiny model's joint logits are small sums of larger terms, each rounded
  // again, so their error runs to several times the encoder's.
  const double tolerance = bf16 ? 3e-2 : 1e-4;
  const double logitsTolerance = bf16 ? 6e-2 : 1e-4;
  const std::optional<std::vector<float>> encoded = engine->encode(mel);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_LE(relativeError(*encoded, test::flattened(expected.value(QStringLiteral("encoder")))), tolerance);
  EXPECT_LE(relativeError(engine->startLogits(*encoded, expected.value(QStringLiteral("joint_frame")).toInt()),
                          test::flattened(expected.value(QStringLiteral("joint_logits")))),
            logitsTolerance);
  if (bf16) return;  // a near tie may go the other way

  std::vector<DecodedToken> reference;
  std::vector<int> ids;
  for (const QJsonValue& value : expected.value(QStringLiteral("tokens")).toArray()) {
    const QJsonObject token = value.toObject();
    reference.push_back({token.value(QStringLiteral("id")).toInt(), token.value(QStringLiteral("frame")).toInt(),
                         token.value(QStringLiteral("duration")).toInt(),
                         static_cast<float>(token.value(QStringLiteral("confidence")).toDouble())});
    ids.push_back(reference.back().id);
  }
  ASSERT_GE(reference.size(), 5u) << "the tiny model should emit tokens on this signal";
  int atOneFrame = 0;
  for (size_t i = 0, run = 0; i < reference.size(); ++i) {
    run = i > 0 && reference[i].frame == reference[i - 1].frame ? run + 1 : 1;
    atOneFrame = std::max(atOneFrame, static_cast<int>(run));
  }
  EXPECT_GE(atOneFrame, model.mostTokensAtOneFrame);
  if (model.lastTokenReachesTheEnd) {
    const auto encoderFrames = static_cast<int>(expected.value(QStringLiteral("encoder")).toArray().size());
    EXPECT_GE(reference.back().frame + reference.back().duration, encoderFrames);
  }
  const std::vector<DecodedToken> tokens = engine->transcribe(samples.data(), samples.size());
  ASSERT_EQ(tokens.size(), reference.size());
  for (size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_EQ(tokens[i].id, reference[i].id) << "token " << i;
    EXPECT_EQ(tokens[i].frame, reference[i].frame) << "token " << i;
    EXPECT_EQ(tokens[i].duration, reference[i].duration) << "token " << i;
    EXPECT_NEAR(tokens[i].confidence, reference[i].confidence, 1e-4) << "token " << i;
  }
  EXPECT_EQ(engine->vocabulary().text(ids), expected.value(QStringLiteral("text")).toString());
  if (model.options.contains(QStringLiteral("--control"))) {
    const QStringList& pieces = engine->vocabulary().pieces();
    EXPECT_TRUE(std::any_of(ids.begin(), ids.end(), [&](int id) { return id < pieces.size() && pieces[id].isEmpty(); }))
        << "the control piece should be among the tokens";
  }
  EXPECT_DOUBLE_EQ(engine->frameSeconds(), 0.08);
}

INSTANTIATE_TEST_SUITE_P(Checkpoints, ParakeetReference,
                         testing::Combine(testing::ValuesIn(kModels), testing::ValuesIn(matrixPaths())),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
                         });

TEST(ParakeetNetwork, AudioShorterThanTwoFramesGivesNoTokens) {
  const QString file = QDir(brevio::test::makeTempFolder(QStringLiteral("tiny-parakeet"))).filePath(QStringLiteral("tiny.nemo"));
  test::writeTinyParakeet(file, 1);
  const auto network = ParakeetNetwork::load(file);
  for (size_t count : {size_t{0}, size_t{1}, size_t{319}}) {
    const std::vector<float> samples = test::speechLikeSignal(static_cast<double>(count) / 16000.0);
    EXPECT_TRUE(network->transcribe(samples.data(), samples.size()).empty()) << count << " samples";
  }
}

TEST(ParakeetNetwork, CancelledDecodingGivesNothing) {
  const QString file = QDir(brevio::test::makeTempFolder(QStringLiteral("tiny-parakeet"))).filePath(QStringLiteral("tiny.nemo"));
  test::writeTinyParakeet(file, 1);
  const auto network = ParakeetNetwork::load(file);
  const std::vector<float> samples = test::speechLikeSignal(3.3);
  ASSERT_FALSE(network->transcribe(samples.data(), samples.size()).empty());
  CancellationSource source;
  source.cancel();
  EXPECT_TRUE(network->transcribe(samples.data(), samples.size(), source.token()).empty());
}

// A bf16 path whose check at its first use fails is not taken: the model
// loads on fp32 and reads as fp32 reads.
TEST(ParakeetNetwork, APathThatFailsItsCheckLoadsOnFp32) {
  const QString file = QDir(brevio::test::makeTempFolder(QStringLiteral("tiny-parakeet"))).filePath(QStringLiteral("tiny.nemo"));
  test::writeTinyParakeet(file, 1);
  const std::vector<float> samples = test::speechLikeSignal(3.3);
  const auto fp32 = ParakeetModel::load(file, engine::fp32MatrixPath());
  const brevio::test::MatrixPathChecksSpoiled spoiled;
  const auto refused = ParakeetModel::load(file, brevio::test::bf16PathUnderTest());
  EXPECT_EQ(refused->matrixPath(), engine::fp32MatrixPath());
  const std::vector<DecodedToken> expected = fp32->transcribe(samples.data(), samples.size());
  const std::vector<DecodedToken> tokens = refused->transcribe(samples.data(), samples.size());
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(tokens.size(), expected.size());
  for (size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(tokens[i].id, expected[i].id) << "token " << i;
}

}  // namespace
}  // namespace brevio::parakeet
