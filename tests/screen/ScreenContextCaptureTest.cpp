#include "screen/ScreenContextCapture.h"

#include "platform/core/Log.h"
#include "support/AwaitTask.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace brevio {
namespace {

ScreenContextCapture::Window window(quint32 id, qint64 pid, const QRect& frame, bool privateApp) {
  ScreenContextCapture::Window made;
  made.candidate.windowID = id;
  made.candidate.pid = pid;
  made.candidate.frame = QRectF(frame);
  made.candidate.onScreen = true;
  made.privateApp = privateApp;
  return made;
}

TEST(ScreenContextCapture, PrivateAndOwnWindowsArePaintedOverWhereTheyShow) {
  QImage picture(800, 600, QImage::Format_RGB32);
  picture.fill(qRgb(255, 0, 0));
  const qint64 ownPid = 4242;
  // Bottom to top: a public window, a password manager, a public window
  // over part of it, and one of this program's own windows.
  const QList<ScreenContextCapture::Window> windows{
      window(1, 10, QRect(0, 0, 300, 200), false),
      window(2, 20, QRect(200, 100, 300, 200), true),
      window(3, 30, QRect(400, 200, 200, 200), false),
      window(4, ownPid, QRect(600, 500, 100, 50), false),
  };
  // The picture shows the root from (100, 0) on.
  const QImage painted = paintOverPrivateWindows(picture, QPointF(100, 0), windows, {QRectF(120, 550, 50, 50)}, ownPid);
  const auto at = [&](int x, int y) { return painted.pixel(x - 100, y); };
  EXPECT_EQ(at(150, 50), qRgb(255, 0, 0)) << "the public window stays";
  EXPECT_EQ(at(250, 150), qRgb(128, 128, 128)) << "the private window is covered";
  EXPECT_EQ(at(450, 250), qRgb(255, 0, 0)) << "what lies above it stays";
  EXPECT_EQ(at(650, 520), qRgb(128, 128, 128)) << "the program's own window, by its process";
  EXPECT_EQ(at(130, 560), qRgb(128, 128, 128)) << "an own window the window manager does not list";
}

TEST(ScreenContextCapture, MinimisedPrivateWindowsLeaveThePictureAlone) {
  QImage picture(200, 200, QImage::Format_RGB32);
  picture.fill(qRgb(0, 0, 255));
  auto hidden = window(1, 10, QRect(0, 0, 200, 200), true);
  hidden.candidate.onScreen = false;
  const QImage painted = paintOverPrivateWindows(picture, QPointF(), {hidden}, {}, 1);
  EXPECT_EQ(painted.pixel(100, 100), qRgb(0, 0, 255));
}

TEST(ScreenContextCapture, PicturesOfTheWrongSizeOrBlankAreRefused) {
  QImage picture(400, 300, QImage::Format_RGB32);
  picture.fill(Qt::black);
  EXPECT_EQ(frameImageProblem(picture, QSize(400, 300)), QStringLiteral("blank"));
  QPainter(&picture).fillRect(10, 10, 100, 40, Qt::white);
  EXPECT_EQ(frameImageProblem(picture, QSize(403, 300)), QStringLiteral("wrongSize"));
  EXPECT_EQ(frameImageProblem(picture, QSize(402, 300)), std::nullopt);
}

// A scripted desktop of one 1000x800 display: what it shows, and which
// pictures the capture asked of it.
struct ScriptedDesktop {
  QList<ScreenContextCapture::Window> windows;
  QList<QRectF> displayGrabs;
  QList<quint32> windowGrabs;
  QList<quint32> followed;

  ScreenContextCapture::Desktop desktop() {
    ScreenContextCapture::Desktop made;
    made.reachable = [] { return true; };
    made.windows = [this] { return std::optional(windows); };
    made.displays = [] { return QList<ScreenSourceResolver::Display>{{1, QRectF(0, 0, 1000, 800)}}; };
    made.frontmost = [] { return std::optional<quint32>(); };
    made.ownWindows = [] { return QList<QRectF>(); };
    made.grab = [this](const QRectF& area) {
      displayGrabs.append(area);
      return picture(area.size().toSize());
    };
    made.grabWindow = [this](quint32 window) {
      windowGrabs.append(window);
      for (const ScreenContextCapture::Window& shown : std::as_const(windows))
        if (shown.candidate.windowID == window) return picture(shown.candidate.frame.size().toSize());
      return QImage();
    };
    made.followWindow = [this](quint32 window) { followed.append(window); };
    return made;
  }
  static QImage picture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).fillRect(10, 10, 60, 20, Qt::black);
    return image;
  }
};

