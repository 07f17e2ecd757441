#include "library/window/WindowFrameAutosave.h"

#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVariantMap>
#include <QWidget>

#include <algorithm>

namespace brevio {
namespace {

// A drag sends a move per frame; the file is written once it rests.
constexpr Milliseconds kSaveDelay{400};

qint64 overlapArea(const QRect& a, const QRect& b) {
  const QRect common = a.intersected(b);
  return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

}  // namespace

QString windowFrameKey(const QString& name) { return QStringLiteral("windowFrame.") + name; }

std::optional<QRect> storedWindowFrame(const UserDefaults& defaults, const QString& name) {
  const QVariantMap stored = defaults.dictionary(windowFrameKey(name));
  const QStringList fields = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("width"),
                              QStringLiteral("height")};
  int numbers[4] = {};
  for (int i = 0; i < 4; ++i) {
    const QVariant value = stored.value(fields[i]);
    bool ok = value.typeId() != QMetaType::QString;
    if (ok) numbers[i] = value.toInt(&ok);
    if (!ok) return std::nullopt;
  }
  const QRect frame(numbers[0], numbers[1], numbers[2], numbers[3]);
  if (frame.width() <= 0 || frame.height() <= 0) return std::nullopt;
  return frame;
}

void storeWindowFrame(UserDefaults& defaults, const QString& name, const QRect& frame) {
  const QVariantMap value = {{QStringLiteral("x"), frame.x()},
                             {QStringLiteral("y"), frame.y()},
                             {QStringLiteral("width"), frame.width()},
                             {QStringLiteral("height"), frame.height()}};
  if (defaults.dictionary(windowFrameKey(name)) == value) return;
  defaults.set(windowFrameKey(name), value);
}

std::optional<QRect> restoredWindowFrame(const QRect& stored, const QList<QRect>& screens, const QSize& minimum) {
  const QRect* best = nullptr;
  qint64 bestArea = 0;
  for (const QRect& screen : screens) {
    const qint64 area = overlapArea(stored, screen);
    if (area > bestArea) {
      bestArea = area;
      best = &screen;
    }
  }
  if (!best) return std::nullopt;
  const QRect& screen = *best;
  const int width = std::max(std::min(stored.width(), screen.width()), minimum.width());
  const int height = std::max(std::min(stored.height(), screen.height()), minimum.height());
  // Inside the screen where it fits; a window larger than the screen keeps
  // its top-left corner (and so its title bar) on it.
  const int x = std::max(screen.left(), std::min(stored.x(), screen.left() + screen.width() - width));
  const int y = std::max(screen.top(), std::min(stored.y(), screen.top() + screen.height() - height));
  return QRect(x, y, width, height);
}

WindowFrameAutosave::WindowFrameAutosave(QWidget& window, QString name, UserDefaults& defaults)
    : QObject(&window), m_window(&window), m_name(std::move(name)), m_defaults(defaults) {
  window.installEventFilter(this);
  connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowFrameAutosave::save);
}

WindowFrameAutosave::~WindowFrameAutosave() = default;

bool WindowFrameAutosave::restore() {
  if (!m_window) return false;
  const std::optional<QRect> stored = storedWindowFrame(m_defaults, m_name);
  if (!stored) return false;
  QList<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens.append(screen->availableGeometry());
  const std::optional<QRect> frame = restoredWindowFrame(*stored, screens, m_window->minimumSize());
  if (!frame) return false;
  m_restoring = true;
  m_window->setGeometry(*frame);
  m_restoring = false;
  return true;
}

void WindowFrameAutosave::save() {
  m_pending.reset();
  // A minimised, maximised or full-screen window keeps the frame it had
  // before, which is the one to come back to.
  if (!m_window || !m_shown || m_window->isMinimized() || m_window->isMaximized() || m_window->isFullScreen())
    return;
  storeWindowFrame(m_defaults, m_name, m_window->geometry());
}

void WindowFrameAutosave::scheduleSave() {
  if (m_restoring) return;
  m_pending = Clock::shared().schedule(kSaveDelay, [this] { save(); });
}

bool WindowFrameAutosave::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_window) {
    switch (event->type()) {
      case QEvent::Show:
        m_shown = true;
        break;
      case QEvent::Move:
      case QEvent::Resize:
        if (m_shown) scheduleSave();
        break;
      case QEvent::Close:
      case QEvent::Hide:
        save();
        if (event->type() == QEvent::Hide) m_shown = false;
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace brevio
