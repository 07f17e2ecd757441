#include "panel/BrevioController.h"

#include "panel/BrevioPanel.h"
#include "panel/FloatingPillView.h"
#include "panel/MeetingPanel.h"
#include "panel/PanelSurfaceView.h"
#include "panel/SurfaceAnimation.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace brevio {

namespace {

constexpr double kHalfWidth = PanelSurfaceState::kHalfWidth;
constexpr double kRecordingCardHeight = 390;
constexpr double kDragThreshold = 3;
constexpr double kPlaceResponse = 0.3;
constexpr double kSettleAfterShow = 0.54;
constexpr double kSettleAfterGrow = 0.684;
constexpr double kCapsuleHeight = 32;
// How often the pointer is looked at while the panel shows: X reports no
// pointer motion over other programs' windows to us.
constexpr std::chrono::milliseconds kPointerPoll{33};

void assertMainThread() { Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread()); }

// The global monitor: watches the pointer wherever it is.
class PointerWatch : public QObject {
 public:
  PointerWatch(std::function<void(BrevioController::MouseEvent)> report) : m_report(std::move(report)) {
    const ScreenLayer& layer = ScreenLayer::shared();
    m_last = layer.mouseLocation();
    m_held = layer.leftButtonHeld();
    m_timer = Clock::shared().schedule(kPointerPoll, [this] { poll(); }, kPointerPoll);
  }

 private:
  void poll() {
    const ScreenLayer& layer = ScreenLayer::shared();
    const QPointF location = layer.mouseLocation();
    const bool held = layer.leftButtonHeld();
    const bool moved = location != m_last;
    const bool released = m_held && !held;
    m_last = location;
    m_held = held;
    if (released) m_report(BrevioController::MouseEvent::leftMouseUp);
    if (moved) m_report(held ? BrevioController::MouseEvent::leftMouseDragged : BrevioController::MouseEvent::mouseMoved);
  }

  std::function<void(BrevioController::MouseEvent)> m_report;
  QPointF m_last;
  bool m_held = false;
  std::unique_ptr<ClockTimer> m_timer;
};

// The local monitor: the panel window's own pointer events, left unchanged.
class WindowMouseWatch : public QObject {
 public:
  WindowMouseWatch(QObject* window, std::function<void(BrevioController::MouseEvent)> report)
      : m_window(window), m_report(std::move(report)) {
    if (m_window) m_window->installEventFilter(this);
  }
  ~WindowMouseWatch() override {
    if (m_window) m_window->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonRelease: m_report(BrevioController::MouseEvent::leftMouseUp); break;
      case QEvent::MouseMove: m_report(BrevioController::MouseEvent::mouseMoved); break;
      case QEvent::Enter: m_report(BrevioController::MouseEvent::mouseEntered); break;
      case QEvent::Leave: m_report(BrevioController::MouseEvent::mouseExited); break;
      default: break;
    }
    return false;
  }

 private:
  QPointer<QObject> m_window;
  std::function<void(BrevioController::MouseEvent)> m_report;
};

// The stored appearance setting: light, dark, or none (follow the system).
std::optional<Appearance> storedAppearance() {
  const QString stored = UserDefaults::standard().string(QStringLiteral("appearance")).value_or(QString());
  if (stored == QLatin1String("light")) return Appearance::light;
  if (stored == QLatin1String("dark")) return Appearance::dark;
  return std::nullopt;
}

Appearance systemAppearance() {
  return QCoreApplication::instance() && qGuiApp &&
                 QGuiApplication::palette().color(QPalette::Window).lightness() > 128
             ? Appearance::light
             : Appearance::dark;
}

}  // namespace

QRectF withOuterMargin(const QRectF& area) {
  if (area.top() <= 0) return area;
  return {area.left() - 40, area.top() - 28, area.width() + 80, area.height() + 76};
}

