#include "platform/desktop/DesktopWindows.h"

#include <QMutex>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace brevio {
namespace {

QMutex g_mutex;

// Opened on first use and kept: reading published properties needs no
// events, so the connection stays quiet.
Display* display() {
  static Display* connection = XOpenDisplay(nullptr);
  return connection;
}

Atom atom(Display* connection, const char* name) { return XInternAtom(connection, name, False); }

// The items of a 32-bit property (XLib hands them out as longs).
QList<unsigned long> cardinals(Display* connection, Window window, const char* name, Atom type) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  QList<unsigned long> values;
  if (XGetWindowProperty(connection, window, atom(connection, name), 0, 4096, False, type, &actualType, &format, &count,
                         &after, &data) == Success &&
      data && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) values << items[i];
  }
  if (data) XFree(data);
  return values;
}

QString utf8Property(Display* connection, Window window, const char* name) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  QString text;
  if (XGetWindowProperty(connection, window, atom(connection, name), 0, 1024, False, atom(connection, "UTF8_STRING"),
                         &actualType, &format, &count, &after, &data) == Success &&
      data && format == 8)
    text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(count));
  if (data) XFree(data);
  return text;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Reads one window; none when it is gone.
std::optional<DesktopWindow> readWindow(Display* connection, Window window) {
  auto* previous = XSetErrorHandler(ignoreErrors);
  XWindowAttributes attributes;
  const bool alive = XGetWindowAttributes(connection, window, &attributes) != 0;
  std::optional<DesktopWindow> result;
  if (alive) {
    DesktopWindow info;
    info.id = window;
    const QList<unsigned long> pid = cardinals(connection, window, "_NET_WM_PID", XA_CARDINAL);
    if (!pid.isEmpty()) info.processID = qint64(pid.first());
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(connection, window, &hint)) {
      info.instanceName = QString::fromLocal8Bit(hint.res_name);
      info.className = QString::fromLocal8Bit(hint.res_class);
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    info.title = utf8Property(connection, window, "_NET_WM_NAME");
    if (info.title.isEmpty()) {
      char* name = nullptr;
      if (XFetchName(connection, window, &name) && name) {
        info.title = QString::fromLocal8Bit(name);
        XFree(name);
      }
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(connection, window, DefaultRootWindow(connection), 0, 0, &x, &y, &child);
    info.frame = QRect(x, y, attributes.width, attributes.height);
    result = info;
  }
  XSync(connection, False);
  XSetErrorHandler(previous);
  return result;
}

}  // namespace

std::optional<DesktopWindow> DesktopWindows::activeWindow() {
  QMutexLocker lock(&g_mutex);
  Display* connection = display();
  if (!connection) return std::nullopt;
  const QList<unsigned long> active =
      cardinals(connection, DefaultRootWindow(connection), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (active.isEmpty() || active.first() == 0) return std::nullopt;
  return readWindow(connection, Window(active.first()));
}

QList<DesktopWindow> DesktopWindows::stackingOrder() {
  QMutexLocker lock(&g_mutex);
  Display* connection = display();
  QList<DesktopWindow> windows;
  if (!connection) return windows;
  for (unsigned long id : cardinals(connection, DefaultRootWindow(connection), "_NET_CLIENT_LIST_STACKING", XA_WINDOW))
    if (auto window = readWindow(connection, Window(id))) windows << *window;
  return windows;
}

std::optional<DesktopWindow> DesktopWindows::window(quint64 id) {
  QMutexLocker lock(&g_mutex);
  Display* connection = display();
  if (!connection || id == 0) return std::nullopt;
  return readWindow(connection, Window(id));
}

bool DesktopWindows::keyboardGrabbedElsewhere() {
  QMutexLocker lock(&g_mutex);
  Display* connection = display();
  if (!connection) return false;
  const int status =
      XGrabKeyboard(connection, DefaultRootWindow(connection), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabSuccess) XUngrabKeyboard(connection, CurrentTime);
  XSync(connection, False);
  return status == AlreadyGrabbed || status == GrabFrozen;
}

}  // namespace brevio
