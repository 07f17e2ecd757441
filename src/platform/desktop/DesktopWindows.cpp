#include "platform/desktop/DesktopWindows.h"

#include "platform/desktop/X11Access.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace brevio {
namespace {

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// The whole property as bytes (items of `format` bits, longs for 32).
std::optional<QByteArray> property(Display* display, Window window, Atom name, Atom type, int* format = nullptr,
                                   unsigned long* count = nullptr) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // 4 MB of property data at most: a list of windows is a few kilobytes.
  if (XGetWindowProperty(display, window, name, 0, 1L << 20, False, type, &actualType, &actualFormat, &items, &after,
                         &data) != Success)
    return std::nullopt;
  if (!data || actualType == None) {
    if (data) XFree(data);
    return std::nullopt;
  }
  const int unit = actualFormat == 32 ? int(sizeof(long)) : actualFormat / 8;
  QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(items) * unit);
  XFree(data);
  if (format) *format = actualFormat;
  if (count) *count = items;
  return bytes;
}

std::vector<unsigned long> cardinals(Display* display, Window window, Atom name, Atom type) {
  int format = 0;
  unsigned long count = 0;
  const auto bytes = property(display, window, name, type, &format, &count);
  if (!bytes || format != 32) return {};
  std::vector<unsigned long> values(count);
  // An empty vector has no storage (a null pointer), which memcpy may not take.
  if (count > 0) std::memcpy(values.data(), bytes->constData(), count * sizeof(unsigned long));
  return values;
}

QString text(Display* display, Window window) {
  if (const auto name = property(display, window, atom(display, "_NET_WM_NAME"), atom(display, "UTF8_STRING")))
    return QString::fromUtf8(*name);
  if (const auto name = property(display, window, XA_WM_NAME, AnyPropertyType)) return QString::fromLatin1(*name);
  return {};
}

