#include "library/window/ActivationWhenShown.h"

#include "platform/core/Log.h"
#include "platform/desktop/DesktopWindows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace brevio {
namespace {

BREVIO_LOG_CATEGORY(lcActivation, "Library")

void bringToFront(QWidget* window) {
  window->raise();
  window->activateWindow();
}

// Waits for the window's first exposure, then decides against the
// desktop as it was when the window was asked for.
class FirstExposure final : public QObject {
 public:
  FirstExposure(QWidget* window, QList<DesktopWindow> asked)
      : QObject(window->windowHandle()), m_window(window), m_asked(std::move(asked)) {
    setObjectName(kName);
    window->windowHandle()->installEventFilter(this);
  }

  static inline const QString kName = QStringLiteral("firstExposure");

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* handle = qobject_cast<QWindow*>(watched);
    if (event->type() != QEvent::Expose || !handle || !handle->isExposed()) return false;
    handle->removeEventFilter(this);
    deleteLater();
    if (!m_window) return false;
    if (DesktopWindows::userMovedOnSince(m_asked, DesktopWindows::active(), QCoreApplication::applicationPid())) {
      qCInfo(lcActivation).noquote()
          << QStringLiteral("library: the user went on to another program before the window showed — leaving the keyboard there");
      return false;
    }
    bringToFront(m_window);
    return false;
  }

 private:
  QPointer<QWidget> m_window;
  QList<DesktopWindow> m_asked;
};

}  // namespace

void activateWhenShown(QWidget* window, bool justShown) {
  // A hidden window is activated by the show that brings it.
  if (!window->isVisible()) return;
  QWindow* handle = window->windowHandle();
  // One shown before (minimised, or on another desktop) is brought back at once.
  if (!justShown || !handle || handle->isExposed()) {
    bringToFront(window);
    return;
  }
  // Asked before it maps, the activation would be carried out whenever it
  // maps, however late: the decision waits for the window instead, against
  // the desktop of the latest ask.
  delete handle->findChild<QObject*>(FirstExposure::kName, Qt::FindDirectChildrenOnly);
  new FirstExposure(window, DesktopWindows::stacking().value_or(QList<DesktopWindow>()));
}

}  // namespace brevio
