#include "screen/ScreenFixture.h"
#include "screen/ScreenFrameThumbnail.h"
#include "screen/ScreenFramesList.h"

#include "support/TestSupport.h"
#include "ui/LibraryButtons.h"
#include "ui/RoundIconButton.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

class ScreenFramesListTest : public ::testing::Test {
 protected:
  // Ten frames a minute apart; the fourth has no text and the sixth's
  // picture is missing.
  ScreenFrameSet tenFrames() {
    QList<ScreenFrame> frames;
    const QList<QColor> colors{QColor(40, 90, 160), QColor(30, 130, 90), QColor(170, 80, 40), QColor(110, 60, 150)};
    for (int i = 0; i < 10; ++i) {
      const QString description = i == 3 ? QString()
                                         : QStringLiteral("Slide %1 · Quarterly numbers · Revenue up %2 percent")
                                               .arg(i + 1)
                                               .arg(i * 3);
      frames << session.addFrame(QStringLiteral("f%1.png").arg(i), 60.0 * i + 5, i % 2 ? QStringLiteral("Screen")
                                                                                      : QStringLiteral("Meeting window"),
                                 description, colors[i % colors.size()]);
    }
    frames[5].file = QStringLiteral("gone.png");
    session.writeIndex(frames);
    return *loadScreenFrames(QStringLiteral("/r/standup.m4a"), session.root);
  }

  test::ScreenSessionFixture session = test::makeScreenSession(QStringLiteral("standup"));
};

TEST_F(ScreenFramesListTest, RowsShowThumbnailTimeSourceAndTextInStoredOrder) {
  ScreenFramesList list(tenFrames());
  list.resize(620, 520);
  list.show();
  QApplication::processEvents();

  ASSERT_EQ(list.rows().size(), 10);
  EXPECT_EQ(list.rows()[0]->headerText(), QStringLiteral("0:05 \u00B7 Meeting window"));
  EXPECT_EQ(list.rows()[2]->headerText(), QStringLiteral("2:05 \u00B7 Meeting window"));
  EXPECT_EQ(list.rows()[1]->descriptionText(), QStringLiteral("Slide 2 · Quarterly numbers · Revenue up 3 percent"));
  EXPECT_EQ(list.rows()[3]->descriptionText(), QStringLiteral("No text on this frame."));
  EXPECT_EQ(list.rows()[0]->accessibleDescription(), QStringLiteral("Opens the frame large"));
  EXPECT_FALSE(list.opened());

  // Thumbnails are 120 x 75, decoded only once their row is drawn.
  ScreenFrameThumbnail* first = list.rows()[0]->thumbnail();
  EXPECT_EQ(first->size(), QSize(120, 75));
  EXPECT_TRUE(first->isDecoded());
  EXPECT_FALSE(first->image().isNull());
  EXPECT_FALSE(list.rows()[9]->thumbnail()->isDecoded());
  EXPECT_TRUE(list.rows()[5]->thumbnail()->image().isNull());  // its file is gone: plain fill

  // The picture fills the thumbnail: the middle shows the frame's colour.
  const QImage drawn = first->grab().toImage();
  EXPECT_EQ(drawn.pixelColor(60, 30), QColor(40, 90, 160));
  // At rest nothing of the first row lies under the fade along the top.
  const QImage shown = list.grab().toImage();
  const QPoint firstTop = first->mapTo(&list, QPoint(60, 2));
  EXPECT_EQ(shown.pixelColor(firstTop), QColor(40, 90, 160));
  shown.save(test::screenShotPath(QStringLiteral("screen-list-light")));
}

