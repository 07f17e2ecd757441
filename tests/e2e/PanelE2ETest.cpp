// The meeting panel of the real application on the X server: while idle,
// through a recording started from the tray (the floating pill with the level
// and the running time), opened into the card with the live transcript by a
// click on the pill, and after the stop, when the note is saved. Along the
// way the panel window's X properties: above other windows, on every
// workspace, and taking clicks only on its surface. And the pill clicked the
// moment it shows: one card, whose tabs switch.

#include "e2e/Desktop.h"
#include "e2e/InstantPress.h"
#include "e2e/PanelOnScreen.h"
#include "e2e/ScreenText.h"
#include "e2e/StillScreen.h"
#include "e2e/TextOnScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

const QString kReply = QStringLiteral(
    "Supplier delay\nThe launch moves to May.\n\n## Summary\nThe launch moves to May.\n\n## Action items\n- Tell the "
    "customers");

QString xprop(World& world, const QString& id) {
  QByteArray output;
  world.run(QStringLiteral("xprop"),
            {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_WINDOW_TYPE"),
             QStringLiteral("_NET_WM_DESKTOP"), QStringLiteral("WM_HINTS")},
            &output);
  return QString::fromUtf8(output);
}

// The running application with its tray item up.
class E2EPanel : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.ready()) << world.problem().toStdString();
    world.modelServer().setReply(kReply);
    ASSERT_TRUE(world.startApp());
    pid = world.app()->pid();
    ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  }

  World world;
  qint64 pid = 0;
};

