#include "screen/ScreenContextProcessor.h"

#include "platform/media/HeicImage.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <atomic>

namespace brevio {
namespace {

const QDateTime kAt(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

QImage screen(const QColor& color) {
  QImage image(640, 400, QImage::Format_RGB32);
  image.fill(color);
  QPainter(&image).fillRect(40, 40, 200, 60, Qt::black);
  return image;
}

ScreenShot shot(const QImage& image, double elapsed, quint32 identity = 1) {
  return {image, elapsed, kAt.addSecs(qint64(elapsed)), QStringLiteral("Screen"), ScreenSourceKind::screen, identity};
}

struct ProcessorRun {
  QTemporaryDir root;
  std::shared_ptr<ScreenContextGeneration> gate = std::make_shared<ScreenContextGeneration>();
  std::shared_ptr<ScreenContextStore> store;
  std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
  QString text = QStringLiteral("Quarterly budget review\nRevenue grew");
  bool deadlinePassed = false;
  bool open = true;

  std::unique_ptr<ScreenContextProcessor> processor(const QString& session = QStringLiteral("meeting")) {
    store = ScreenContextStore::open(session, std::nullopt, root.path());
    ScreenContextProcessor::Setup setup;
    setup.generation = gate->value();
    setup.gate = gate;
    setup.store = store;
    const QString said = text;
    const bool late = deadlinePassed;
    const auto count = reads;
    setup.read = [said, late, count](const QImage&, Milliseconds) {
      ++*count;
      ScreenTextRecognizer::Result result;
      if (late) result.deadlinePassed = true;
      else result.text = said;
      return result;
    };
    setup.holdsSecret = [](const QString& seen) { return seen.contains(QStringLiteral("sk-live-")); };
    setup.isOpen = [this] { return open; };
    return std::make_unique<ScreenContextProcessor>(std::move(setup));
  }
};

ScreenFrameOutcome process(ScreenContextProcessor& processor, const ScreenShot& shot) {
  return QCoro::waitFor(processor.process(shot)).first;
}

TEST(ScreenContextProcessor, ASettledNewScreenIsReadAndKeptAsHeicWithItsText) {
  ProcessorRun run;
  auto processor = run.processor();
  EXPECT_EQ(process(*processor, shot(screen(Qt::white), 1)), ScreenFrameOutcome::skipped) << "baseline";
  const auto [outcome, id] = QCoro::waitFor(processor->process(shot(screen(Qt::white), 12.34)));
  ASSERT_EQ(outcome, ScreenFrameOutcome::kept);
  EXPECT_EQ(id, QStringLiteral("f0001-000123"));
  const QList<ScreenFrame> frames = run.store->frames();
  ASSERT_EQ(frames.size(), 1);
  EXPECT_EQ(frames[0].ocr, run.text);
  EXPECT_EQ(frames[0].description, QStringLiteral("Quarterly budget review \u00B7 Revenue grew"));
  EXPECT_EQ(frames[0].describedBy, QStringLiteral("ocr"));
  QFile image(run.store->directory() + QStringLiteral("/f0001-000123.heic"));
  ASSERT_TRUE(image.open(QIODevice::ReadOnly));
  const QImage decoded = decodeHeic(image.readAll());
  EXPECT_EQ(decoded.size(), QSize(640, 400));
  EXPECT_EQ(process(*processor, shot(screen(Qt::white), 20)), ScreenFrameOutcome::skipped) << "unchanged";
  EXPECT_EQ(*run.reads, 1);
}

TEST(ScreenContextProcessor, TextWithACredentialIsNeverStored) {
  ProcessorRun run;
  run.text = QStringLiteral("export KEY=sk-live-abcdef");
  auto processor = run.processor();
  process(*processor, shot(screen(Qt::white), 1));
  EXPECT_EQ(process(*processor, shot(screen(Qt::white), 6)), ScreenFrameOutcome::droppedSecret);
  EXPECT_TRUE(run.store->frames().isEmpty());
  EXPECT_FALSE(QFile::exists(run.store->directory()));
  EXPECT_EQ(processor->stats().droppedSecret, 1);
}

TEST(ScreenContextProcessor, AReadPastItsDeadlineDropsTheFrame) {
  ProcessorRun run;
  run.deadlinePassed = true;
  auto processor = run.processor();
  process(*processor, shot(screen(Qt::white), 1));
  EXPECT_EQ(process(*processor, shot(screen(Qt::white), 6)), ScreenFrameOutcome::failed);
  EXPECT_TRUE(run.store->frames().isEmpty());
}

TEST(ScreenContextProcessor, AMovedOnSessionKeepsNothing) {
  ProcessorRun run;
  auto processor = run.processor();
  process(*processor, shot(screen(Qt::white), 1));
  run.open = false;
  EXPECT_EQ(process(*processor, shot(screen(Qt::white), 6)), ScreenFrameOutcome::late);
  run.gate->raise();
  EXPECT_EQ(process(*processor, shot(screen(Qt::gray), 11)), ScreenFrameOutcome::late);
  EXPECT_TRUE(run.store->frames().isEmpty());
}

TEST(ScreenContextProcessor, AReopenedSessionNumbersAfterItsFrames) {
  ProcessorRun run;
  {
    auto first = run.processor(QStringLiteral("again"));
    process(*first, shot(screen(Qt::white), 1));
    ASSERT_EQ(process(*first, shot(screen(Qt::white), 6)), ScreenFrameOutcome::kept);
  }
  auto second = run.processor(QStringLiteral("again"));
  process(*second, shot(screen(Qt::white), 30));
  const auto [outcome, id] = QCoro::waitFor(second->process(shot(screen(Qt::white), 35)));
  ASSERT_EQ(outcome, ScreenFrameOutcome::kept);
  EXPECT_EQ(id, QStringLiteral("f0002-000350"));
  EXPECT_EQ(run.store->frames().size(), 2);
}

TEST(ScreenFrameText, SnippetAndIds) {
  EXPECT_EQ(ocrSnippet(QStringLiteral("\t one \n\n two\u00A0\nthree\nfour")),
            QStringLiteral("one \u00B7 two \u00B7 three"));
  EXPECT_EQ(ocrSnippet(QString(300, u'a')).size(), 240);
  EXPECT_EQ(ocrSnippet(QString()), QString());
  EXPECT_EQ(screenFrameId(3, 123.4), QStringLiteral("f0003-001234"));
  EXPECT_EQ(screenFrameId(12, 123456.7), QStringLiteral("f0012-1234567"));
}

}  // namespace
}  // namespace brevio
