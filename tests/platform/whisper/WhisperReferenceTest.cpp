// The engine against an independent numpy forward pass of the same tiny
// random checkpoint: log-mel, encoder output, decoder logits, greedy tokens
// with timestamps, segments, word times and language log-probabilities.
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/SafeTensors.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "platform/speech/engine/RelativeError.h"
#include "platform/whisper/TinyWhisperModel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace brevio::whisper {

using engine::MatrixPrecision;
using engine::applyInferenceThreads;
using engine::matrixPathFor;
using engine::relativeError;

namespace {

// A sweep, a tone that comes and goes and a sound that moves between two
// pitches every twentieth of a second, all rising and falling every tenth,
// as syllables do: the voice measure hears voice throughout, so the transcriber
// walks the windows as the reference does, which measures no voice.
std::vector<float> knownSignal(double seconds) {
  std::vector<float> samples(static_cast<size_t>(seconds * kSampleRate));
  uint32_t state = 12345;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    state = state * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.02;
    const double sweep = 0.3 * std::sin(2 * std::numbers::pi * (200 * t + 150 * t * t));
    const double tone = 0.2 * std::sin(2 * std::numbers::pi * 440 * t) * (std::fmod(t, 2.0) < 1.2 ? 1.0 : 0.0);
    const double pitch = std::fmod(t, 0.1) < 0.05 ? 300 : 700;
    const double syllable = 0.3 * std::sin(2 * std::numbers::pi * pitch * t);
    const double level = std::fmod(t, 0.2) < 0.1 ? 1.0 : 0.15;
    samples[i] = static_cast<float>(level * (sweep + tone + syllable) + noise);
  }
  return samples;
}

std::vector<float> readFloats(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  const QByteArray bytes = file.readAll();
  std::vector<float> values(static_cast<size_t>(bytes.size()) / sizeof(float));
  std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
  return values;
}

struct ReferenceCase {
  const char* name;
  test::TinyWhisperShape shape;
  double seconds;
};

class WhisperReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(WhisperReference, EngineMatchesNumpyForwardPass) {
  const ReferenceCase& c = GetParam();
  const QString folder = test::makeTempFolder(QStringLiteral("tiny-whisper"));
  const QString model = QDir(folder).filePath(QStringLiteral("model"));
  const QString out = QDir(folder).filePath(QStringLiteral("reference"));
  QDir().mkpath(out);
  test::writeTinyWhisperModel(model, c.shape);
  const std::vector<float> samples = knownSignal(c.seconds);
  {
    QFile audio(QDir(folder).filePath(QStringLiteral("audio.f32")));
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    audio.write(reinterpret_cast<const char*>(samples.data()), static_cast<qint64>(samples.size() * sizeof(float)));
  }
  const int sot = test::kTinyEndOfText + 1;
  const std::vector<int> prefix{sot, sot + 1, sot + 7, sot + 11, 72, 258, 105, 32};
  QStringList prefixText;
  for (int token : prefix) prefixText << QString::number(token);

