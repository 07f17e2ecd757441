#include "panel/LiveTranscriptTab.h"
#include "panel/RecordingBody.h"
#include "panel/RecordingTabsView.h"

#include "platform/core/Analytics.h"
#include "platform/core/Clock.h"
#include "ui/ButtonStyles.h"
#include "ui/ErrorBanner.h"
#include "ui/SegmentToggle.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

void shoot(QWidget& widget, const QString& name) {
  QCoreApplication::processEvents();
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
  QDir().mkpath(folder);
  // Drawn over a light card, as the panel's backdrop lies behind it.
  widget.setAttribute(Qt::WA_TranslucentBackground);
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(QColor(246, 246, 248));
  QPainter painter(&image);
  painter.drawPixmap(0, 0, widget.grab());
  painter.end();
  EXPECT_TRUE(image.save(folder + QStringLiteral("/body-") + name + QStringLiteral(".png")));
}

TEST(RecordingTabsView, ChoosingATabRecordsOneUsageEventAndKeepsItInTheModel) {
  ScopedVirtualClock clock;
  BrevioModel model;
  RecordingTabsView tabs(model, false);
  tabs.resize(480, 360);
  tabs.show();
  int writes = 0;
  QObject::connect(&model, &BrevioModel::didChange, [&](BrevioModel::Property p) {
    if (p == BrevioModel::Property::recordingTab) ++writes;
  });
  tabs.chooseTab(0);  // already selected
  EXPECT_EQ(writes, 0);
  tabs.chooseTab(2);
  EXPECT_EQ(model.recordingTab(), 2);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(tabs.header()->selection(), 2);
  model.setRecordingTab(7);  // out of range shows the transcript
  EXPECT_NE(tabs.transcript(), nullptr);
}

TEST(RecordingTabsView, TheMicOnlyNoticeShowsWhileCaptureFailedAndOpensSettings) {
  ScopedVirtualClock clock;
  BrevioModel model;
  int fixes = 0;
  model.setOnFixSystemAudio([&] { ++fixes; });
  RecordingTabsView tabs(model, false);
  tabs.resize(480, 360);
  tabs.show();
  EXPECT_EQ(tabs.notice(), nullptr);
  model.setCapturingSystemAudio(false);
  model.setSystemAudioResolved(true);
  ASSERT_NE(tabs.notice(), nullptr);
  EXPECT_EQ(tabs.notice()->messageLabel()->text(),
            QStringLiteral("Only your mic is being recorded, not the others in the call."));
  EXPECT_EQ(tabs.notice()->dismissButton(), nullptr);
  model.setTranscriptConfirmed(QStringLiteral("Hello everyone. Let's begin."));
  shoot(tabs, QStringLiteral("mic-only"));
  QTest::mouseClick(tabs.notice()->actionButton(), Qt::LeftButton);
  EXPECT_EQ(fixes, 1);
  model.setCapturingSystemAudio(true);
  EXPECT_EQ(tabs.notice(), nullptr);
}

TEST(RecordingTabsView, DroppedPicturesGoToTheModelAndOpenTheNotes) {
  ScopedVirtualClock clock;
  BrevioModel model;
  QList<QImage> added;
  model.setOnAddImage([&](QImage image) { added.append(image); });
  RecordingTabsView tabs(model, false);
  QImage picture(8, 8, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  EXPECT_FALSE(tabs.dropImages({}, 0));
  EXPECT_EQ(model.recordingTab(), 0);
  EXPECT_TRUE(tabs.dropImages({picture, QImage(), picture}, 3));
  EXPECT_EQ(added.size(), 2);  // the one that did not load is skipped
  EXPECT_EQ(model.recordingTab(), 1);
}

TEST(RecordingBody, TheConsentHintGoesAtTwentySecondsOrWithTheSecondLine) {
  ScopedVirtualClock clock;
  BrevioModel model;
  model.setMode(BrevioModel::Mode::Recording);
  model.setRecordingStart(clock->now());
  {
    RecordingBody body(model, false);
    body.resize(480, 420);
    body.show();
    EXPECT_TRUE(body.showsConsentHint());
    EXPECT_EQ(body.consentHint()->text(), QStringLiteral("Make sure everyone agrees to being recorded."));
    shoot(body, QStringLiteral("consent"));
    clock->advance(19s);
    EXPECT_TRUE(body.showsConsentHint());
    clock->advance(1s);
    EXPECT_FALSE(body.showsConsentHint());
    EXPECT_TRUE(model.consentHintDismissedForCurrentRecording());
  }
  // The next recording shows it again; two lines dismiss it at once.
  model.setRecordingStart(clock->now());
  RecordingBody body(model, false);
  body.show();
  EXPECT_TRUE(body.showsConsentHint());
  model.setTranscriptVolatile(QStringLiteral("a tail alone"));
  EXPECT_TRUE(body.showsConsentHint());
  model.setTranscriptConfirmed(QStringLiteral("First line.\nSecond line."));
  EXPECT_FALSE(body.showsConsentHint());

  // Reopened after the time is used up: not shown, and dismissed at once.
  model.setConsentHintDismissedFor(std::nullopt);
  model.setTranscriptConfirmed({});
  clock->advance(30s);
  RecordingBody late(model, false);
  EXPECT_FALSE(late.showsConsentHint());
  EXPECT_TRUE(model.consentHintDismissedForCurrentRecording());
}

}  // namespace
}  // namespace brevio