BrevioController::BrevioController(BrevioModel& model, QObject* parent)
    : QObject(parent), m_model(model), m_state(std::make_unique<PanelSurfaceState>()) {
  QPointer<BrevioController> self(this);
  NotificationCenter::shared().observe(QStringLiteral("brevioAppearanceChanged"), this, [self](const QVariant&) {
    if (self && self->m_panel) self->applyStoredAppearance();
  });
}

BrevioController::~BrevioController() {
  m_mouseMonitors.clear();
  delete m_panel.data();
}

PanelSurfaceView* BrevioController::surfaceView() const {
  return m_panel ? qobject_cast<PanelSurfaceView*>(m_panel->rootView()) : nullptr;
}

bool BrevioController::isPanelVisible() const { return m_panel && m_panel->isVisible(); }

void BrevioController::applyStoredAppearance() {
  if (PanelSurfaceView* view = surfaceView()) view->setTheme(storedAppearance().value_or(systemAppearance()));
}

PanelSurfaceView* BrevioController::makeSurfaceView() {
  QPointer<BrevioController> self(this);
  PanelSurfaceView::Actions actions;
  actions.onExpand = [self] {
    if (self && self->onExpand) self->onExpand();
  };
  actions.onDot = [self] {
    if (self && self->onDot) self->onDot();
  };
  actions.onRecord = [self] {
    if (self && self->onRecord) self->onRecord();
  };
  actions.onJoin = [self](const QUrl& link) {
    if (self && self->onJoin) self->onJoin(link);
  };
  actions.onDismiss = [self] {
    if (self && self->onDismiss) self->onDismiss();
  };
  actions.onMirror = [self] {
    if (self && self->onMirror) self->onMirror();
  };
  auto* view = new PanelSurfaceView(m_model, *m_state, std::move(actions));
  view->setTheme(storedAppearance().value_or(systemAppearance()));
  return view;
}

BrevioPanel* BrevioController::makePanel() {
  const bool plain = UserDefaults::standard().boolean(QStringLiteral("tavlin.disableForcedActiveAppearance"));
  const QRectF content(0, 0, PanelSurfaceState::kPanelWidth, kRecordingCardHeight);
  BrevioPanel* panel = plain ? new BrevioPanel(content, makeSurfaceView()) : new MeetingPanel(content, makeSurfaceView());
  panel->setLevel(BrevioPanel::kPopUpMenuLevel);
  panel->setHasShadow(false);
  panel->keepsFrameAsSet = true;
  panel->setMovableByBackground(false);

  QPointer<BrevioController> self(this);
  connect(panel, &BrevioPanel::moved, this, [this] { panelDidMove(); });
  auto* view = qobject_cast<PanelSurfaceView*>(panel->rootView());
  connect(view, &PanelSurfaceView::surfaceDrawn, panel, &BrevioPanel::setDrawnShape);
  // While the surface moves, what takes clicks follows each frame, and the
  // frame that ends the movement as well: drawn once nothing animates any
  // more, it would otherwise leave the union of the frames before it, which
  // a busy interface draws far apart, taking clicks beside the surface. At
  // rest the pointer's looks and the settle step keep it. Whether it moves
  // is the frame's own answer: asked now, after the frame read its values,
  // the end may have passed between, and the final frame would go unheeded.
  connect(view, &PanelSurfaceView::surfaceDrawn, this, [this, view] {
    const bool moving = view->drewMovingFrame();
    if (moving || m_hitFollowsFrames) applyHitRegion();
    m_hitFollowsFrames = moving;
  });
  m_state->setOnHover([self](bool) {
    if (self) self->updateClickThrough();
  });
  m_state->setOnGrow([self](const QRectF& area, std::function<void()> done) {
    QTimer::singleShot(0, QCoreApplication::instance(), [self, area, done = std::move(done)]() mutable {
      if (!self) {
        done();
        return;
      }
      self->growCanvas(area, kSettleAfterGrow, std::move(done));
    });
  });
  panel->setIgnoresMouseEvents(false);
  panel->dragStartsAt = [self](const QPointF& point) { return self && self->canStartDrag(point); };
  panel->setMouseTracking(true);
  return panel;
}