  QProcess reference;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("REFERENCE_SAMPLE_LEN"), QStringLiteral("40"));
  reference.setProcessEnvironment(environment);
  reference.start(QStringLiteral(BREVIO_REFERENCE_PYTHON), {QStringLiteral(BREVIO_WHISPER_REFERENCE), model,
                                              QDir(folder).filePath(QStringLiteral("audio.f32")), out,
                                              prefixText.join(u',')});
  ASSERT_TRUE(reference.waitForFinished(240000));
  ASSERT_EQ(reference.exitCode(), 0) << reference.readAllStandardError().toStdString();

  applyInferenceThreads(4);
  // numpy multiplies in fp32 (and wider): so must the engine, to match it this closely.
  const auto bundle = loadCheckpoint(model, {}, matrixPathFor(MatrixPrecision::fp32));
  const LogMel mel = logMelSpectrogram(samples, c.shape.melBins, kWindowSamples);
  EXPECT_LE(relativeError(mel.values, readFloats(QDir(out).filePath(QStringLiteral("mel.f32")))), 1e-4);
  // The first window padded as the transcriber and the language detection pad it.
  const std::vector<float> encoded = bundle->model.encode(mel.window(0, mel.frames - kWindowFrames));
  EXPECT_LE(relativeError(encoded, readFloats(QDir(out).filePath(QStringLiteral("encoder.f32")))), 1e-4);
  DecoderCache cache = bundle->model.startDecoding(encoded);
  // Fed in two steps so the key-value cache is part of what is checked.
  std::vector<float> logits = bundle->model.decode(cache, {prefix.begin(), prefix.begin() + 3});
  const std::vector<float> rest = bundle->model.decode(cache, {prefix.begin() + 3, prefix.end()});
  logits.insert(logits.end(), rest.begin(), rest.end());
  EXPECT_LE(relativeError(logits, readFloats(QDir(out).filePath(QStringLiteral("logits.f32")))), 1e-4);

  QFile resultFile(QDir(out).filePath(QStringLiteral("result.json")));
  ASSERT_TRUE(resultFile.open(QIODevice::ReadOnly));
  const QJsonObject expected = QJsonDocument::fromJson(resultFile.readAll()).object();

  const auto languages = languageLogProbabilities(*bundle, bundle->model.crossKeyValues(encoded));
  const QJsonArray expectedLanguages = expected.value(QStringLiteral("languages")).toArray();
  ASSERT_EQ(languages.size(), expectedLanguages.size());
  for (qsizetype i = 0; i < languages.size(); ++i) {
    EXPECT_EQ(languages[i].first, expectedLanguages[i].toArray()[0].toString());
    EXPECT_NEAR(languages[i].second, expectedLanguages[i].toArray()[1].toDouble(), 1e-4);
  }

  DecodingOptions options;
  options.language = QStringLiteral("en");
  options.temperatureFallbackCount = 0;
  options.compressionRatioThreshold.reset();
  options.logProbThreshold.reset();
  options.noSpeechThreshold.reset();
  options.sampleLength = 40;
  options.wordTimestamps = true;
  // Each window prompted with the text before it, as the reference decodes.
  options.conditionOnPreviousText = true;
  std::vector<WindowTrace> trace;
  const TranscriptionResult result = transcribeSamples(*bundle, samples, options, nullptr, &trace);
  const QJsonArray expectedWindows = expected.value(QStringLiteral("windows")).toArray();
  ASSERT_EQ(trace.size(), static_cast<size_t>(expectedWindows.size()));
  for (size_t w = 0; w < trace.size(); ++w) {
    const QJsonObject window = expectedWindows[static_cast<qsizetype>(w)].toObject();
    std::vector<int> tokens;
    for (const QJsonValue& token : window.value(QStringLiteral("tokens")).toArray()) tokens.push_back(token.toInt());
    EXPECT_EQ(trace[w].decoded.tokens, tokens) << "window " << w;
    EXPECT_NEAR(trace[w].offset, window.value(QStringLiteral("offset")).toDouble(), 1e-9);
    EXPECT_NEAR(trace[w].decoded.avgLogprob, window.value(QStringLiteral("avg_logprob")).toDouble(), 1e-3);
    EXPECT_NEAR(trace[w].decoded.noSpeechProb, window.value(QStringLiteral("no_speech_prob")).toDouble(), 1e-4);
    EXPECT_NEAR(trace[w].decoded.compressionRatio, window.value(QStringLiteral("compression_ratio")).toDouble(), 1e-5);
  }
  const QJsonArray expectedSegments = expected.value(QStringLiteral("segments")).toArray();
  ASSERT_EQ(result.segments.size(), expectedSegments.size());
  ASSERT_FALSE(result.segments.isEmpty());
  int words = 0;
  for (qsizetype s = 0; s < result.segments.size(); ++s) {
    const RecognizedSegment& ours = result.segments[s];
    const QJsonObject theirs = expectedSegments[s].toObject();
    EXPECT_NEAR(ours.start, theirs.value(QStringLiteral("start")).toDouble(), 1e-6);
    EXPECT_NEAR(ours.end, theirs.value(QStringLiteral("end")).toDouble(), 1e-6);
    EXPECT_EQ(ours.text, theirs.value(QStringLiteral("text")).toString());
    const QJsonArray theirWords = theirs.value(QStringLiteral("words")).toArray();
    ASSERT_EQ(ours.words.size(), theirWords.size()) << "segment " << s;
    for (qsizetype i = 0; i < ours.words.size(); ++i) {
      const QJsonObject word = theirWords[i].toObject();
      EXPECT_EQ(ours.words[i].word, word.value(QStringLiteral("word")).toString());
      EXPECT_NEAR(ours.words[i].start, word.value(QStringLiteral("start")).toDouble(), 1e-6);
      EXPECT_NEAR(ours.words[i].end, word.value(QStringLiteral("end")).toDouble(), 1e-6);
      EXPECT_NEAR(ours.words[i].probability, word.value(QStringLiteral("probability")).toDouble(), 1e-4);
      ++words;
    }
  }
  QString segments;
  for (const RecognizedSegment& segment : result.segments)
    segments += QStringLiteral("[%1-%2 %3] ").arg(segment.start).arg(segment.end).arg(segment.text);
  EXPECT_GT(words, 0) << segments.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Checkpoints, WhisperReference,
                         ::testing::Values(ReferenceCase{"mel80_f32", {}, 14.0},
                                           ReferenceCase{"mel128_f16", {128, 64, 4, 2, 2, 128, 96, true, 11}, 7.5},
                                           ReferenceCase{"two_windows", {80, 32, 2, 1, 2, 64, 96, false, 3}, 34.0},
                                           // Decoder weights then held as halves, the values unchanged.
                                           ReferenceCase{"f32_of_halves", {80, 64, 4, 2, 2, 128, 96, false, 5, 0, true},
                                                         14.0}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace brevio::whisper
