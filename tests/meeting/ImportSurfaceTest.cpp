// The import surface's shared state and the views that draw it, offscreen,
// with saved pictures of the writing page and the waveform.
#include "meeting/import/ImportDropModel.h"
#include "meeting/import/ImportWaveform.h"
#include "meeting/import/ImportWritingPage.h"

#include "platform/core/Clock.h"
#include "speech/whisper/SpeechTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLayout>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

// The outline the import queue hands over with a running import.
WaveformPeaks::Result outline(const QVector<float>& samples) {
  return WaveformPeaks::ofSamples(std::span<const float>(samples.constData(), size_t(samples.size())),
                                  ImportDropModel::kBars, 16000);
}

// Saves a view's picture in the build folder, and where the team looks at
// them when that folder exists.
void savePicture(QWidget& view, const QString& name) {
  view.show();
  QCoreApplication::processEvents();
  if (view.layout()) view.layout()->activate();
  const QPixmap picture = view.grab();
  ASSERT_FALSE(picture.isNull());
  const QString folder = test::makeTempFolder(QStringLiteral("pictures"));
  ASSERT_TRUE(picture.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
  const QString team = QStringLiteral("/work/screens/e2e");
  if (QDir(team).exists()) picture.save(QDir(team).filePath(name + QStringLiteral(".png")));
}

QList<QUrl> urls(const QStringList& names) {
  QList<QUrl> out;
  for (const QString& name : names) out << QUrl::fromLocalFile(QStringLiteral("/nowhere/") + name);
  return out;
}

class DropModel : public testing::Test {
 public:
  ScopedVirtualClock clock;
  ImportDropModel model;
};

TEST_F(DropModel, OneFileLandsFromWhereTheCardStood) {
  model.dragEntered(urls({QStringLiteral("Standup.m4a")}), QPointF(100, 200));
  ASSERT_TRUE(model.hover());
  EXPECT_EQ(model.hover()->count, 1);
  EXPECT_EQ(model.hover()->name, QStringLiteral("Standup.m4a"));
  model.land(false);
  EXPECT_FALSE(model.hover());
  EXPECT_EQ(model.blinks(), 1);
  ASSERT_TRUE(model.landing());
  EXPECT_EQ(model.landing()->name, QStringLiteral("Standup.m4a"));
  EXPECT_EQ(model.landing()->from, QRectF(118, 228, 300, 72)) << "the unmeasured card's place";
  EXPECT_EQ(model.landingProgress(), 0.0);

  // With no row test installed the landing ends after its flight.
  test::advance(clock.clock, 400ms);
  EXPECT_NEAR(*model.landingProgress(), 0.4 / 0.85, 0.01);
  test::advance(clock.clock, 500ms);
  QTest::qWait(5);
  EXPECT_FALSE(model.landing());
}

TEST_F(DropModel, ALandingWaitsForItsRowAtMostOneHundredAndFiftyPolls) {
  model.setHasRow([](const QString&) { return false; });
  model.setCardFrame(QRectF(10, 20, 300, 80));
  model.dragEntered(urls({QStringLiteral("a.wav")}), QPointF(5, 5));
  model.setCardFrame(QRectF(10, 20, 300, 80));
  model.land(false);
  EXPECT_EQ(model.landing()->from, QRectF(10, 20, 300, 80));
  test::advance(clock.clock, 15s);
  EXPECT_TRUE(model.landing());
  test::advance(clock.clock, 1s, 100ms);
  QTest::qWait(5);
  EXPECT_FALSE(model.landing());
}

// A short recording's import is over before its row would show: the
// landing that waits for the row ends with it, so nothing reads
// "Importing…" once the done row has gone.
TEST_F(DropModel, ALandingWaitingForItsRowEndsWhenItsImportIsDone) {
  model.setHasRow([](const QString&) { return false; });
  model.dragEntered(urls({QStringLiteral("Yes.wav")}), QPointF(5, 5));
  model.land(false);
  model.start(QStringLiteral("Yes.wav"), outline(QVector<float>(19200, 0.f)));
  test::advance(clock.clock, 2s);
  ASSERT_TRUE(model.landing());
  model.complete(QStringLiteral("Yes.wav"), QStringLiteral("Yes"), QStringLiteral("Someone said yes."), std::nullopt);
  EXPECT_FALSE(model.landing());
  ASSERT_TRUE(model.done());
  test::advance(clock.clock, 1s);
  QTest::qWait(5);
  EXPECT_FALSE(model.done());
  EXPECT_FALSE(model.landing());
}

TEST_F(DropModel, SeveralFilesOrReduceMotionFlyNothing) {
  model.dragEntered(urls({QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav")}), QPointF(1, 1));
  EXPECT_EQ(model.hover()->count, 3);
  model.land(false);
  ASSERT_TRUE(model.landing());
  EXPECT_FALSE(model.landing()->name);
  model.dragEntered(urls({QStringLiteral("a.wav")}), QPointF(1, 1));
  model.land(true);
  EXPECT_EQ(model.blinks(), 2);
  EXPECT_FALSE(model.hover());
  EXPECT_FALSE(model.landing()->name) << "the reduced-motion drop set no landing of its own";
}

TEST_F(DropModel, AnImportRunsThroughItsPhases) {
  const QVector<float> silence(16000, 0.f);
  model.setPageShown(true);
  model.start(QStringLiteral("talk.mp3"), outline(silence));
  EXPECT_EQ(model.running(), QStringLiteral("talk.mp3"));
  const WaveformPeaks::Result peaks = model.waves().value(QStringLiteral("talk.mp3"));
  EXPECT_EQ(peaks.peaks, QVector<double>(56, 0.12));
  EXPECT_EQ(peaks.seconds, 1.0);
  model.setSummarizing(true);
  model.setNoteDraft(QStringLiteral("# T\n## Summary\n- done"));
  model.complete(QStringLiteral("talk.mp3"), QStringLiteral("Talk"), QStringLiteral("It went well."), std::nullopt);
  EXPECT_FALSE(model.running());
  ASSERT_TRUE(model.done());
  EXPECT_TRUE(model.summarizing()) << "kept until the next import";
  test::advance(clock.clock, 1s);
  QTest::qWait(5);
  EXPECT_FALSE(model.done());
  model.reset();
  EXPECT_FALSE(model.pageShown());
  EXPECT_FALSE(model.summarizing());
  EXPECT_FALSE(model.noteDraft());
}

TEST_F(DropModel, GazeFollowsTheDragWithinItsBounds) {
  EXPECT_FALSE(model.gaze(QRectF(0, 0, 10, 10)));
  model.dragEntered(urls({QStringLiteral("a.wav")}), QPointF(805, 605));
  EXPECT_FALSE(model.gaze(QRectF(0, 0, 0, 10)));
  EXPECT_EQ(*model.gaze(QRectF(0, 0, 10, 10)), QSizeF(2.4, 1.5));
  EXPECT_EQ(*model.gaze(QRectF(800, 600, 10, 10)), QSizeF(0, 0));
}

TEST(ImportWritingPageText, SummaryComesFromTheFirstSectionWithContent) {
  struct Case {
    const char* name;
    std::optional<QString> note;
    std::optional<QString> summary;
  };
  const std::vector<Case> cases = {
      {"bullets and bold", QStringLiteral("# Title\n\n## Summary\n- **Decision:** ship friday\n* tell the team\n## Next\n- other"),
       QStringLiteral("Decision: ship friday\ntell the team")},
      {"empty first section", QStringLiteral("## One\n## Two\n- only line"), QStringLiteral("only line")},
      {"no section", QStringLiteral("just text\n- bullet"), std::nullopt},
      {"only headings", QStringLiteral("## One\n### deeper\n\n"), std::nullopt},
      {"bullet alone, number kept, hyphens both sides",
       QStringLiteral("## S\n\u2022  \n1. first\n- middle -"), QStringLiteral("1. first\nmiddle")},
      {"absent", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImportWritingPage::summaryLines(c.note), c.summary);
  }
}

TEST(ImportWritingPageText, DurationsAndStatus) {
  EXPECT_EQ(importDurationLabel(4.4), QStringLiteral("4 s"));
  EXPECT_EQ(importDurationLabel(89.4), QStringLiteral("89 s"));
  EXPECT_EQ(importDurationLabel(89.6), QStringLiteral("90 s"));
  EXPECT_EQ(importDurationLabel(90), QStringLiteral("2 min"));
  EXPECT_EQ(importDurationLabel(150), QStringLiteral("3 min"));
  EXPECT_EQ(importDurationLabel(3600), QStringLiteral("60 min"));

  ScopedVirtualClock clock;
  ImportDropModel model;
  EXPECT_EQ(ImportWritingPage::statusLine(model), QStringLiteral("Imported just now \u00B7 Transcribing on this computer\u2026"));
  model.start(QStringLiteral("talk.mp3"), outline(QVector<float>(16000 * 180, 0.1f)));
  model.setSummarizing(true);
  EXPECT_EQ(ImportWritingPage::statusLine(model),
            QStringLiteral("Imported just now \u00B7 3 min \u00B7 Writing the note\u2026"));
}

TEST(ImportViews, TheWritingPageFillsInAsResultsArrive) {
  ScopedVirtualClock clock;
  ImportDropModel model;
  QVector<float> speech(16000 * 95);
  for (qsizetype i = 0; i < speech.size(); ++i) speech[i] = float((0.05 + 0.3 * std::abs(std::sin(double(i) / 37000.0))) * std::sin(double(i) * 0.02));
  model.start(QStringLiteral("Weekly sync.m4a"), outline(speech));
  ImportWritingPage page(QStringLiteral("Weekly sync"), model);
  page.resize(720, 520);
  savePicture(page, QStringLiteral("import-writing-page-transcribing"));
  model.setTranscriptPreview(QStringLiteral("You: Good morning, everyone. Let's go through the launch.\nSpeaker 1: The "
                                            "supplier is late, so the launch moves to May."));
  model.setSummarizing(true);
  model.setNoteDraft(QStringLiteral("# Weekly sync\n\n## Summary\n- The launch moves to May.\n- **Owner:** Ana tells "
                                    "the customers.\n"));
  savePicture(page, QStringLiteral("import-writing-page-writing"));

  ImportWaveform wave;
  wave.setPeaks(model.waves().value(QStringLiteral("Weekly sync.m4a")).peaks);
  wave.setProgress(0.5);
  wave.resize(300, 18);
  savePicture(wave, QStringLiteral("import-waveform-half"));
}

TEST(ImportViews, WaveformBars) {
  EXPECT_NEAR(ImportWaveform::barWidth(56, 200), (200.0 - 110.0) / 56.0, 1e-9);
  EXPECT_EQ(ImportWaveform::barWidth(500, 200), 1.0);
  EXPECT_TRUE(ImportWaveform::isProcessed(27, 56, 0.5));
  EXPECT_FALSE(ImportWaveform::isProcessed(28, 56, 0.5));
  EXPECT_FALSE(ImportWaveform::isProcessed(0, 56, std::nan("")));
  EXPECT_TRUE(ImportWaveform::isProcessed(55, 56, 1.0));
}

}  // namespace
}  // namespace brevio