ScreenContextCapture::Window zoomWindow(const QRect& frame) {
  ScreenContextCapture::Window made = window(7, 50, frame, false);
  made.candidate.appId = QStringLiteral("us.zoom.Zoom");
  made.candidate.title = QStringLiteral("Zoom Meeting");
  return made;
}

ScreenContextCapture::Stamp now() { return std::pair{1.0, QDateTime::currentDateTimeUtc()}; }

TEST(ScreenContextCapture, ACoveredMeetingWindowIsAlsoPhotographedOnItsOwn) {
  struct Case {
    const char* name;
    QList<ScreenContextCapture::Window> windows;
    QList<quint32> windowGrabs;
    QList<quint32> followed;  // kept drawn off screen from its first sight on screen
  };
  const auto editor = window(8, 60, QRect(100, 100, 300, 200), false);
  auto minimised = zoomWindow(QRect(0, 0, 800, 600));
  minimised.candidate.onScreen = false;
  const QList<Case> cases{
      {"fully visible: the display shows it", {editor, zoomWindow(QRect(500, 100, 400, 300))}, {}, {7}},
      {"partly under an editor", {zoomWindow(QRect(0, 0, 800, 600)), editor}, {7}, {7}},
      {"half past the display's edge", {zoomWindow(QRect(700, 100, 600, 300))}, {7}, {7}},
      {"minimised: X keeps no picture of it", {minimised, editor}, {}, {}},
      {"under a password manager, which counts as no cover",
       {zoomWindow(QRect(0, 0, 800, 600)), window(9, 70, QRect(100, 100, 300, 200), true)}, {}, {7}},
  };
  for (const Case& each : cases) {
    ScriptedDesktop scripted;
    scripted.windows = each.windows;
    ScreenContextCapture capture(nullptr, now, {}, Milliseconds(5000), scripted.desktop());
    capture.setSource({QStringLiteral("us.zoom.Zoom"), QStringLiteral("Zoom")});
    test::awaitTask(capture.tick());
    EXPECT_EQ(scripted.displayGrabs, QList<QRectF>{QRectF(0, 0, 1000, 800)}) << each.name;
    EXPECT_EQ(scripted.windowGrabs, each.windowGrabs) << each.name;
    EXPECT_EQ(capture.captures(), 1 + each.windowGrabs.size()) << each.name;
    EXPECT_EQ(scripted.followed, each.followed) << each.name;
  }
}

// A messenger's call: the messenger is a call program and a private one,
// and private wins. Its window, covered or not, is never photographed on
// its own; the display picture paints it over.
TEST(ScreenContextCapture, AMessengersCallWindowIsNeverPhotographedOnItsOwn) {
  ScriptedDesktop scripted;
  auto call = window(7, 50, QRect(0, 0, 800, 600), true);
  call.candidate.appId = QStringLiteral("signal-desktop");
  call.candidate.title = QStringLiteral("Signal");
  scripted.windows = {call, window(8, 60, QRect(100, 100, 300, 200), false)};
  LogCapture log;
  ScreenContextCapture capture(nullptr, now, {}, Milliseconds(5000), scripted.desktop());
  capture.setSource({QStringLiteral("signal-desktop"), QStringLiteral("Signal")});
  test::awaitTask(capture.tick());
  EXPECT_EQ(scripted.displayGrabs.size(), 1);
  EXPECT_TRUE(scripted.windowGrabs.isEmpty());
  EXPECT_TRUE(scripted.followed.isEmpty()) << "not even kept drawn off screen";
  EXPECT_TRUE(log.contains(QStringLiteral("screen-context: meeting window private")));
}

// With no window list nothing says where a password manager shows: no
// picture at all, and the reason is logged once.
TEST(ScreenContextCapture, WithoutTheWindowManagersListNoPictureIsTaken) {
  ScriptedDesktop scripted;
  ScreenContextCapture::Desktop desktop = scripted.desktop();
  desktop.windows = [] { return std::optional<QList<ScreenContextCapture::Window>>(); };
  std::optional<ScreenContextState> reported;
  LogCapture log;
  ScreenContextCapture capture(
      nullptr, now, [&](ScreenContextState state) { reported = state; }, Milliseconds(5000), desktop);
  test::awaitTask(capture.tick());
  test::awaitTask(capture.tick());
  EXPECT_TRUE(scripted.displayGrabs.isEmpty());
  EXPECT_EQ(capture.captures(), 0);
  EXPECT_EQ(reported, ScreenContextState::SourceNotFound);
  EXPECT_EQ(log.lines().filter(QStringLiteral("the window manager lists no windows")).size(), 1);
}

