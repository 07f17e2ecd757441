#include "panel/MirrorController.h"

#include "panel/BrevioPanel.h"
#include "panel/MirrorWindowView.h"
#include "platform/core/UserDefaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace brevio {

namespace {

constexpr double anchorGap = 6;
constexpr double fadeInSeconds = 0.18;
const QString cameraKey = QStringLiteral("mirrorCameraID");

void assertMainThread() { Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread()); }

}  // namespace

MirrorController::MirrorController(std::unique_ptr<MirrorCapture> capture, QObject* parent)
    : QObject(parent), m_capture(capture ? std::move(capture) : MirrorCapture::makeDefault()) {
  QPointer<MirrorState> state(&m_state);
  connect(m_capture.get(), &MirrorCapture::luma, this, [state](double value) {
    if (state) state->ingestLuma(value);
  });
}

MirrorController::~MirrorController() {
  removeClickWatch();
  delete m_panel;
}

QRectF MirrorController::mirrorFrame(const QRectF& anchor, const ScreenGeometry& screen) {
  // Global coordinates grow upwards here. The menu bar strip counts as room.
  const QRectF& visible = screen.visibleFrame;
  const double boundsBottom = visible.top();
  const double boundsTop = screen.frame.bottom();
  const double boundsLeft = visible.left();
  const double boundsRight = visible.right();
  double y = anchor.top() - anchorGap - kHeight;
  if (boundsBottom > y) y = anchor.bottom() + anchorGap;
  double x = anchor.center().x() - kWidth / 2;
  x = std::min(boundsRight - kWidth, std::max(x, boundsLeft));
  y = std::min(boundsTop - kHeight, std::max(y, boundsBottom));
  return {x, y, kWidth, kHeight};
}

bool MirrorController::isVisible() const { return m_panel && m_panel->isVisible(); }

void MirrorController::toggle(const QRectF& anchor, const ScreenGeometry& screen,
                              std::optional<Appearance> appearance, std::optional<QDateTime> meetingStart) {
  assertMainThread();
  if (isVisible()) {
    hide();
    return;
  }
  openMirror(anchor, screen, appearance, meetingStart, false);
}

void MirrorController::open(const QRectF& anchor, const ScreenGeometry& screen, std::optional<Appearance> appearance,
                            std::optional<QDateTime> meetingStart) {
  assertMainThread();
  openMirror(anchor, screen, appearance, meetingStart, true);
}

void MirrorController::openMirror(const QRectF& anchor, const ScreenGeometry& screen,
                                  std::optional<Appearance> appearance, std::optional<QDateTime> meetingStart,
                                  bool fromCard) {
  ++m_opening;
  m_openedFromCard = fromCard;
  if (!m_panel) {
    QPointer<MirrorController> self(this);
    m_view = new MirrorWindowView(m_state, [self](const QString& id) {
      if (self) self->selectCamera(id);
    });
    connect(m_capture.get(), &MirrorCapture::picture, m_view, &MirrorWindowView::showPicture);
    m_panel = new BrevioPanel(QRectF(0, 0, kWidth, kHeight), m_view);
    m_panel->setKeyAllowed(false);
  }
  Theme::setAppearanceName(m_panel, !appearance                       ? QStringLiteral("system")
                                    : *appearance == Appearance::dark ? QStringLiteral("dark")
                                                                      : QStringLiteral("light"));
  m_state.reset(meetingStart);
  // Linux has no camera permission to ask for: capture starts at once.
  startCapture();
  present(anchor, screen);
}

void MirrorController::present(const QRectF& anchor, const ScreenGeometry& screen) {
  if (!m_panel) return;
  m_panel->setFrame(mirrorFrame(anchor, screen));
  m_panel->setAlphaValue(0);
  m_panel->orderFront();
  installClickWatch();
  m_panel->animateAlpha(1, fadeInSeconds);
}

void MirrorController::hide() {
  assertMainThread();
  m_capture->stop();
  if (m_panel) m_panel->orderOut();
  removeClickWatch();
}

void MirrorController::startCapture() {
  assertMainThread();
  const QList<MirrorCamera> cameras = m_capture->discoverCameras();
  m_state.setCameras(cameras);
  const std::optional<MirrorCamera> camera =
      chooseCamera(cameras, UserDefaults::standard().string(cameraKey), m_capture->defaultCameraID());
  if (!camera) {
    m_state.setStatus(MirrorState::Status::noCamera);
    return;
  }
  const int generation = m_opening;
  QPointer<MirrorController> self(this);
  const QString id = camera->id;
  const bool queued = m_capture->useCamera(id, [self, generation, id](bool added) {
    if (!self) return;
    if (added) {
      self->m_state.setSelectedCameraID(id);
    } else if (self->m_opening == generation) {
      // A failure of an earlier opening leaves this one alone.
      self->m_state.setStatus(MirrorState::Status::noCamera);
    }
  });
  if (!queued) {
    m_state.setStatus(MirrorState::Status::noCamera);
    return;
  }
  if (!m_capture->isRunning()) m_capture->start();
  m_state.setStatus(MirrorState::Status::live);
}

void MirrorController::selectCamera(const QString& id) {
  assertMainThread();
  const QList<MirrorCamera>& cameras = m_state.cameras();
  if (std::none_of(cameras.begin(), cameras.end(), [&](const MirrorCamera& c) { return c.id == id; })) return;
  QPointer<MirrorController> self(this);
  m_capture->useCamera(id, [self, id](bool added) {
    if (!self || !added) return;
    self->m_state.setSelectedCameraID(id);
    UserDefaults::standard().set(cameraKey, id);
  });
}

// X11 tells an application about its own clicks only: a click in another
// program cannot close the mirror. Opened from the card, a click in any of
// this app's ordinary windows closes it; floating panels leave it open.
void MirrorController::installClickWatch() {
  if (m_watchingClicks || !m_openedFromCard) return;
  qApp->installEventFilter(this);
  m_watchingClicks = true;
}

void MirrorController::removeClickWatch() {
  if (!m_watchingClicks) return;
  qApp->removeEventFilter(this);
  m_watchingClicks = false;
}

bool MirrorController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    const bool panel = qobject_cast<const BrevioPanel*>(window) || window->windowFlags().testFlag(Qt::Tool);
    if (!panel) {
      QTimer::singleShot(0, this, [self = QPointer<MirrorController>(this)] {
        if (self) self->hide();
      });
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace brevio
