// Parakeet's dictation decodes: a take held longer since the last decode has
// only its tail decoded, joined to the words that decode settled; any other
// take, or a tail that agrees with nothing settled, is decoded whole.
#include "dictation/engines/ParakeetDictationRecognizer.h"
#include "speech/parakeet/ParakeetRecognizer.h"
#include "support/AwaitTask.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

using brevio::test::awaitTask;

constexpr double kRate = 16000.0;

// A take whose every sample tells where in the take it lies.
QVector<float> take(double seconds) {
  QVector<float> samples(qsizetype(seconds * kRate));
  for (qsizetype i = 0; i < samples.size(); ++i) samples[i] = float(double(i) * 1e-6);
  return samples;
}

// The same take but for one sample half a second in.
QVector<float> anotherTake(double seconds) {
  QVector<float> samples = take(seconds);
  samples[8000] += 0.25f;
  return samples;
}

QCoro::Task<DecoderHandle> handOver(DecoderHandle decoder) { co_return decoder; }

struct Word {
  QString text;
  int id;
  double start;
};

// The words of the take, as a whole decode times them.
const QVector<Word> kSpoken{{"please", 1, 1.0}, {"call", 2, 1.4}, {"me", 3, 1.8},      {"tomorrow", 4, 2.2},
                            {"morning", 5, 2.8}, {"about", 6, 3.4}, {"the", 7, 3.8},    {"meeting", 8, 4.2}};

// Hears the words that start within the samples it is given, each timed
// where it lies in them; a decode that starts inside the take mishears
// every word when told to. Notes where each decode began and how long it was.
class ScriptedDecoder final : public ParakeetDecoding {
 public:
  QCoro::Task<QString> decode(QVector<float> samples, CancellationToken stop = {}) override {
    QCoro::Task<ParakeetResult> decoding = decodeTimed(std::move(samples), std::move(stop));
    const ParakeetResult result = co_await std::move(decoding);
    co_return result.text;
  }

  QCoro::Task<ParakeetResult> decodeTimed(QVector<float> samples, CancellationToken = {}) override {
    const double from = std::round(double(samples.front()) * 1e6) / kRate;
    const double seconds = double(samples.size()) / kRate;
    calls.push_back({from, seconds});
    const bool mishears = mishearTails && from > 0;
    ParakeetResult result;
    result.duration = seconds;
    result.tokenTimings = QVector<ParakeetTokenTiming>{};
    QStringList words;
    for (const Word& word : kSpoken) {
      if (word.start < from || word.start >= from + seconds) continue;
      const QString text = mishears ? word.text.toUpper() : word.text;
      const QString share = (result.tokenTimings->isEmpty() ? QString() : QStringLiteral("\u2581")) + text;
      result.tokenTimings->push_back({share, mishears ? word.id + 100 : word.id, word.start - from,
                                      word.start - from + 0.3, 0.9f});
      words << text;
    }
    result.text = words.join(u' ');
    co_return result;
  }

  struct Call {
    double from;
    double seconds;
  };
  std::vector<Call> calls;
  bool mishearTails = false;
};

class ParakeetDictationDecodes : public testing::Test {
 protected:
  std::shared_ptr<ScriptedDecoder> decoder = std::make_shared<ScriptedDecoder>();
  ParakeetRecognizer parakeet{[this](bool) { return handOver(decoder); }, [] { return true; }};
  ParakeetDictationRecognizer recognizer{parakeet};
};

TEST_F(ParakeetDictationDecodes, ATakeHeldLongerHasOnlyItsTailDecodedAfterTheSettledWords) {
  EXPECT_EQ(awaitTask(recognizer.transcribePreview(take(3.3))), QStringLiteral("please call me tomorrow morning"));
  const QString text = awaitTask(recognizer.transcribe(take(4.6), std::nullopt));
  EXPECT_EQ(text, QStringLiteral("please call me tomorrow morning about the meeting"));
  ASSERT_EQ(decoder->calls.size(), 2u);
  // "tomorrow", at 2.2 s, is the latest word with its right context in the
  // 3.3 s decoded: the tail begins 1.2 s before it, on an 80 ms frame.
  EXPECT_NEAR(decoder->calls[1].from, 0.96, 1e-9);
  EXPECT_NEAR(decoder->calls[1].from + decoder->calls[1].seconds, 4.6, 1e-9);
}

TEST_F(ParakeetDictationDecodes, TakesThatDoNotGoOnFromTheLastDecodeAreDecodedWhole) {
  struct Case {
    const char* name;
    QVector<float> first;
    QVector<float> second;
    bool beginTake;
  };
  const Case cases[] = {
      {"another take's audio", anotherTake(3.3), take(4.6), false},
      {"a new take of the same audio", take(3.3), take(4.6), true},
      {"nothing settled in what was decoded", take(1.6), take(4.6), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    decoder->calls.clear();
    awaitTask(recognizer.transcribePreview(c.first));
    if (c.beginTake) awaitTask(recognizer.beginTake());
    EXPECT_EQ(awaitTask(recognizer.transcribe(c.second, std::nullopt)),
              QStringLiteral("please call me tomorrow morning about the meeting"));
    ASSERT_EQ(decoder->calls.size(), 2u);
    EXPECT_EQ(decoder->calls[1].from, 0.0);
    EXPECT_NEAR(decoder->calls[1].seconds, 4.6, 1e-9);
    awaitTask(recognizer.beginTake());
  }
}

TEST_F(ParakeetDictationDecodes, ATailThatAgreesWithNoSettledWordGivesWayToTheWholeTake) {
  awaitTask(recognizer.transcribePreview(take(3.3)));
  decoder->mishearTails = true;
  EXPECT_EQ(awaitTask(recognizer.transcribe(take(4.6), std::nullopt)),
            QStringLiteral("please call me tomorrow morning about the meeting"));
  ASSERT_EQ(decoder->calls.size(), 3u);
  EXPECT_GT(decoder->calls[1].from, 0.0);
  EXPECT_EQ(decoder->calls[2].from, 0.0);
  EXPECT_NEAR(decoder->calls[2].seconds, 4.6, 1e-9);
}

}  // namespace
}  // namespace brevio
