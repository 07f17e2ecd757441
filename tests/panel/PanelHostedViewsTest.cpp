// The views the panel surface hosts per place: the floating pill, the bin
// pill with its undo seconds, the open panel's frame, and the surface that
// places them and fits the window to what they report.

#include "PanelTestSupport.h"

#include "panel/BinPill.h"
#include "panel/ExpandedPanel.h"
#include "panel/FloatingPillView.h"
#include "ui/ButtonStyles.h"

#include <QDir>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

MeetingInfo standup() {
  MeetingInfo meeting;
  meeting.title = QStringLiteral("Standup");
  meeting.start = QDateTime::currentDateTimeUtc().addSecs(300);
  meeting.end = meeting.start.addSecs(900);
  return meeting;
}

void click(QWidget* widget, QPoint at) {
  QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

void saveShot(QWidget& widget, const QString& name) {
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
  QDir().mkpath(folder);
  EXPECT_TRUE(widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

struct PillFixture : testing::Test {
  ScopedVirtualClock clock;
  BrevioModel model;
  int expands = 0;
  QList<double> widths;
  FloatingPillView::Actions actions(bool mirror = true) {
    FloatingPillView::Actions a;
    a.onExpand = [this] { ++expands; };
    a.onRecord = [] {};
    a.onJoin = [](QUrl) {};
    a.onDismiss = [] {};
    if (mirror) a.onMirror = [] {};
    a.onPillWidth = [this](double width) { widths.append(width); };
    return a;
  }
};

TEST_F(PillFixture, IdlePillIsTwoClearEndsAndReportsTwentySixPoints) {
  FloatingPillView pill(model, actions());
  EXPECT_FALSE(pill.offersMeetingActions());
  EXPECT_EQ(pill.contentWidth(), 26);
  ASSERT_FALSE(widths.isEmpty());
  EXPECT_EQ(widths.last(), 26);
  EXPECT_EQ(pill.sizeHint().height(), 32);
}

TEST_F(PillFixture, ClicksExpandOnlyDuringARecordingOrItsNoteWork) {
  FloatingPillView pill(model, actions());
  pill.resize(pill.sizeHint());
  pill.show();
  click(&pill, pill.rect().center());
  EXPECT_EQ(expands, 0);  // idle: nothing to open

  model.setMode(BrevioModel::Mode::Recording);
  model.setRecordingStart(QDateTime::currentDateTimeUtc());
  QCoreApplication::processEvents();
  pill.resize(pill.sizeHint());
  ASSERT_TRUE(pill.clickCatcher()->isVisible());
  EXPECT_EQ(pill.clickCatcher()->geometry(), pill.rect());
  click(pill.clickCatcher(), pill.clickCatcher()->rect().center());
  EXPECT_EQ(expands, 1);
  EXPECT_GT(widths.last(), 26);  // the trace and the running time

  model.setMode(BrevioModel::Mode::Idle);
  model.setGeneratingNote(true);
  QCoreApplication::processEvents();
  EXPECT_FALSE(pill.clickCatcher()->isVisible());  // no window drag from the pill now
  click(&pill, QPoint(2, 16));
  EXPECT_EQ(expands, 2);
}

TEST_F(PillFixture, ReminderReachesTheEdgesAndNeedsNoMirrorRoomWithoutAMirror) {
  model.setUpcomingMeeting(standup());
  ASSERT_TRUE(FloatingPillView::showsReminder(model));
  FloatingPillView withMirror(model, actions(true));
  FloatingPillView without(model, actions(false));
  EXPECT_TRUE(withMirror.offersMeetingActions());
  EXPECT_LT(without.contentWidth(), withMirror.contentWidth());

  model.setCallActive(true);  // a call wins over the reminder
  EXPECT_FALSE(FloatingPillView::showsReminder(model));
  EXPECT_TRUE(withMirror.offersMeetingActions());
  model.setMode(BrevioModel::Mode::Recording);
  EXPECT_FALSE(FloatingPillView::showsReminder(model));
  EXPECT_FALSE(withMirror.offersMeetingActions());
}

TEST(UndoSeconds, CountsWholeSecondsUpAndFreezesWhenTheCountdownGoes) {
  const DiscardCountdown five{10000ms, 5000ms};
  struct Case {
    Milliseconds now;
    int figure;
  } cases[] = {{5000ms, 5}, {5999ms, 5}, {6000ms, 4}, {9001ms, 1}, {10000ms, 0}, {12000ms, 0}, {1000ms, 5}};
  for (const Case& c : cases) EXPECT_EQ(undoSecondsLeft(five, c.now), c.figure) << c.now.count();

  struct Cleared {
    Milliseconds at;
    int frozen;
  } cleared[] = {{9700ms, 1}, {6800ms, 4}, {10500ms, 1}};
  for (const Cleared& c : cleared) {
    UndoSeconds seconds;
    EXPECT_EQ(seconds.figure(c.at), std::nullopt);  // never had one: no figure
    seconds.follow(five, 5000ms);
    seconds.follow(std::nullopt, c.at);
    EXPECT_EQ(seconds.figure(c.at + 3000ms), c.frozen) << c.at.count();
    EXPECT_EQ(seconds.widestFigure(), 5);
  }
}

TEST(BinPill, UndoCallsTheModelAndKeepsRoomForTheWidestFigure) {
  ScopedVirtualClock clock;
  BrevioModel model;
  QList<double> widths;
  BinPill pill(model, false, [&](double width) { widths.append(width); });
  pill.show();
  QCoreApplication::processEvents();
  const double bare = widths.last();
  EXPECT_EQ(pill.shownFigure(), std::nullopt);
  pill.undoButton()->click();  // no undo installed: nothing happens

  int undone = 0;
  model.setOnUndoDiscard([&] { ++undone; });
  const Milliseconds now = Clock::shared().monotonic();
  model.setDiscardCountdown(DiscardCountdown{now + 10000ms, 10000ms});
  QCoreApplication::processEvents();
  const double twoDigits = widths.last();
  EXPECT_GT(twoDigits, bare);
  EXPECT_EQ(pill.shownFigure(), 10);
  clock->advance(1500ms);
  EXPECT_EQ(pill.shownFigure(), 9);
  EXPECT_EQ(widths.last(), twoDigits);  // the figure shrank, the button did not
  saveShot(pill, QStringLiteral("bin-pill"));
  pill.undoButton()->click();
  EXPECT_EQ(undone, 1);
}

TEST(SpringTiming, CriticalSpringTimeMatchesKnownPoints) {
  struct Case {
    double fraction, response, seconds;
  } cases[] = {{0, 0.4, 0}, {-2, 0.4, 0}, {0.5, 1, 0.267}, {0.2, 0.4, 0.0525}, {1, 1, 1.4695}, {3, 2, 2.939}};
  for (const Case& c : cases) {
    EXPECT_NEAR(criticalSpringTime(c.fraction, c.response), c.seconds, 1e-3) << c.fraction << " " << c.response;
  }
  EXPECT_NEAR(criticalSpringTime(0.3, 0.8), 2 * criticalSpringTime(0.3, 0.4), 1e-12);
}

TEST(ExpandedPanel, FixedWidthAndRecordingHeightInsideAFifteenPointChrome) {
  BrevioModel model;
  PanelChrome chrome(model, PanelTheme::glass, false);
  chrome.resize(590, 600);
  chrome.show();
  QCoreApplication::processEvents();
  const int idleHeight = chrome.panel()->sizeHint().height();
  EXPECT_GT(idleHeight, 0);
  EXPECT_LT(idleHeight, ExpandedPanel::kRecordingHeight);
  EXPECT_EQ(chrome.sizeHint(), QSize(590, idleHeight + 30));
  // With more height offered, the panel hangs from the top.
  EXPECT_EQ(chrome.panel()->geometry(), QRect(15, 15, 560, idleHeight));

  model.setMode(BrevioModel::Mode::Recording);
  model.setRecordingStart(QDateTime::currentDateTimeUtc());
  QCoreApplication::processEvents();
  EXPECT_EQ(chrome.panel()->sizeHint(), QSize(560, 360));
  EXPECT_EQ(chrome.sizeHint().height(), 390);
  model.setMode(BrevioModel::Mode::Idle);
  QCoreApplication::processEvents();
  EXPECT_EQ(chrome.panel()->sizeHint().height(), idleHeight);
}

using Surface = PanelControllerTest;

TEST_F(Surface, EachPlaceHostsItsOwnViewAndTheWindowFitsWhatTheyReport) {
  screens.setScreens({plainScreen(0)});
  controller->show(PanelPlace::floatPill, plainScreen(0));
  run(1);
  EXPECT_TRUE(qobject_cast<FloatingPillView*>(view().pillContent()));
  EXPECT_EQ(view().cardContent(PanelPlace::floatCard), nullptr);

  model.setMode(BrevioModel::Mode::Recording);
  model.setRecordingStart(QDateTime::currentDateTimeUtc());
  run(1);
  const double recordingWidth = qobject_cast<FloatingPillView*>(view().pillContent())->contentWidth();
  EXPECT_GT(recordingWidth, 26);
  EXPECT_EQ(state().rect(PanelPlace::floatPill).width(), recordingWidth);
  EXPECT_TRUE(canvas().contains(state().rect(PanelPlace::floatPill)));

  controller->show(PanelPlace::floatCard, plainScreen(0));
  run(1.5);
  EXPECT_EQ(view().pillContent(), nullptr);
  QWidget* card = view().cardContent(PanelPlace::floatCard);
  ASSERT_TRUE(qobject_cast<PanelChrome*>(card));
  EXPECT_EQ(state().rect(PanelPlace::floatCard).height(), 390);
  EXPECT_EQ(view().contentLayer()->geometry(), view().presentedSurface().toAlignedRect());
  EXPECT_FALSE(card->testAttribute(Qt::WA_TransparentForMouseEvents));
  saveShot(view(), QStringLiteral("surface-float-card-recording"));

  state().setBinRect(QRectF(700, 300, 140, 32));
  controller->show(PanelPlace::floatBin, plainScreen(0));
  run(1);
  auto* bin = qobject_cast<BinPill*>(view().pillContent());
  ASSERT_TRUE(bin);
  EXPECT_EQ(state().binRect().width(), bin->sizeHint().width());
  EXPECT_EQ(state().binRect().right(), 840);  // it grew or shrank to the left
}

}  // namespace
}  // namespace brevio
