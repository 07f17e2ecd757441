#include "panel/CallPill.h"
#include "panel/CompactPill.h"
#include "panel/FloatingPillView.h"
#include "panel/MeetingReminder.h"
#include "panel/PillControls.h"

#include "platform/core/Clock.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

// The two ends around a black notch, as the notch pill draws them.
class PillHost : public QWidget {
 public:
  PillHost(BrevioModel& model, CompactTrailing::Actions actions, bool onDark = true) : m_onDark(onDark) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(0);
    leading = new CompactLeading(model, onDark, 8, 10, {}, this);
    trailing = new CompactTrailing(model, onDark, 8, 12, 8, std::move(actions), this);
    row->addWidget(leading, 0, Qt::AlignVCenter);
    row->addSpacing(180);  // the notch
    row->addWidget(trailing, 0, Qt::AlignVCenter);
    if (!onDark) Theme::setAppearanceName(this, QStringLiteral("light"));
  }

  // Lays the ends out again and saves the picture under the build folder.
  void shoot(const QString& name) {
    adjustSize();
    resize(std::max(640, sizeHint().width()), 40);
    show();
    QCoreApplication::processEvents();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
    QDir().mkpath(folder);
    EXPECT_TRUE(grab().save(folder + QStringLiteral("/pill-") + name + QStringLiteral(".png")));
  }

  CompactLeading* leading;
  CompactTrailing* trailing;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), m_onDark ? QColor(90, 96, 110) : QColor(236, 236, 240));
    painter.setBrush(m_onDark ? QColor(Qt::black) : QColor(250, 250, 252));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 16, 16);
  }

 private:
  bool m_onDark;
};

MeetingInfo meetingAt(const QDateTime& start, std::optional<QUrl> link = std::nullopt,
                      const QString& title = QStringLiteral("Design review")) {
  return MeetingInfo{title, start, start.addSecs(1800), std::move(link), {}, QStringLiteral("ev1")};
}

template <typename T>
T* findIn(QWidget* root) {
  return root->findChild<T*>();
}

QAbstractButton* buttonNamed(QWidget* root, const QString& name) {
  for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
    if (button->accessibleName() == name && button->isVisible()) return button;
  return nullptr;
}

TEST(CompactPill, StatesFollowTheirPrecedence) {
  ScopedVirtualClock clock;
  BrevioModel model;
  EXPECT_EQ(compactPillState(model), CompactPillState::idle);
  model.setUpcomingMeeting(meetingAt(clock->now().addSecs(300)));
  EXPECT_EQ(compactPillState(model), CompactPillState::meetingReminder);
  model.setCallActive(true);
  EXPECT_EQ(compactPillState(model), CompactPillState::call);
  model.setGeneratingNote(true);
  EXPECT_EQ(compactPillState(model), CompactPillState::noteWork);
  model.setMode(BrevioModel::Mode::Recording);
  EXPECT_EQ(compactPillState(model), CompactPillState::recording);
}

TEST(CompactPill, IdleEndsAreOnePointStrips) {
  ScopedVirtualClock clock;
  BrevioModel model;
  PillHost host(model, {});
  host.shoot(QStringLiteral("idle"));
  EXPECT_EQ(host.leading->content()->width(), 1);
  EXPECT_EQ(host.trailing->content()->width(), 1);
}