TEST(ScreenContextCapture, WithoutAMeetingProgramOnlyTheDisplayIsPhotographed) {
  ScriptedDesktop scripted;
  scripted.windows = {zoomWindow(QRect(0, 0, 800, 600)), window(8, 60, QRect(100, 100, 300, 200), false)};
  ScreenContextCapture capture(nullptr, now, {}, Milliseconds(5000), scripted.desktop());
  test::awaitTask(capture.tick());
  EXPECT_EQ(scripted.displayGrabs.size(), 1);
  EXPECT_TRUE(scripted.windowGrabs.isEmpty());
  EXPECT_TRUE(scripted.followed.isEmpty());
}

TEST(ScreenSourceResolver, MeetingWindowsCoversAndFloatingWindows) {
  using namespace ScreenSourceResolver;
  Candidate small{1, QStringLiteral("zoom"), 5, QStringLiteral("Zoom Meeting"), QRectF(0, 0, 319, 600), 0, true};
  Candidate fits{2, QStringLiteral("zoom"), 5, QStringLiteral("Zoom Meeting"), QRectF(0, 0, 320, 200), 0, true};
  EXPECT_EQ(meetingWindow({small}, QStringLiteral("zoom"), 1, false, true), std::nullopt);
  EXPECT_EQ(meetingWindow({small, fits}, QStringLiteral("zoom"), 1, false, true)->windowID, 2u);
  Candidate tab{3, QStringLiteral("firefox"), 6, QStringLiteral("Inbox"), QRectF(0, 0, 800, 600), 0, true};
  EXPECT_EQ(meetingWindow({tab}, QStringLiteral("firefox"), 1, true, true), std::nullopt);
  EXPECT_TRUE(meetingWindow({tab}, QStringLiteral("firefox"), 1, false, true));

  const QRectF display(0, 0, 1000, 800);
  EXPECT_DOUBLE_EQ(coveredShare(QRectF(0, 0, 0, 100), {}, {}, display), 1);
  EXPECT_DOUBLE_EQ(coveredShare(QRectF(0, 0, 400, 250), {{QRectF(0, 0, 400, 250), 9, 0.04}}, {}, display), 0);
  EXPECT_DOUBLE_EQ(coveredShare(QRectF(0, 0, 400, 250), {{QRectF(0, 0, 400, 250), 9, 0.05}}, {}, display), 1);
  EXPECT_DOUBLE_EQ(coveredShare(QRectF(800, 0, 400, 250), {}, {}, display), 0.5) << "half past the display's edge";

  Candidate floater{7, QStringLiteral("firefox"), 6, QStringLiteral("Picture"), QRectF(0, 0, 300, 200), 1, true};
  QHash<quint32, int> firstSeen{{7, 4}};
  EXPECT_FALSE(pictureInPicture({floater}, 6, firstSeen, 4, 2)) << "first seen this tick";
  EXPECT_TRUE(pictureInPicture({floater}, 6, firstSeen, 5, 2));
  Candidate wide = floater;
  wide.frame = QRectF(0, 0, 500, 200);
  EXPECT_FALSE(pictureInPicture({wide}, 6, firstSeen, 5, 2)) << "ratio 2.5";
}

// Notification bubbles and menus are no window manager's: a bubble is
// painted over wherever it shows, and a menu that lies over a password
// manager (see-through or not) never uncovers it.
TEST(ScreenContextCapture, BubblesArePaintedOverAndMenusUncoverNothing) {
  QImage picture(800, 600, QImage::Format_RGB32);
  picture.fill(qRgb(255, 0, 0));
  auto bubble = window(5, 0, QRect(500, 20, 280, 60), true);
  bubble.unmanaged = true;
  auto menu = window(6, 30, QRect(150, 150, 100, 100), false);
  menu.unmanaged = true;
  const QList<ScreenContextCapture::Window> windows{window(2, 20, QRect(100, 100, 300, 200), true), menu, bubble};
  const QImage painted = paintOverPrivateWindows(picture, QPointF(), windows, {}, 4242);
  EXPECT_EQ(painted.pixel(600, 50), qRgb(128, 128, 128)) << "the bubble";
  EXPECT_EQ(painted.pixel(200, 200), qRgb(128, 128, 128)) << "the password manager under the menu";
  EXPECT_EQ(painted.pixel(450, 50), qRgb(255, 0, 0));
}

}  // namespace
}  // namespace brevio
