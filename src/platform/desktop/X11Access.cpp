#include "platform/desktop/X11Access.h"

#include <QGuiApplication>
#include <QImage>

#include <X11/Xlib.h>

namespace brevio {
namespace {

int g_errors = 0;
int g_depth = 0;  // traps may nest; the outermost installs and restores
XErrorHandler g_previous = nullptr;

int countError(Display*, XErrorEvent*) {
  ++g_errors;
  return 0;
}

}  // namespace

Display* applicationX11Display() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->display() : nullptr;
}

QImage rgbImage(const XImage* image) {
  if (image->bits_per_pixel != 32 || image->red_mask != 0xFF0000 || image->green_mask != 0xFF00 ||
      image->blue_mask != 0xFF)
    return {};
  const QImage view(reinterpret_cast<const uchar*>(image->data), image->width, image->height, image->bytes_per_line,
                    QImage::Format_RGB32);
  return view.copy();
}

unsigned long topLevelWindowOf(Display* display, unsigned long window) {
  for (int depth = 0; depth < 16; ++depth) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
  return 0;
}

X11ErrorTrap::X11ErrorTrap(Display* display) : m_display(display), m_errorsBefore(g_errors) {
  if (m_display) XSync(m_display, False);
  if (g_depth++ == 0) g_previous = XSetErrorHandler(&countError);
}

X11ErrorTrap::~X11ErrorTrap() {
  if (m_display) XSync(m_display, False);
  if (--g_depth == 0) XSetErrorHandler(g_previous);
}

bool X11ErrorTrap::failed() {
  if (m_display) XSync(m_display, False);
  return g_errors != m_errorsBefore;
}

}  // namespace brevio