TEST(CompactPill, ACallOffersRecordAndDismissAndNamesTheMeetingFirst) {
  ScopedVirtualClock clock;
  BrevioModel model;
  int recorded = 0, dismissed = 0, joined = 0;
  PillHost host(model, {[&] { ++recorded; }, [&](QUrl) { ++joined; }, [&] { ++dismissed; }, {}});
  model.setCallActive(true);
  model.setCallAppName(QStringLiteral("Meet"));
  auto* call = findIn<CallPillLeading>(host.leading);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->name(), QStringLiteral("Meet"));
  // An upcoming meeting names the call, and its link is never offered in a call.
  model.setUpcomingMeeting(meetingAt(clock->now().addSecs(60), QUrl(QStringLiteral("https://meet.example/abc"))));
  call = findIn<CallPillLeading>(host.leading);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->name(), QStringLiteral("Design review"));
  host.shoot(QStringLiteral("call"));
  ASSERT_NE(buttonNamed(host.trailing, QStringLiteral("Record")), nullptr);
  EXPECT_EQ(buttonNamed(host.trailing, QStringLiteral("Join & Record")), nullptr);
  QTest::mouseClick(buttonNamed(host.trailing, QStringLiteral("Record")), Qt::LeftButton);
  QTest::mouseClick(buttonNamed(host.trailing, QStringLiteral("Dismiss")), Qt::LeftButton);
  EXPECT_EQ(recorded, 1);
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(joined, 0);

  model.setUpcomingMeeting(std::nullopt);
  model.setCallAppName(std::nullopt);
  EXPECT_EQ(findIn<CallPillLeading>(host.leading)->name(), QStringLiteral("Call"));
}

TEST(CompactPill, AReminderCountsDownAndJoinsBeforeRecording) {
  ScopedVirtualClock clock;
  BrevioModel model;
  std::optional<QUrl> joined;
  int mirrored = 0;
  PillHost host(model, {[] {}, [&](QUrl url) { joined = url; }, [] {}, [&] { ++mirrored; }});
  const QUrl link(QStringLiteral("https://meet.example/xyz"));
  model.setUpcomingMeeting(meetingAt(clock->now().addSecs(12 * 60 + 5), link));
  auto* countdown = findIn<MeetingCountdown>(host.leading);
  ASSERT_NE(countdown, nullptr);
  EXPECT_EQ(countdown->countdownText(), QStringLiteral("in 12 min"));
  host.shoot(QStringLiteral("reminder"));
  QAbstractButton* record = buttonNamed(host.trailing, QStringLiteral("Join & Record"));
  ASSERT_NE(record, nullptr);
  QTest::mouseClick(record, Qt::LeftButton);
  EXPECT_EQ(joined, link);
  QTest::mouseClick(buttonNamed(host.trailing, QStringLiteral("Mirror")), Qt::LeftButton);
  EXPECT_EQ(mirrored, 1);

  // Without a mirror action the row has only record and dismiss.
  BrevioModel plain;
  PillHost bare(plain, {[] {}, [](QUrl) {}, [] {}, {}});
  plain.setUpcomingMeeting(meetingAt(clock->now().addSecs(30)));
  EXPECT_EQ(buttonNamed(bare.trailing, QStringLiteral("Mirror")), nullptr);
  bare.show();
  EXPECT_NE(buttonNamed(bare.trailing, QStringLiteral("Record")), nullptr);
}

TEST(CompactPill, RecordingShowsTheDotAndTheTimeThenTheNoteWork) {
  ScopedVirtualClock clock;
  BrevioModel model;
  PillHost host(model, {});
  model.setCallActive(true);
  model.setUpcomingMeeting(meetingAt(clock->now().addSecs(60)));
  model.setRecordingStart(clock->now());
  model.setMode(BrevioModel::Mode::Recording);
  model.setVoiceFrames({{0, 0.2f, std::nullopt, 0}, {0.1, 0.6f, std::nullopt, 0}, {0.2, 0.9f, std::nullopt, 0},
                        {0.3, 0.4f, std::nullopt, 0}, {0.4, 0.7f, std::nullopt, 0}});
  auto* dot = findIn<RecordingDot>(host.trailing);
  ASSERT_NE(dot, nullptr);
  clock->advance(65s);
  EXPECT_EQ(dot->timeText(), QStringLiteral("1:05"));
  EXPECT_EQ(dot->dotColor(), Theme::systemRed());
  EXPECT_EQ(dot->accessibleName(), QStringLiteral("Recording"));
  host.shoot(QStringLiteral("recording"));

  model.setPaused(true);
  EXPECT_EQ(dot->dotColor(), Theme::systemOrange());
  EXPECT_EQ(dot->accessibleName(), QStringLiteral("Recording paused"));
  host.shoot(QStringLiteral("paused"));

  model.setRecordingStart(std::nullopt);
  EXPECT_FALSE(dot->timeText());

  model.setMode(BrevioModel::Mode::Idle);
  model.setGeneratingNote(true);
  model.setProcessingStage(ProcessingStage::Diarizing);
  auto* stage = findIn<QLabel>(host.trailing);
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->text(), QStringLiteral("Telling speakers apart…"));
  host.shoot(QStringLiteral("note-work"));
  model.setProcessingStage(ProcessingStage::Summarizing);
  EXPECT_EQ(findIn<QLabel>(host.trailing)->text(), QStringLiteral("Writing note…"));
}

