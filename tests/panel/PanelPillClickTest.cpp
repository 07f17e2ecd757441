// The recording pill's first click: made while the pill still slides in from
// above and fits its width, it opens the card, once, and moves no window.

#include "PanelTestSupport.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QWindow>

#include <gtest/gtest.h>

namespace brevio {
namespace {

// Holds back the frames of a window while it lives, as an interface busy
// with other work draws none.
class HeldFrames : public QObject {
 public:
  explicit HeldFrames(QWidget& window) : m_window(window) {
    m_window.installEventFilter(this);
    m_window.windowHandle()->installEventFilter(this);
  }
  ~HeldFrames() override {
    m_window.removeEventFilter(this);
    m_window.windowHandle()->removeEventFilter(this);
    m_window.update();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    return event->type() == QEvent::UpdateRequest || event->type() == QEvent::UpdateLater;
  }

 private:
  QWidget& m_window;
};

// The stepped clock, moving on by `perReading` at every reading of the time
// made while a frame of `view` is drawn and its drawing is told, as a busy
// machine's clock does between one read and the next.
class ClockMovingWhileDrawing : public Clock, public QObject {
 public:
  ClockMovingWhileDrawing(VirtualClock& stepped, PanelSurfaceView& view, Milliseconds perReading)
      : m_stepped(stepped), m_perReading(perReading) {
    Clock::overrideShared(this);
    view.installEventFilter(this);
    m_done = QObject::connect(&view, &PanelSurfaceView::surfaceDrawn, [this] { m_drawing = false; });
  }
  // The stepped clock takes up the time gone by, so that no time runs back.
  ~ClockMovingWhileDrawing() override {
    QObject::disconnect(m_done);
    Clock::overrideShared(&m_stepped);
    m_stepped.advance(m_ahead);
  }

  QDateTime now() const override { return m_stepped.now().addMSecs(moved().count()); }
  Milliseconds monotonic() const override { return m_stepped.monotonic() + moved(); }
  std::unique_ptr<ClockTimer> schedule(Milliseconds delay, std::function<void()> callback,
                                       std::optional<Milliseconds> repeatEvery) override {
    return m_stepped.schedule(delay, std::move(callback), repeatEvery);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) m_drawing = true;
    return false;
  }

 private:
  Milliseconds moved() const {
    if (m_drawing) m_ahead += m_perReading;
    return m_ahead;
  }

  VirtualClock& m_stepped;
  Milliseconds m_perReading;
  mutable Milliseconds m_ahead{0};
  bool m_drawing = false;
  QMetaObject::Connection m_done;
};

class PanelPillClick : public PanelControllerTest {
 protected:
  PanelPillClick() {
    screens.setScreens({plainScreen(0)});
    model.setRecordingStart(clock->now());
    model.setMode(BrevioModel::Mode::Recording);
  }

  // A fresh panel showing the pill of the running recording, whose click
  // opens the card as the meeting controller does.
  void showPill() {
    delete controller;
    controller = new BrevioController(model);
    opened = 0;
    controller->onExpand = [this] {
      ++opened;
      controller->show(PanelPlace::floatCard, plainScreen(0), true);
    };
    controller->show(PanelPlace::floatPill, plainScreen(0));
  }

  // Screen points (the window's native coordinates) of the pill as it is
  // drawn this moment, of its part inside the window, and of its resting spot.
  QPointF onScreen(QPointF windowPoint) { return windowPoint + QPointF(panel().pos()); }
  QPointF shownPill() {
    return onScreen(view().presentedSurface().intersected(QRectF(QPointF(0, 0), QSizeF(view().size()))).center());
  }
  QPointF headedPill() {
    return onScreen(state().rect(PanelPlace::floatPill).translated(-state().origin()).center());
  }