TEST_F(E2EPanel, PillWhileRecordingOpensIntoTheCardWithTheLiveTranscript) {
  // Idle, the panel is at most the small empty capsule.
  waitUntilStill(world, QStringLiteral("the idle screen after the launch"), std::nullopt, 10000);
  world.screenshot(QStringLiteral("panel-idle"));
  const std::optional<ScreenWindow> idle = panelWindow(world, pid);
  EXPECT_TRUE(!idle || idle->geometry.width() < 200) << "an idle panel grew into a card";

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  // The floating pill: the voice trace and the running time, in a capsule
  // wider than the idle one.
  ASSERT_TRUE(waitForPanel(world, pid, isRecordingPill, 60000))
      << "no recording pill showed; the log:\n" << world.appLog().toStdString();
  // It slides in from above; measured once it has come to rest.
  ASSERT_TRUE(restingPillPoint(world, pid, 20000)) << "the pill never came to rest";
  pause(2500);  // a couple of seconds on the clock
  const std::optional<ScreenWindow> pill = waitForPanel(world, pid, isRecordingPill, 5000);
  ASSERT_TRUE(pill);
  const QRect pillArea = pill->geometry;
  world.screenshot(QStringLiteral("panel-pill-recording"), pillArea);

  // The window's traits on X: above others, on every workspace, a tool
  // window that asks for no focus, and clicks only where the surface is.
  const QString props = xprop(world, pill->id);
  EXPECT_TRUE(props.contains(QStringLiteral("_NET_WM_STATE_ABOVE"))) << props.toStdString();
  EXPECT_TRUE(props.contains(QStringLiteral("_NET_WM_STATE_STICKY"))) << props.toStdString();
  EXPECT_TRUE(props.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY"))) << props.toStdString();
  EXPECT_TRUE(props.contains(QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295"))) << props.toStdString();
  EXPECT_TRUE(props.contains(QStringLiteral("accepts input or input focus: False"))) << props.toStdString();
  // Only the capsule takes clicks, wherever the pointer is: the margin around
  // it passes them to the windows below, and a press that comes before the
  // panel has seen the pointer arrive still lands on the pill.
  ASSERT_TRUE(world.desktop().moveTo(QPoint(40, world.desktop().screenRect().height() - 40)));
  pause(500);  // the shape must not follow the pointer: given the time to, it stays the capsule's
  const QRect takingAway = boundsOf(inputShape(world, pill->id));
  const QPoint pillCentre(pillArea.center().x(), pillArea.top() + 28 + 16);
  ASSERT_TRUE(world.desktop().moveTo(pillCentre));
  pause(500);  // as above, the pointer over the pill widens no shape
  const QRect taking = boundsOf(inputShape(world, pill->id));
  for (const QRect& shape : {takingAway, taking}) {
    EXPECT_EQ(shape.height(), 32);
    EXPECT_LT(shape.width(), pillArea.width()) << "the margin around the pill takes clicks";
  }
  EXPECT_TRUE(taking.translated(pillArea.topLeft()).contains(pillCentre));

  // A click on the pill opens the card with the live transcript.
  ASSERT_TRUE(world.desktop().click(pillCentre));
  const std::optional<ScreenWindow> card =
      waitForPanel(world, pid, isCard, 20000);
  ASSERT_TRUE(card) << "the pill's click opened no card; the log:\n" << world.appLog().toStdString();
  ASSERT_TRUE(world.playSpeech(World::kSystemSink,
                               QStringLiteral("The launch moves to May because the supplier is late."),
                               QStringLiteral("en-gb+m3")));
  // The other side's words arrive under their speaker's name.
  QRect cardArea = card->geometry;
  const bool heard = waitForTextOnCard(world, pid, QStringLiteral("Others"), cardArea, 90000);
  world.screenshot(QStringLiteral("panel-card-recording"), cardArea);
  const QString reading = world.desktop().readText(cardArea);
  EXPECT_TRUE(heard) << "the card reads:\n" << reading.toStdString();
  // The recording header and the tabs of the open panel.
  EXPECT_TRUE(reading.contains(QStringLiteral("Stop"))) << reading.toStdString();
  EXPECT_TRUE(reading.contains(QStringLiteral("Transcript"))) << reading.toStdString();

  // The show-or-hide chord with the card open closes the card back to the
  // pill and opens nothing else.
  ASSERT_TRUE(world.waitForLog(QStringLiteral("show-or-hide shortcut Ctrl+Alt+A is ready"), 10000));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("ctrl+alt+a")));
  const std::optional<ScreenWindow> closed = waitForPanel(world, pid, isRecordingPill, 20000);
  ASSERT_TRUE(closed) << "the chord left the card open; the log:\n" << world.appLog().toStdString();
  pause(1500);  // time for a library that should not open
  world.screenshot(QStringLiteral("panel-closed-by-shortcut"));
  EXPECT_FALSE(libraryWindowShows(world, pid)) << "the chord opened the library too";

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  const std::optional<QString> note =
      world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000);
  ASSERT_TRUE(note) << "no note was written; the log:\n" << world.appLog().toStdString();
  waitUntilStill(world, QStringLiteral("the screen after the meeting"), std::nullopt, 10000);
  world.screenshot(QStringLiteral("panel-after-meeting"));
}

// How many of the words read on the screen are `word`, letters only.
int timesRead(const QList<ScreenWord>& words, const QString& word) {
  int count = 0;
  for (const ScreenWord& read : words) {
    QString letters = read.text;
    letters.remove(QRegularExpression(QStringLiteral("[^\\p{L}]")));
    if (letters.compare(word, Qt::CaseInsensitive) == 0) ++count;
  }
  return count;
}

