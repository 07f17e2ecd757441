#include "speech/whisper/FinalPassWindows.h"

#include "support/AwaitTask.h"

#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

namespace brevio {
namespace {

constexpr qsizetype kRate = 16000;

// Speech at 0.3 everywhere except one quiet tenth of a second at `quietAt`.
QVector<float> speechWithPauseAt(qsizetype samples, qsizetype quietAt) {
  QVector<float> out(samples, 0.3f);
  for (qsizetype i = quietAt; i < quietAt + kRate / 10 && i < samples; ++i) out[i] = 0.0f;
  return out;
}

TEST(FinalPassWindows, ATrackOfUpToAWindowAndAMinuteIsOneWindow) {
  EXPECT_TRUE(finalPassWindows(*emptyTrack()).isEmpty());
  const qsizetype longest = kFinalPassWindowSamples + 60 * kRate;
  EXPECT_EQ(finalPassWindows(*trackInMemory(QVector<float>(longest, 0.3f))), (QVector<SampleRange>{{0, longest}}));
}

TEST(FinalPassWindows, LongTracksAreCutInTheirPausesAndCoveredWithoutGapOrOverlap) {
  const qsizetype window = 60 * kRate;
  // A pause 4 s before the first nominal end; elsewhere speech throughout.
  const qsizetype pause = window - 4 * kRate;
  const QVector<float> samples = speechWithPauseAt(5 * window + 12345, pause);
  const QVector<SampleRange> windows = finalPassWindows(*trackInMemory(samples), window);
  ASSERT_GE(windows.size(), 4);
  EXPECT_EQ(windows.front().first, 0);
  EXPECT_EQ(windows.front().second, pause + kRate / 20) << "cut in the middle of the pause";
  for (qsizetype i = 1; i < windows.size(); ++i) {
    EXPECT_EQ(windows[i].first, windows[i - 1].second);
    EXPECT_LE(windows[i].second - windows[i].first, window + 60 * kRate);
  }
  EXPECT_EQ(windows.back().second, samples.size());
}

// A track in memory that notes which threads read it.
class WatchedTrack final : public TrackSource {
 public:
  explicit WatchedTrack(QVector<float> samples) : m_samples(trackInMemory(std::move(samples))) {}
  qint64 size() const override { return m_samples->size(); }
  QVector<float> read(qint64 from, qint64 to) const override {
    std::scoped_lock lock(m_lock);
    m_readers.insert(QThread::currentThread());
    return m_samples->read(from, to);
  }
  QSet<QThread*> readers() const {
    std::scoped_lock lock(m_lock);
    return m_readers;
  }

 private:
  TrackHandle m_samples;
  mutable std::mutex m_lock;
  mutable QSet<QThread*> m_readers;
};

TEST(FinalPassWindows, WindowsAreReadOffTheCallersThreadAndTranscribedInOrder) {
  // Three windows' worth, so that cuts are searched for too.
  const qsizetype length = 2 * kFinalPassWindowSamples + 2 * 60 * kRate;
  const auto track = std::make_shared<WatchedTrack>(QVector<float>(length, 0.3f));
  QVector<qsizetype> lengths;
  const WindowTranscriber transcribe = [&lengths](QVector<float> samples) -> QCoro::Task<QVector<TranscriptionResult>> {
    lengths << samples.size();
    co_return QVector<TranscriptionResult>{};
  };
  test::awaitTask(transcribeInWindows(track, transcribe));
  ASSERT_EQ(lengths.size(), 3);
  EXPECT_EQ(lengths[0] + lengths[1] + lengths[2], length);
  EXPECT_FALSE(track->readers().isEmpty());
  EXPECT_FALSE(track->readers().contains(QThread::currentThread()))
      << "minutes of audio read from disk on the interface's thread hold up every window";
}

TEST(FinalPassWindows, ResultsMoveOntoTheRecordingsTimeline) {
  RecognizedSegment segment;
  segment.start = 1;
  segment.end = 2;
  segment.words = {{QStringLiteral(" hi"), 1.0, 1.5, 0.9f}};
  QVector<TranscriptionResult> results{{QStringLiteral(" hi"), {segment}, QStringLiteral("en"), {}, 3.0f}};
  shiftResults(results, 300);
  EXPECT_EQ(results[0].segments[0].start, 301);
  EXPECT_EQ(results[0].segments[0].end, 302);
  EXPECT_EQ(results[0].segments[0].words[0].start, 301);
  EXPECT_EQ(results[0].segments[0].words[0].end, 301.5);
  EXPECT_EQ(results[0].seekTime, 303.0f);
}

}  // namespace
}  // namespace brevio