TEST(MeetingReminder, CountdownLabelsAndActions) {
  const QDateTime start(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
  const MeetingInfo meeting = meetingAt(start);
  struct Case {
    double secondsBefore;
    const char* text;
  };
  for (const Case& c : QList<Case>{{59.9, "in 59s"}, {60, "in 1 min"}, {119, "in 1 min"}, {7200, "in 120 min"},
                                   {0, "live"}, {-1800, "in 0s"}})
    EXPECT_EQ(countdownLabel(meeting, start.addMSecs(qint64(-c.secondsBefore * 1000))).toStdString(), c.text)
        << c.secondsBefore;

  EXPECT_EQ(ReminderRecordAction::forMeeting(meeting, start.addSecs(-60)), std::nullopt);
  EXPECT_EQ(ReminderRecordAction::forMeeting(meeting, start), ReminderRecordAction{});
  EXPECT_EQ(ReminderRecordAction::forMeeting(meeting, meeting.end), std::nullopt);
  const MeetingInfo linked = meetingAt(start, QUrl(QStringLiteral("https://meet.example/1")));
  EXPECT_TRUE(ReminderRecordAction::forMeeting(linked, start.addDays(-3))->isJoinAndRecord());
  EXPECT_GE(countdownSlotWidth(), 1);
}

TEST(PillControls, SelectedButtonsInvertTheirInkAndDismissBrightensOnHover) {
  PillButton plain(AppIcon::record, QStringLiteral("Record"), Theme::systemRed(), false, {});
  Theme::setAppearanceName(&plain, QStringLiteral("dark"));
  EXPECT_EQ(plain.currentLabel().tint, Theme::systemRed());
  EXPECT_EQ(plain.currentLabel().ink, Theme::primaryLabel(&plain));
  EXPECT_FALSE(plain.isChecked());
  PillButton selected(AppIcon::record, QStringLiteral("Record"), Theme::systemRed(), true, {});
  Theme::setAppearanceName(&selected, QStringLiteral("dark"));
  EXPECT_EQ(selected.currentLabel().ink, QColor(Qt::black));
  EXPECT_EQ(selected.currentLabel().tint, QColor(Qt::black));
  Theme::setAppearanceName(&selected, QStringLiteral("light"));
  EXPECT_EQ(selected.currentLabel().ink, QColor(Qt::white));
  EXPECT_TRUE(selected.isChecked());
  selected.resize(selected.sizeHint());
  selected.show();
  QTest::mouseClick(&selected, Qt::LeftButton);
  EXPECT_TRUE(selected.isChecked());  // a click never flips the selection

  PillLabel withTrailing{AppIcon::record, QStringLiteral("Menu"), Qt::red, Qt::black, AppIcon::caretDown};
  PillLabel without{AppIcon::record, QStringLiteral("Menu"), Qt::red, Qt::black, std::nullopt};
  EXPECT_NEAR(withTrailing.size().width() - without.size().width(), 16, 1e-9);

  int dismissed = 0;
  PillDismissButton dismiss(true, [&] { ++dismissed; });
  dismiss.resize(dismiss.sizeHint());
  dismiss.show();
  EXPECT_NEAR(dismiss.glyphColor().alphaF(), 0.5, 0.01);
  QTest::mouseMove(&dismiss, dismiss.rect().center());
  QEnterEvent enter(QPointF(11, 11), QPointF(11, 11), dismiss.mapToGlobal(QPointF(11, 11)));
  QApplication::sendEvent(&dismiss, &enter);
  EXPECT_NEAR(dismiss.glyphColor().alphaF(), 0.9, 0.01);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&dismiss, &leave);
  EXPECT_NEAR(dismiss.glyphColor().alphaF(), 0.5, 0.01);
  QTest::mouseClick(&dismiss, Qt::LeftButton);
  EXPECT_EQ(dismissed, 1);
}

