// An f32 checkpoint whose every value is a half, as checkpoints trained in
// halves are often published, decodes on half weights exactly as the same
// checkpoint published in halves; any other f32 checkpoint keeps its values.
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/RelativeError.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/whisper/TinyWhisperModel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brevio::whisper {

using engine::MatrixPrecision;
using engine::matrixPathFor;
using engine::relativeError;

namespace {

std::shared_ptr<WhisperBundle> tinyCheckpoint(const QString& name, const test::TinyWhisperShape& shape) {
  const QString folder = test::makeTempFolder(name);
  test::writeTinyWhisperModel(folder, shape);
  return loadCheckpoint(folder, {}, matrixPathFor(MatrixPrecision::fp32));
}

// The values of the matrices a decoded token reads once each: every
// decoder layer's but the audio's keys and values, and the vocabulary.
size_t tokenMatrixValues(const WhisperDimensions& dims) {
  const size_t d = static_cast<size_t>(dims.modelWidth);
  const size_t ffn = static_cast<size_t>(dims.decoderFfn);
  const size_t perLayer = 3 * d * d + d * d + d * d + d * d + 2 * ffn * d;
  return static_cast<size_t>(dims.vocabularySize) * d + perLayer * static_cast<size_t>(dims.decoderLayers);
}

std::vector<float> firstLogits(const WhisperBundle& bundle) {
  std::vector<float> samples(static_cast<size_t>(4 * kSampleRate));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * static_cast<float>(std::sin(0.05 * i + 1e-6 * i * i));
  const LogMel mel = logMelSpectrogram(samples, bundle.model.dimensions().melBins, kWindowSamples);
  DecoderCache cache = bundle.model.startDecoding(bundle.model.encode(mel.window(0, mel.frames - kWindowFrames)));
  const int start = bundle.tokenizer->specials().startOfTranscript;
  std::vector<float> logits = bundle.model.decode(cache, {start, 40, 41});
  const std::vector<float> next = bundle.model.decode(cache, {42});
  logits.insert(logits.end(), next.begin(), next.end());
  return logits;
}

TEST(HeldWeights, EachCheckpointKeepsItsValuesInTheFewestBytes) {
  engine::applyInferenceThreads(4);
  test::TinyWhisperShape f32;
  test::TinyWhisperShape halves;
  halves.halfPrecision = true;
  test::TinyWhisperShape f32OfHalves;
  f32OfHalves.f32OfHalves = true;
  const auto plain = tinyCheckpoint(QStringLiteral("held-f32"), f32);
  const auto published = tinyCheckpoint(QStringLiteral("held-halves"), halves);
  const auto widened = tinyCheckpoint(QStringLiteral("held-f32-of-halves"), f32OfHalves);
  ASSERT_TRUE(plain && published && widened);

  const WhisperModel::HeldWeights ofPlain = plain->model.heldWeights();
  EXPECT_GT(ofPlain.values, 0u);
  EXPECT_EQ(ofPlain.halfValues, 0u) << "f32 values that are no halves stay f32";
  const WhisperModel::HeldWeights ofPublished = published->model.heldWeights();
  EXPECT_EQ(ofPublished.halfValues, ofPublished.values);
  // The encoder's wide products and the audio's keys and values keep f32:
  // a decoded token reads only the others.
  const WhisperModel::HeldWeights ofWidened = widened->model.heldWeights();
  EXPECT_EQ(ofWidened.values, ofPublished.values);
  EXPECT_EQ(ofWidened.halfValues, tokenMatrixValues(widened->model.dimensions()));

  // The same values give the same logits, to the rounding of sums the
  // encoder takes in another order where its 16-bit weights lie in panels.
  const std::vector<float> expected = firstLogits(*published);
  EXPECT_LE(relativeError(firstLogits(*widened), expected), 1e-5);
  // The same seed without the rounding to halves: other weights, other logits.
  EXPECT_GT(relativeError(firstLogits(*plain), expected), 1e-4);
}

}  // namespace
}  // namespace brevio::whisper