std::optional<ScreenGeometry> BrevioController::currentScreenFrame(const ScreenGeometry& screen) const {
  for (const ScreenGeometry& candidate : ScreenLayer::shared().screens()) {
    if (candidate.name == screen.name) return candidate;
  }
  return std::nullopt;
}

QRectF BrevioController::currentCanvas() const { return {m_state->origin(), m_state->canvas()}; }

// The untucked rectangle of a place; pills are widened to the panel band.
QRectF BrevioController::targetArea(PanelPlace place) const {
  QRectF area = m_state->rect(place, true);
  if (isPillPlace(place)) area = QRectF(area.center().x() - kHalfWidth, area.y(), 2 * kHalfWidth, area.height());
  return area;
}

void BrevioController::show(PanelPlace place, const ScreenGeometry& requested, bool focus) {
  assertMainThread();
  ScreenGeometry chosen = requested;
  if (isFloatingPlace(place) && m_draggedSpot) {
    if (std::optional<ScreenGeometry> spotScreen = screenContaining(*m_draggedSpot)) chosen = *spotScreen;
  }
  if (!m_panel) m_panel = makePanel();
  const bool appearing = m_hiding || !m_panel->isVisible();

  if (place == PanelPlace::floatCard && (m_state->surface() != PanelPlace::floatCard || appearing)) {
    const double height =
        m_model.mode() == BrevioModel::Mode::Recording ? kRecordingCardHeight : m_state->floatIdleHeight();
    SurfaceTransaction::withoutAnimation([&] { m_state->setFloatCardHeight(height); });
  }
  if (place == PanelPlace::floatPill && FloatingPillView::showsReminder(m_model)) {
    // The reminder's first frame already has its width.
    const double width = fittingPillWidth();
    if (width > 0 && width != m_state->pillContentWidth()) {
      SurfaceTransaction::withoutAnimation([&] {
        m_state->bumpFitGen();
        m_state->setPillContentWidth(width);
        m_state->setFloatPillWidth(width);
      });
    }
  }
  m_hoverPlace = place;

  if (m_hiding || !m_panel->isVisible() || m_state->surface() != place) ++m_token;
  const qint64 token = m_token;
  m_hiding = false;
  applyStoredAppearance();

  const std::optional<ScreenGeometry> now = currentScreenFrame(chosen);
  const bool sameScreen = m_panel->isVisible() && m_screen && m_screen->name == chosen.name && now &&
                          now->frame == m_placedFrame;
  if (sameScreen) {
    placeOnSameScreen(place, appearing, token);
  } else {
    placeAfresh(place, now.value_or(chosen), appearing, token);
  }

  m_panel->setKeyAllowed(isCardPlace(place));
  if (focus && place == PanelPlace::floatCard) m_panel->makeKey();
  if (!isCardPlace(place) && m_panel->isKey()) m_panel->resignKey();
  installMouseMonitors();
}

// The width a floating pill would take now, measured on a copy whose
// buttons do nothing; it offers a mirror only when this controller can open one.
double BrevioController::fittingPillWidth() const {
  FloatingPillView::Actions actions{[] {}, [] {}, [](QUrl) {}, [] {}, {}, {}};
  if (onMirror) actions.onMirror = [] {};
  const FloatingPillView pill(m_model, std::move(actions));
  return pill.contentWidth();
}