std::optional<DesktopWindow> describe(Display* display, Window root, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  DesktopWindow described;
  described.id = quint32(window);
  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
  QRect frame(x, y, attributes.width, attributes.height);
  // The decorations (title bar, borders) belong to the window too: a title
  // can say as much as the content.
  const auto extents = cardinals(display, window, atom(display, "_NET_FRAME_EXTENTS"), XA_CARDINAL);
  if (extents.size() == 4)
    frame.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
  described.frame = frame;
  const auto pid = cardinals(display, window, atom(display, "_NET_WM_PID"), XA_CARDINAL);
  if (!pid.empty()) described.pid = qint64(pid.front());
  XClassHint hint{nullptr, nullptr};
  if (XGetClassHint(display, window, &hint)) {
    if (hint.res_name) described.instance = QString::fromLocal8Bit(hint.res_name);
    if (hint.res_class) described.windowClass = QString::fromLocal8Bit(hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  described.title = text(display, window);
  bool hidden = false;
  const Atom hiddenAtom = atom(display, "_NET_WM_STATE_HIDDEN");
  const Atom aboveAtom = atom(display, "_NET_WM_STATE_ABOVE");
  for (const unsigned long state : cardinals(display, window, atom(display, "_NET_WM_STATE"), XA_ATOM)) {
    if (state == hiddenAtom) hidden = true;
    if (state == aboveAtom) described.above = true;
  }
  described.viewable = attributes.map_state == IsViewable && !hidden;
  const Atom notificationAtom = atom(display, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
  const Atom popupTypes[] = {atom(display, "_NET_WM_WINDOW_TYPE_MENU"), atom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU"),
                             atom(display, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"),
                             atom(display, "_NET_WM_WINDOW_TYPE_TOOLTIP"), atom(display, "_NET_WM_WINDOW_TYPE_COMBO")};
  for (const unsigned long type : cardinals(display, window, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM)) {
    if (type == notificationAtom) described.notification = true;
    if (std::find(std::begin(popupTypes), std::end(popupTypes), Atom(type)) != std::end(popupTypes))
      described.popupType = true;
  }
  described.unmanaged = attributes.override_redirect;
  Window owner = 0;
  if (XGetTransientForHint(display, window, &owner)) described.transientFor = quint32(owner);
  if (XWMHints* hints = XGetWMHints(display, window)) {
    if (hints->flags & WindowGroupHint) described.group = quint32(hints->window_group);
    XFree(hints);
  }
  const auto timeWindow = cardinals(display, window, atom(display, "_NET_WM_USER_TIME_WINDOW"), XA_WINDOW);
  const Window timeHolder = timeWindow.empty() ? window : Window(timeWindow.front());
  const auto userTime = cardinals(display, timeHolder, atom(display, "_NET_WM_USER_TIME"), XA_CARDINAL);
  if (!userTime.empty()) described.userTime = quint32(userTime.front());
  return described;
}

// The root's children bottom to top.
std::vector<Window> rootChildren(Display* display, Window root) {
  Window rootReturn = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return {};
  std::vector<Window> windows(children, children + count);
  if (children) XFree(children);
  return windows;
}

// A mapped override-redirect window that draws (not an input-only one).
bool isShownUnmanaged(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  return attributes.override_redirect && attributes.map_state == IsViewable && attributes.c_class == InputOutput;
}

}  // namespace

namespace DesktopWindows {

std::optional<QList<DesktopWindow>> stacking(Display* display) {
  if (!display) return std::nullopt;
  X11ErrorTrap trap(display);
  const Window root = DefaultRootWindow(display);
  int format = 0;
  unsigned long count = 0;
  const auto list =
      property(display, root, atom(display, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW, &format, &count);
  if (!list || format != 32) return std::nullopt;
  std::vector<unsigned long> ids(count);
  // An empty list has no storage to copy into: memcpy wants it all the same.
  if (count > 0) std::memcpy(ids.data(), list->constData(), count * sizeof(unsigned long));
  QList<DesktopWindow> windows;
  for (const unsigned long id : ids) {
    X11ErrorTrap perWindow(display);
    auto window = describe(display, root, Window(id));
    // A window closed while it was read is left out.
    if (window && !perWindow.failed()) windows.append(std::move(*window));
  }
  return windows;
}

std::optional<QList<DesktopWindow>> shown(Display* display) {
  std::optional<QList<DesktopWindow>> clients = stacking(display);
  if (!clients) return std::nullopt;
  X11ErrorTrap trap(display);
  const Window root = DefaultRootWindow(display);
  QHash<Window, QList<qsizetype>> clientsByTopLevel;
  for (qsizetype i = 0; i < clients->size(); ++i)
    clientsByTopLevel[topLevelWindowOf(display, clients->at(i).id)].append(i);
  QList<DesktopWindow> windows;
  QSet<qsizetype> placed;
  for (const Window child : rootChildren(display, root)) {
    if (const auto held = clientsByTopLevel.constFind(child); held != clientsByTopLevel.constEnd()) {
      for (const qsizetype i : *held) windows.append(clients->at(i));
      placed.unite(QSet<qsizetype>(held->begin(), held->end()));
      continue;
    }
    X11ErrorTrap perWindow(display);
    if (!isShownUnmanaged(display, child)) continue;
    auto window = describe(display, root, child);
    if (window && !perWindow.failed()) windows.append(std::move(*window));
  }
  // A client whose frame was not found (it closed while the tree was read)
  // keeps its place relative to the other clients, at the bottom.
  QList<DesktopWindow> unplaced;
  for (qsizetype i = 0; i < clients->size(); ++i)
    if (!placed.contains(i)) unplaced.append(clients->at(i));
  return unplaced + windows;
}

std::optional<DesktopWindow> active() {
  Display* display = applicationX11Display();
  if (!display) return std::nullopt;
  X11ErrorTrap trap(display);
  const Window root = DefaultRootWindow(display);
  const auto ids = cardinals(display, root, atom(display, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
  if (ids.empty() || ids.front() == 0) return std::nullopt;
  auto window = describe(display, root, Window(ids.front()));
  if (trap.failed()) return std::nullopt;
  return window;
}

bool userMovedOnSince(const QList<DesktopWindow>& before, const std::optional<DesktopWindow>& activeNow, qint64 ownPid) {
  if (!activeNow || activeNow->pid == ownPid) return false;
  for (const DesktopWindow& earlier : before)
    if (earlier.id == activeNow->id) return activeNow->userTime && activeNow->userTime != earlier.userTime;
  return true;
}

bool keyboardGrabbedElsewhere() {
  Display* display = applicationX11Display();
  if (!display) return false;
  X11ErrorTrap trap(display);
  const int status = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
  return status == AlreadyGrabbed || status == GrabFrozen;
}

}  // namespace DesktopWindows

}  // namespace brevio
