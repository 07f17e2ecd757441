#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace brevio {

// One top-level window as the window manager publishes it.
struct DesktopWindow {
  quint64 id = 0;
  qint64 processID = 0;   // _NET_WM_PID; 0 when the window does not say
  QString instanceName;   // WM_CLASS, first part
  QString className;      // WM_CLASS, second part: the application's id
  QString title;          // _NET_WM_NAME, else WM_NAME
  QRect frame;            // root coordinates
  bool operator==(const DesktopWindow&) const = default;
};

// The one reader of the window manager's published state (EWMH):
// the active window, the stacking list, each window's process, class, title
// and place. Uses its own display connection, so any thread may ask; every
// answer is read fresh. Without a display every answer is empty.
class DesktopWindows {
 public:
  static std::optional<DesktopWindow> activeWindow();
  // Bottom to top, as _NET_CLIENT_LIST_STACKING gives them.
  static QList<DesktopWindow> stackingOrder();
  static std::optional<DesktopWindow> window(quint64 id);
  // Another client holds the keyboard grab (a password prompt, a screen
  // locker): a grab of our own would be refused now.
  static bool keyboardGrabbedElsewhere();
};

}  // namespace brevio