void BrevioController::placeOnSameScreen(PanelPlace place, bool appearing, qint64 token) {
  if (m_state->entrance() != 0) {
    SurfaceTransaction::withAnimation(SurfaceAnimation::spring(kPlaceResponse), [&] { m_state->setEntrance(0); });
  }
  if (appearing && m_state->inkOut()) SurfaceTransaction::withoutAnimation([&] { m_state->setInkOut(std::nullopt); });
  if (m_panel->alphaValue() < 1) m_panel->animateAlpha(1, 0.12);
  if (!m_state->tucked()) {
    morph(place);
    return;
  }
  applyWindowBehaviour(place);
  const QRectF window = withOuterMargin(currentCanvas().united(targetArea(place)));
  QPointer<BrevioController> self(this);
  auto untuck = [self, token, place] {
    if (!self || self->m_token != token) return;
    PanelSurfaceState& state = *self->m_state;
    SurfaceTransaction::withAnimation(SurfaceAnimation::spring(kPlaceResponse), [&] {
      state.setSurface(place);
      state.setInk(place);
      state.setInkOut(std::nullopt);
      state.setTucked(false);
      state.setBand(isNotchPlace(place) ? 1 : 0);
      state.setGlassFloating(isFloatingPlace(place));
    });
  };
  if (resizeWithoutAnimation(window)) {
    QTimer::singleShot(0, this, untuck);
  } else {
    untuck();
  }
  scheduleSettle(kSettleAfterShow);
}

void BrevioController::placeAfresh(PanelPlace place, const ScreenGeometry& screen, bool appearing, qint64 token) {
  SurfaceTransaction::withoutAnimation([&] {
    notchGeometry(screen);
    m_state->setSurface(place);
    m_state->setInk(place);
    m_state->setInkOut(std::nullopt);
    m_state->setGlassFloating(isFloatingPlace(place));
    m_state->setTucked(isNotchPlace(place));
    m_state->setBand(isNotchPlace(place) ? 1 : 0);
    const bool slides = isFloatingPlace(place) && appearing;
    m_state->setEntrance(slides ? -m_state->rect(place).bottom() : 0);
  });
  const bool slides = m_state->entrance() != 0;
  m_panel->setAlphaValue(isNotchPlace(place) || slides ? 1 : 0);

  QRectF area;
  if (isNotchPlace(place)) {
    area = withOuterMargin(targetArea(place).united(m_state->notch()));
    if (place != PanelPlace::notchPill) area = withOuterMargin(m_state->rect(place, true).united(m_state->notch()));
  } else if (slides) {
    const QRectF r = m_state->rect(place);
    area = withOuterMargin(r).united(QRectF(r.left(), 0, r.width(), r.bottom()));
  } else {
    area = withOuterMargin(m_state->rect(place));
  }
  resizeWithoutAnimation(area);
  applyWindowBehaviour(place);
  m_panel->orderFront();
  m_panel->update();
  m_hovering = false;

  QPointer<BrevioController> self(this);
  QTimer::singleShot(0, this, [self, token, place, slides] {
    if (self) self->entrance(token, place, slides);
  });
}

void BrevioController::entrance(qint64 token, PanelPlace place, bool slides) {
  if (m_token != token) return;
  if (isNotchPlace(place)) {
    SurfaceTransaction::withAnimation(SurfaceAnimation::spring(kPlaceResponse), [&] { m_state->setTucked(false); });
  } else if (slides) {
    SurfaceTransaction::withAnimation(SurfaceAnimation::spring(kPlaceResponse), [&] { m_state->setEntrance(0); });
  } else if (m_panel) {
    m_panel->animateAlpha(1, 0.15);
  }
  scheduleSettle(kSettleAfterShow);
}

bool BrevioController::resizeWithoutAnimation(const QRectF& canvasRect) {
  if (!m_panel || !m_screen) return false;
  const QRectF r = QRectF(canvasRect.toAlignedRect());
  const QRectF f = m_screen->frame;
  const QRectF frame(f.left() + r.left(), f.bottom() - r.bottom(), r.width(), r.height());
  const bool originChanged = r.topLeft() != m_state->origin();
  if (!originChanged && r.size() == m_state->canvas() && m_panel->frame() == frame) return false;
  SurfaceTransaction::withoutAnimation([&] {
    m_state->setOrigin(r.topLeft());
    m_state->setCanvas(r.size());
  });
  m_panel->setFrame(frame);
  m_panel->update();
  return originChanged;
}