TEST(CallAppIcon, LooksUpEachIdOnceAndFallsBackToTheGreenLight) {
  int lookups = 0;
  CallAppIcon::setFinderForTests([&](const QString& id) -> std::optional<QImage> {
    ++lookups;
    if (id != QStringLiteral("meet-app")) return std::nullopt;
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    return image;
  });
  EXPECT_FALSE(CallAppIcon::icon(std::nullopt));
  EXPECT_FALSE(CallAppIcon::icon(QString()));
  EXPECT_EQ(lookups, 0);
  EXPECT_TRUE(CallAppIcon::icon(QStringLiteral("meet-app")));
  EXPECT_FALSE(CallAppIcon::icon(QStringLiteral("unknown")));
  EXPECT_FALSE(CallAppIcon::icon(QStringLiteral("unknown")));
  EXPECT_TRUE(CallAppIcon::icon(QStringLiteral("meet-app")));
  EXPECT_EQ(lookups, 2);
  CallAppIcon dot(QStringLiteral("unknown"), 16);
  EXPECT_EQ(dot.sizeHint(), QSize(6, 6));
  CallAppIcon image(QStringLiteral("meet-app"), 16);
  EXPECT_EQ(image.sizeHint(), QSize(16, 16));
  CallAppIcon::setFinderForTests({});
  // Without the test finder an id is never read as a path.
  EXPECT_FALSE(CallAppIcon::findIcon(QStringLiteral("../../etc/passwd")));
}

TEST(CallPillLeading, LongNamesStayOnOneLineCutAtTheEnd) {
  CallPillLeading pill(QStringLiteral("A quarterly planning meeting with everybody from every team"), std::nullopt,
                       true, 10);
  pill.resize(pill.sizeHint());
  EXPECT_LE(pill.width(), 10 + 190 + 10);
  EXPECT_TRUE(pill.shownName().endsWith(QStringLiteral("…")));
}

// The recording starts before its first audio arrives: the pill first shows
// the dot alone, and must make room for the running time once it is known.
TEST(FloatingPill, MakesRoomForTheTimeOnceTheRecordingStartIsKnown) {
  ScopedVirtualClock clock;
  BrevioModel model;
  double reported = 0;
  QWidget host;
  FloatingPillView::Actions actions;
  actions.onPillWidth = [&](double width) { reported = width; };
  auto* pill = new FloatingPillView(model, std::move(actions), &host);
  host.resize(400, 40);
  pill->setGeometry(0, 4, 400, 32);
  host.show();
  model.setMode(BrevioModel::Mode::Recording);
  QCoreApplication::processEvents();
  auto* dot = findIn<RecordingDot>(pill->trailing());
  ASSERT_NE(dot, nullptr);
  const int dotOnly = dot->width();

  model.setRecordingStart(clock->now());
  clock->advance(7s);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  ASSERT_TRUE(dot->timeText());
  const double timeWidth = QFontMetricsF(Theme::systemFont(11, QFont::Medium)).horizontalAdvance(*dot->timeText());
  EXPECT_GE(dot->width(), dotOnly + timeWidth) << "the time is cut off";
  EXPECT_GE(dot->width(), dot->sizeHint().width());
  EXPECT_GE(pill->trailing()->width(), dot->sizeHint().width());
  EXPECT_DOUBLE_EQ(reported, pill->contentWidth());
  EXPECT_GE(reported, dotOnly + timeWidth + pill->leading()->width());
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
  QDir().mkpath(folder);
  EXPECT_TRUE(host.grab().save(folder + QStringLiteral("/pill-floating-recording.png")));
}

}  // namespace
}  // namespace brevio