  // A pointer event at a screen point, delivered as X delivers it: to the
  // panel's window, in the window's coordinates of this moment.
  void send(QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
    const QPointF local = global - QPointF(panel().pos());
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, global, changed, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(panel().windowHandle(), &event);
  }
  // True when the window takes a press there: X passes the others on to the
  // window below.
  bool takes(QPointF global) {
    const std::optional<QRectF> taking = panel().hitRegion();
    return taking && taking->contains(global - QPointF(panel().pos()));
  }
  bool press(QPointF global) {
    const bool taken = takes(global);
    if (taken) send(QEvent::MouseButtonPress, global, Qt::LeftButton);
    return taken;
  }
  // A press X took while the window stood at `window`, handled now: X gave
  // it in the coordinates of the window as it stood then.
  void pressTakenAt(QPointF global, QPoint window) {
    QMouseEvent event(QEvent::MouseButtonPress, global - QPointF(window), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(panel().windowHandle(), &event);
  }
  void move(QPointF global) { send(QEvent::MouseMove, global, Qt::LeftButton); }
  void release(QPointF global) { send(QEvent::MouseButtonRelease, global, Qt::NoButton); }

  int opened = 0;
};

TEST_F(PanelPillClick, AClickAsSoonAsThePillShowsOpensTheCardOnce) {
  struct Case {
    const char* name;
    double before;      // seconds from the show to the press
    bool onShownPill;   // pressed on what is drawn, or where the pill is headed
    double held;        // seconds from the press to the release
    QPointF trembling;  // how far the hand moves while pressing
  } cases[] = {
      {"before the slide starts, where the pill is headed", 0, false, 0, {}},
      {"the first frames of the slide, on what shows", 0.05, true, 0, {}},
      {"halfway down, where the pill is headed", 0.1, false, 0, {}},
      {"pressed on what shows, released after the pill slid on", 0.05, true, 0.15, {}},
      {"pressed before the window refits, a trembling hand", 0.3, true, 0.6, QPointF(1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    showPill();
    run(c.before);
    ASSERT_EQ(controller->visiblePlace(), PanelPlace::floatPill);
    const QPoint window = panel().pos();
    const QPointF drawn = shownPill();
    const QPointF at = c.onShownPill ? drawn : headedPill();
    if (!press(at)) {
      ADD_FAILURE() << "the press went through the pill to the window below";
      continue;
    }
    run(c.held);
    // What the case is about: the pill, or its window, moved under the pointer.
    if (c.held > 0) {
      ASSERT_TRUE(shownPill() != drawn || panel().pos() != window);
    }
    if (!c.trembling.isNull()) {
      ASSERT_NE(panel().pos(), window) << "the window did not refit under the press";
      move(at + c.trembling);
    }
    release(at + c.trembling);
    run(1.5);
    EXPECT_FALSE(controller->dragged()) << "the click moved the window";
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(controller->visiblePlace(), PanelPlace::floatCard);
  }
}

// The interface is busy the moment the pill first shows (a recording starts):
// the content moves on with the clock, while the screen still shows the last
// frame drawn and the window still takes presses there. A press on that frame
// is the pill's click, however far the pill went meanwhile.
TEST_F(PanelPillClick, APressOnTheFrameStillShownAfterABusyMomentOpensTheCard) {
  for (const int busyMs : {40, 90, 140}) {
    SCOPED_TRACE(busyMs);
    showPill();
    QRectF drawn;
    const QMetaObject::Connection watching = QObject::connect(
        &view(), &PanelSurfaceView::surfaceDrawn, [&](const QPainterPath& shape) { drawn = shape.boundingRect(); });
    run(0.03);
    view().repaint();  // the pill's first frames are on the screen
    const QRectF first = drawn;
    {
      // Busy: the clock runs on and the content follows it, no frame is drawn.
      HeldFrames held(panel());
      clock->advance(std::chrono::milliseconds(busyMs));
    }
    QObject::disconnect(watching);
    ASSERT_EQ(drawn, first) << "a frame was drawn while the interface was busy";
    const QRectF shown = first.intersected(QRectF(QPointF(0, 0), QSizeF(view().size())));
    ASSERT_FALSE(shown.isEmpty()) << "no frame drew the pill inside the window";
    const QPointF at = onScreen(shown.center());
    if (!press(at)) {
      ADD_FAILURE() << "the window let the press on what it shows through to the window below";
      continue;
    }
    release(at);
    run(1.5);
    EXPECT_FALSE(controller->dragged()) << "the click moved the window";
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(controller->visiblePlace(), PanelPlace::floatCard);
  }
}

// The interface is busy between the press X takes on the first frames of the
// pill and the moment it handles it, and draws the pill's slide on meanwhile,
// up to its rest and the window's refit: by then the pill, and every frame of
// it drawn since, stand below the spot pressed. X took the press where the
// window showed the pill; it is still the pill's click.
TEST_F(PanelPillClick, APressHandledOnlyAfterThePillSlidOnOpensTheCard) {
  for (const double late : {0.15, 0.3, 1.0}) {
    SCOPED_TRACE(late);
    showPill();
    QRectF drawn;
    const QMetaObject::Connection watching = QObject::connect(
        &view(), &PanelSurfaceView::surfaceDrawn, [&](const QPainterPath& shape) { drawn = shape.boundingRect(); });
    run(0.03);
    view().repaint();  // the frame the hand presses on
    QObject::disconnect(watching);
    const QRectF shown = drawn.intersected(QRectF(QPointF(0, 0), QSizeF(view().size())));
    ASSERT_FALSE(shown.isEmpty()) << "no frame drew the pill inside the window";
    const QPointF at = onScreen(shown.center());
    const QPoint window = panel().pos();
    ASSERT_TRUE(takes(at)) << "the window let the press on what it shows through";
    run(late);
    ASSERT_FALSE(view().presentedSurface().contains(at - QPointF(panel().pos())))
        << "the pill has not yet slid past the spot pressed";
    pressTakenAt(at, window);
    release(at + QPointF(1, 1));
    run(1.5);
    EXPECT_FALSE(controller->dragged()) << "the click moved the window";
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(controller->visiblePlace(), PanelPlace::floatCard);
  }
}

// A busy interface draws the pill's slide a frame at a time, far apart: the
// last frame drawn while it moved is some points from where it comes to
// rest. Once its resting frame is drawn, only the pill takes presses; beside
// it they reach the window below.
TEST_F(PanelPillClick, OnceThePillRestsAfterABusySlideOnlyThePillTakesPresses) {
  for (const int apartMs : {60, 120, 200}) {
    SCOPED_TRACE(apartMs);
    showPill();
    QCoreApplication::processEvents();  // the slide starts
    ASSERT_TRUE(view().isAnimating());
    for (int frame = 0; frame < 40 && view().isAnimating(); ++frame) {
      {
        HeldFrames held(panel());
        clock->advance(std::chrono::milliseconds(apartMs));
        QCoreApplication::processEvents();
      }
      QCoreApplication::processEvents();  // the one frame drawn after the busy stretch
    }
    ASSERT_FALSE(view().isAnimating());
    run(0.5);
    const QRectF pill = state().rect(PanelPlace::floatPill).translated(-state().origin());
    const std::optional<QRectF> taking = panel().hitRegion();
    ASSERT_TRUE(taking);
    const auto text = [](const QRectF& r) {
      return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    EXPECT_TRUE(*taking == pill) << "the window takes presses at " << text(*taking) << ", the pill is at "
                                 << text(pill);
  }
}

// The frame that ends the pill's slide, on a machine so busy that time goes
// on while a frame is drawn: the slide's end may pass between the frame's
// reading its values and its drawing being told, and the frame after it,
// at rest, still sets where presses are taken.
TEST_F(PanelPillClick, APillWhoseSlideEndsWhileAFrameIsDrawnTakesPressesOnlyWhereItRests) {
  for (const int perReadingMs : {1, 2, 3, 5}) {
    SCOPED_TRACE(perReadingMs);
    showPill();
    QCoreApplication::processEvents();  // the slide starts
    ASSERT_TRUE(view().isAnimating());
    ClockMovingWhileDrawing busy(clock.clock, view(), Milliseconds(perReadingMs));
    for (int frame = 0; frame < 200 && view().isAnimating(); ++frame) {
      clock->advance(Milliseconds(16));
      QCoreApplication::processEvents();
    }
    ASSERT_FALSE(view().isAnimating());
    for (int frame = 0; frame < 4; ++frame) {
      clock->advance(Milliseconds(16));
      QCoreApplication::processEvents();
    }
    const QRectF pill = state().rect(PanelPlace::floatPill).translated(-state().origin());
    const std::optional<QRectF> taking = panel().hitRegion();
    ASSERT_TRUE(taking);
    EXPECT_TRUE(*taking == pill) << "the window takes presses at " << taking->x() << "," << taking->y() << " "
                                 << taking->width() << "x" << taking->height() << ", the pill is at " << pill.x()
                                 << "," << pill.y() << " " << pill.width() << "x" << pill.height();
  }
}

}  // namespace
}  // namespace brevio