void BrevioController::applyWindowBehaviour(PanelPlace place) {
  if (!m_panel) return;
  if (isNotchPlace(place)) {
    m_panel->explicitDragThreshold.reset();
    m_panel->setLevel(BrevioPanel::kPopUpMenuLevel);
    return;
  }
  m_panel->explicitDragThreshold = kDragThreshold;
  m_panel->setMovableByBackground(false);
  if (!(m_panel->isVisible() && isNotchPlace(m_state->surface()))) m_panel->setLevel(BrevioPanel::kFloatingLevel);
}

void BrevioController::scheduleSettle(double seconds) {
  if (m_hiding) return;
  using std::chrono::milliseconds;
  const milliseconds previous = m_settleDue.token == m_token ? m_settleDue.at : milliseconds::min();
  const milliseconds now = Clock::shared().monotonic();
  const milliseconds due = std::max(previous, now + milliseconds(static_cast<qint64>(seconds * 1000)));
  m_settleDue = {m_token, due};
  const qint64 token = m_token;
  QPointer<BrevioController> self(this);
  runOnMainAfter(this, std::max<double>(0, (due - now).count() / 1000.0), [self, token, due] {
    if (self) self->settle(token, due);
  });
}

void BrevioController::growCanvas(const QRectF& area, double settleAfter, std::function<void()> then) {
  const QRectF window = withOuterMargin(currentCanvas().united(area));
  if (resizeWithoutAnimation(window)) {
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(then));
  } else if (then) {
    then();
  }
  scheduleSettle(settleAfter);
}

void BrevioController::showBin(const QRectF& anchor) {
  if (!m_screen || !isCardPlace(m_state->surface()) || !(anchor.width() > 0)) return;
  const PanelPlace bin = isNotchPlace(m_state->surface()) ? PanelPlace::notchBin : PanelPlace::floatBin;
  const QRectF a = anchor.translated(m_state->origin());
  const double width = m_state->binRect().width();
  SurfaceTransaction::withoutAnimation([&] {
    m_state->setBinRect(QRectF(a.right() + 4 - width, a.center().y() - kCapsuleHeight / 2, width, kCapsuleHeight));
  });
  show(bin, *m_screen, false);
}

void BrevioController::installMouseMonitors() {
  if (m_mouseMonitors.empty()) {
    QPointer<BrevioController> self(this);
    auto report = [self](MouseEvent event) {
      if (self) self->handleMouseEvent(event);
    };
    m_mouseMonitors.push_back(std::make_unique<PointerWatch>(report));
    if (m_panel && m_panel->windowHandle()) {
      m_mouseMonitors.push_back(std::make_unique<WindowMouseWatch>(m_panel->windowHandle(), report));
    }
  }
  updateClickThrough();
}

std::optional<PanelPlace> BrevioController::visiblePlace() const {
  if (!isPanelVisible() || m_hiding) return std::nullopt;
  if (m_state->tucked() && isNotchPlace(m_state->surface())) return std::nullopt;
  return m_state->surface();
}

std::optional<BrevioController::Anchor> BrevioController::panelAnchor() const {
  if (!isPanelVisible() || !m_screen) return std::nullopt;
  const QRectF r = m_state->rect(m_state->surface());
  const QRectF f = m_screen->frame;
  Anchor anchor{QRectF(f.left() + r.left(), f.bottom() - r.bottom(), r.width(), r.height()), *m_screen,
                std::nullopt};
  anchor.appearance = isNotchPlace(m_state->surface()) ? std::optional(Appearance::dark) : storedAppearance();
  return anchor;
}

}  // namespace brevio