TEST_F(ScreenFramesListTest, AClickOpensTheViewerAndCloseReturnsToTheList) {
  ScreenFramesList list(tenFrames());
  QStringList opened;
  list.setOpenFile([&](const QString& path) { opened << path; });
  list.resize(620, 520);
  list.show();
  QApplication::processEvents();

  ScreenFrameRow* third = list.rows()[2];
  QTest::mouseClick(third, Qt::LeftButton, {}, QPoint(200, 20));
  ASSERT_EQ(list.opened(), 2);
  ScreenFrameViewer* viewer = list.viewer();
  ASSERT_TRUE(viewer);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_FALSE(list.scrollArea()->isVisible());
  EXPECT_EQ(viewer->positionText(), QStringLiteral("3 of 10 \u00B7 2:05 \u00B7 Meeting window"));
  EXPECT_EQ(viewer->frameText(), QStringLiteral("Slide 3 · Quarterly numbers · Revenue up 6 percent"));
  list.grab().save(test::screenShotPath(QStringLiteral("screen-viewer-light")));

  // A click on the picture and "Open" both hand the frame's file over.
  QTest::mouseClick(viewer->picture(), Qt::LeftButton, {}, viewer->picture()->rect().center());
  QTest::mouseClick(viewer->openButton(), Qt::LeftButton, {}, viewer->openButton()->rect().center());
  ASSERT_EQ(opened.size(), 2);
  EXPECT_TRUE(opened[0].endsWith(QStringLiteral("/standup/f2.png")));
  EXPECT_EQ(opened[1], opened[0]);
  // A window that drops the focus on clicks still leaves the viewer its keys
  // after a button of the viewer was clicked.
  viewer->clearFocus();
  QTest::mouseClick(viewer->nextButton(), Qt::LeftButton, {}, viewer->nextButton()->rect().center());
  EXPECT_TRUE(viewer->hasFocus());
  QTest::keyClick(viewer, Qt::Key_Left);
  EXPECT_EQ(viewer->index(), 2);

  QTest::mouseClick(viewer->closeButton(), Qt::LeftButton, {}, viewer->closeButton()->rect().center());
  EXPECT_FALSE(list.opened());
  EXPECT_TRUE(list.scrollArea()->isVisible());
  QApplication::processEvents();
  EXPECT_FALSE(list.viewer());

  // Escape closes too, from the keyboard focus the viewer takes, ahead of
  // a window shortcut on the same key.
  QShortcut leave(QKeySequence(Qt::Key_Escape), &list);
  int left = 0;
  QObject::connect(&leave, &QShortcut::activated, [&] { ++left; });
  list.open(0);
  QApplication::processEvents();
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : list.viewer(), Qt::Key_Escape);
  EXPECT_FALSE(list.opened());
  EXPECT_EQ(left, 0);
  EXPECT_TRUE(list.scrollArea()->isVisible());
}

TEST_F(ScreenFramesListTest, PreviousNextAndArrowKeysStopAtTheEnds) {
  ScreenFramesList list(tenFrames());
  QStringList opened;
  list.setOpenFile([&](const QString& path) { opened << path; });
  list.resize(620, 520);
  list.show();
  list.open(1);
  QApplication::processEvents();
  ScreenFrameViewer* viewer = list.viewer();
  ASSERT_TRUE(viewer);
  EXPECT_TRUE(viewer->hasFocus());

  QTest::mouseClick(viewer->previousButton(), Qt::LeftButton, {}, viewer->previousButton()->rect().center());
  EXPECT_EQ(viewer->index(), 0);
  EXPECT_FALSE(viewer->previousButton()->isEnabled());
  EXPECT_TRUE(viewer->nextButton()->isEnabled());
  QTest::keyClick(viewer, Qt::Key_Left);  // at the first frame: stays, and the key is taken
  EXPECT_EQ(viewer->index(), 0);
  EXPECT_TRUE(viewer->hasFocus());  // the button click left the keys with the viewer

  QTest::keyClick(viewer, Qt::Key_Right);
  QTest::keyClick(viewer, Qt::Key_Right);
  QTest::keyClick(viewer, Qt::Key_Right);
  EXPECT_EQ(viewer->index(), 3);
  EXPECT_EQ(viewer->frameText(), QStringLiteral("No text on this frame."));
  EXPECT_EQ(viewer->positionText(), QStringLiteral("4 of 10 \u00B7 3:05 \u00B7 Screen"));
  EXPECT_EQ(list.opened(), 1);  // stepping is the viewer's own

  for (int i = 0; i < 8; ++i) QTest::mouseClick(viewer->nextButton(), Qt::LeftButton, {}, viewer->nextButton()->rect().center());
  EXPECT_EQ(viewer->index(), 9);
  EXPECT_FALSE(viewer->nextButton()->isEnabled());
  QTest::keyClick(viewer, Qt::Key_Right);
  EXPECT_EQ(viewer->index(), 9);

  // The frame whose picture is missing shows the plain fill and opens nothing.
  viewer->step(-4);
  EXPECT_EQ(viewer->index(), 5);
  viewer->openCurrent();
  EXPECT_TRUE(opened.isEmpty());
  list.grab().save(test::screenShotPath(QStringLiteral("screen-viewer-missing-picture")));
}

TEST_F(ScreenFramesListTest, DarkAppearanceKeepsTheTextReadable) {
  QWidget window;
  Theme::setAppearanceName(&window, QStringLiteral("dark"));
  QPalette dark = window.palette();
  dark.setColor(QPalette::Window, QColor(30, 30, 32));
  dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
  dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 155));
  window.setPalette(dark);
  window.setAutoFillBackground(true);
  auto* list = new ScreenFramesList(tenFrames(), &window);
  window.resize(620, 520);
  list->resize(620, 520);
  window.show();
  QApplication::processEvents();
  window.grab().save(test::screenShotPath(QStringLiteral("screen-list-dark")));
  list->open(4);
  QApplication::processEvents();
  window.grab().save(test::screenShotPath(QStringLiteral("screen-viewer-dark")));
  EXPECT_EQ(list->viewer()->positionText(), QStringLiteral("5 of 10 \u00B7 4:05 \u00B7 Meeting window"));
}

}  // namespace
}  // namespace brevio
