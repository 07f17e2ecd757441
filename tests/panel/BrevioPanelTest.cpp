#include "panel/BrevioPanel.h"
#include "platform/core/UserDefaults.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace brevio {
namespace {

// A 300 × 200 panel whose content has one button in its top-left corner.
class PanelWindow : public testing::Test {
 protected:
  PanelWindow() {
    auto* root = new QWidget;
    button = new QPushButton(QStringLiteral("Record"), root);
    button->setGeometry(0, 0, 80, 30);
    panel = std::make_unique<BrevioPanel>(QRectF(100, 100, 300, 200), root);
    panel->orderFront();
    start = panel->pos();
  }

  void send(QEvent::Type type, QPointF local, Qt::MouseButtons buttons) {
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, panel->mapToGlobal(local), changed, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(panel->windowHandle(), &event);
  }
  void press(QPointF at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton); }
  void drag(QPointF to) { send(QEvent::MouseMove, to, Qt::LeftButton); }
  void release(QPointF at) { send(QEvent::MouseButtonRelease, at, Qt::NoButton); }

  QPushButton* button = nullptr;
  std::unique_ptr<BrevioPanel> panel;
  QPoint start;
};

TEST_F(PanelWindow, NewPanelFloatsAndMayBecomeKey) {
  EXPECT_TRUE(panel->canBecomeKeyWindow());
  EXPECT_EQ(panel->level(), BrevioPanel::kFloatingLevel);
  EXPECT_TRUE(panel->hasShadow());
  EXPECT_TRUE(panel->hiddenFromCapture());
  EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
  panel->setKeyAllowed(false);
  EXPECT_TRUE(panel->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

TEST_F(PanelWindow, ScreenshotRuleIsReadWhenThePanelIsMade) {
  UserDefaults::standard().set(QStringLiteral("brevioVisibleInScreenshots"), true);
  BrevioPanel visible(QRectF(0, 0, 10, 10), new QWidget);
  UserDefaults::standard().remove(QStringLiteral("brevioVisibleInScreenshots"));
  EXPECT_FALSE(visible.hiddenFromCapture());
  EXPECT_FALSE(visible.hiddenFromCapture());
}

TEST_F(PanelWindow, DragMovesTheWindowOnlyPastTheThreshold) {
  panel->explicitDragThreshold = 3;
  press(QPointF(150, 100));
  EXPECT_TRUE(panel->armed());
  drag(QPointF(153, 100));  // exactly 3 points away
  EXPECT_EQ(panel->pos(), start);
  EXPECT_TRUE(panel->armed());
  drag(QPointF(152.4, 102.4));  // 3.39 points away
  EXPECT_FALSE(panel->armed());
  EXPECT_NE(panel->pos(), start);
  release(QPointF(152, 102));
  const QPoint dropped = panel->pos();
  drag(QPointF(200, 150));
  EXPECT_EQ(panel->pos(), dropped);  // released: the window stays
}

// The owner may move or resize the window while a press is held (a surface
// settling into its window): the hand did not move, so no drag starts.
TEST_F(PanelWindow, AWindowMovedUnderAStillPointerStartsNoDrag) {
  panel->explicitDragThreshold = 3;
  const QPoint pointer = panel->mapToGlobal(QPoint(150, 100));
  press(panel->mapFromGlobal(pointer));
  panel->move(panel->pos() + QPoint(25, 0));
  const QPoint refitted = panel->pos();
  drag(panel->mapFromGlobal(pointer + QPoint(1, 1)));  // a trembling hand
  EXPECT_EQ(panel->pos(), refitted);
  EXPECT_TRUE(panel->armed());
  drag(panel->mapFromGlobal(pointer + QPoint(10, 0)));  // a hand that moves
  EXPECT_EQ(panel->pos(), refitted + QPoint(10, 0));
  release(panel->mapFromGlobal(pointer + QPoint(10, 0)));
}

TEST_F(PanelWindow, PressesOnControlsOrVetoedSpotsNeverArm) {
  panel->explicitDragThreshold = 3;
  press(QPointF(20, 10));  // on the button
  EXPECT_FALSE(panel->armed());
  drag(QPointF(120, 110));
  EXPECT_EQ(panel->pos(), start);
  release(QPointF(120, 110));

  QList<QPointF> asked;
  panel->dragStartsAt = [&](QPointF at) {
    asked.append(at);
    return false;
  };
  press(QPointF(150, 150));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0], QPointF(150, 50));  // window coordinates grow upward
  EXPECT_FALSE(panel->armed());
  drag(QPointF(190, 190));
  EXPECT_EQ(panel->pos(), start);
  release(QPointF(190, 190));
  EXPECT_FALSE(panel->armed());
}

TEST_F(PanelWindow, WithoutAThresholdTheRuleStaysIdleAndTheBackgroundDrags) {
  press(QPointF(150, 150));
  EXPECT_FALSE(panel->armed());
  drag(QPointF(151, 150));
  EXPECT_EQ(panel->pos(), start + QPoint(1, 0));
  release(QPointF(151, 150));
  panel->setMovableByBackground(false);
  press(QPointF(150, 150));
  drag(QPointF(190, 150));
  EXPECT_EQ(panel->pos(), start + QPoint(1, 0));
}

TEST_F(PanelWindow, FrameIsInGlobalPointsWithYUp) {
  panel->setFrame(QRectF(10, 20, 300, 200));
  EXPECT_EQ(panel->frame(), QRectF(10, 20, 300, 200));
}

}  // namespace
}  // namespace brevio
