#include "screen/ScreenContextCapture.h"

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

TEST(ScreenSourceResolver, PrivateProgramsByTheirWindowClass) {
  using ScreenSourceResolver::isPrivateWindow;
  EXPECT_TRUE(isPrivateWindow(QStringLiteral("keepassxc"), QStringLiteral("KeePassXC"), std::nullopt));
  EXPECT_TRUE(isPrivateWindow(QStringLiteral("x"), QStringLiteral("TelegramDesktop"), std::nullopt));
  EXPECT_TRUE(isPrivateWindow(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("org.signal.Signal")));
  EXPECT_FALSE(isPrivateWindow(QStringLiteral("gedit"), QStringLiteral("Gedit"), QStringLiteral("org.gnome.gedit")));
}

}  // namespace
}  // namespace brevio
