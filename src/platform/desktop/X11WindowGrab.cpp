#include "platform/desktop/X11WindowGrab.h"

#include "platform/desktop/X11Access.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

namespace brevio {
namespace {

Display* asDisplay(void* display) { return static_cast<Display*>(display); }

// Naming a window's off-screen picture needs Composite 0.2.
bool hasComposite(Display* display) {
  int event = 0;
  int error = 0;
  if (!XCompositeQueryExtension(display, &event, &error)) return false;
  int major = 0;
  int minor = 2;
  return XCompositeQueryVersion(display, &major, &minor) && (major > 0 || minor >= 2);
}

}  // namespace

std::unique_ptr<X11WindowGrab> X11WindowGrab::open(Display* display) {
  if (!display || !hasComposite(display)) return nullptr;
  return std::unique_ptr<X11WindowGrab>(new X11WindowGrab(display));
}

X11WindowGrab::X11WindowGrab(void* display) : m_display(display) {}

X11WindowGrab::~X11WindowGrab() {
  Display* display = asDisplay(m_display);
  X11ErrorTrap trap(display);
  for (const unsigned long frame : std::as_const(m_redirected))
    XCompositeUnredirectWindow(display, frame, CompositeRedirectAutomatic);
}

// The window manager reparents a client into its frame: the frame is the
// client's ancestor just below the root (the client itself without one).
unsigned long X11WindowGrab::frameOf(quint32 clientWindow) const {
  Display* display = asDisplay(m_display);
  X11ErrorTrap trap(display);
  const unsigned long frame = topLevelWindowOf(display, clientWindow);
  return trap.failed() ? 0 : frame;
}

unsigned long X11WindowGrab::followedFrame(quint32 clientWindow) {
  const unsigned long frame = frameOf(clientWindow);
  if (frame == 0 || m_redirected.contains(frame)) return frame;
  Display* display = asDisplay(m_display);
  X11ErrorTrap trap(display);
  XCompositeRedirectWindow(display, frame, CompositeRedirectAutomatic);
  if (trap.failed()) return 0;
  m_redirected.insert(frame);
  return frame;
}

bool X11WindowGrab::follow(quint32 clientWindow) { return followedFrame(clientWindow) != 0; }

QImage X11WindowGrab::grab(quint32 clientWindow) {
  const unsigned long frame = followedFrame(clientWindow);
  if (frame == 0) return {};
  Display* display = asDisplay(m_display);
  X11ErrorTrap trap(display);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, frame, &attributes) || attributes.map_state != IsViewable) return {};
  // An unmapped window has no picture; naming one is an error the trap takes.
  const Pixmap pixmap = XCompositeNameWindowPixmap(display, frame);
  if (trap.failed() || pixmap == 0) return {};
  const unsigned int width = unsigned(attributes.width + 2 * attributes.border_width);
  const unsigned int height = unsigned(attributes.height + 2 * attributes.border_width);
  XImage* image = XGetImage(display, pixmap, 0, 0, width, height, AllPlanes, ZPixmap);
  QImage picture;
  if (image && !trap.failed()) {
    // A pixmap's image names no colours; the window's visual does.
    image->red_mask = attributes.visual->red_mask;
    image->green_mask = attributes.visual->green_mask;
    image->blue_mask = attributes.visual->blue_mask;
    picture = rgbImage(image);
  }
  if (image) XDestroyImage(image);
  XFreePixmap(display, pixmap);
  return picture;
}

}  // namespace brevio