// The first click on the pill, made the moment the pill shows, while it
// still slides in and fits its width: the card opens, drawn once (one
// header, one row of tabs), and its tabs switch.
TEST_F(E2EPanel, PillClickedTheMomentItShowsOpensOneCardWhoseTabsSwitch) {
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  // Looked for without a pause between looks and pressed in the same
  // instant, on the first sliver of the pill that shows on the screen: the
  // window reaches up past the screen's edge, and the pill slides down out of
  // it. The middle of that sliver is where a hand already there would press.
  std::optional<ScreenWindow> pill;
  std::optional<QRect> sliver;
  QElapsedTimer looking;
  looking.start();
  while (!sliver && looking.elapsed() < 60000) {
    pill = panelWindow(world, pid);
    if (pill && isRecordingPill(pill->geometry)) sliver = pressWhereItShows(world, pill->id);
  }
  ASSERT_TRUE(sliver) << "no recording pill showed; the log:\n" << world.appLog().toStdString();
  const QRect window = pill->geometry;
  const QPoint pressed = sliver->center();
  Desktop& desktop = world.desktop();
  // A hand's click lasts a moment, during which the pill comes to rest and
  // the window refits around it; the hand trembles by a point before letting go.
  waitUntil([&] { return desktop.windowGeometry(pill->id) != window; }, 3000);
  ASSERT_TRUE(desktop.moveTo(pressed + QPoint(1, 1)));
  ASSERT_TRUE(desktop.release());
  const QRect screen = world.desktop().screenRect();
  world.screenshot(QStringLiteral("pill-clicked-at-once"), QRect(0, 0, screen.width(), screen.height() / 2));

  const std::optional<ScreenWindow> card = waitForPanel(world, pid, isCard, 20000);
  ASSERT_TRUE(card) << "the first click on the pill, pressed at " << pressed.x() << ',' << pressed.y()
                    << " on the pill's first sliver " << sliver->width() << 'x' << sliver->height()
                    << ", in the window first seen at " << window.x() << ',' << window.y() << ' ' << window.width()
                    << 'x' << window.height() << ", opened no card; the log:\n"
                    << world.appLog().toStdString();
  const QRect area = card->geometry;
  ASSERT_TRUE(waitForText(world, QStringLiteral("Stop"), area, 20000)) << world.desktop().readText(area).toStdString();
  // The transcript listens once the speech model is ready.
  ASSERT_TRUE(waitForText(world, QStringLiteral("Listening"), area, 60000))
      << world.desktop().readText(area).toStdString();
  world.screenshot(QStringLiteral("card-opened"), area);
  // Read with the contrast raised: the tabs' grey labels on grey glass.
  const QList<ScreenWord> words = world.desktop().recognizeWords(area, Desktop::Reading::FaintText);
  const QString reading = readRows(words);
  EXPECT_EQ(timesRead(words, QStringLiteral("Stop")), 1) << "not one header; the card reads:\n" << reading.toStdString();
  EXPECT_EQ(timesRead(words, QStringLiteral("Transcript")), 1)
      << "not one row of tabs; the card reads:\n" << reading.toStdString();
  EXPECT_EQ(timesRead(words, QStringLiteral("Notes")), 1)
      << "not one row of tabs; the card reads:\n" << reading.toStdString();
  EXPECT_EQ(timesRead(words, QStringLiteral("Listening")), 1)
      << "not one transcript; the card reads:\n" << reading.toStdString();

  // The recording's reminder to ask for consent leaves 20 s in and the tabs
  // move up into its place: a tab read before then would be clicked where it
  // no longer is, which no eye on the card would do.
  ASSERT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("agrees"), area); }, 40000))
      << "the consent reminder stayed; the card reads:\n" << world.desktop().readText(area).toStdString();
  ASSERT_TRUE(clickText(world, QStringLiteral("Notes"), area));
  ASSERT_TRUE(waitForText(world, QStringLiteral("Type a note"), area, 10000))
      << "the Notes tab did not open; the card reads:\n" << world.desktop().readText(area).toStdString();
  world.screenshot(QStringLiteral("card-notes-tab"), area);
  ASSERT_TRUE(clickText(world, QStringLiteral("Transcript"), area));
  ASSERT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("Type a note"), area); }, 10000))
      << "the Transcript tab did not come back; the card reads:\n" << world.desktop().readText(area).toStdString();
  world.screenshot(QStringLiteral("card-transcript-tab"), area);
}

}  // namespace
}  // namespace brevio::e2e
