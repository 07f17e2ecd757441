#pragma once

#include "platform/desktop/X11Access.h"

#include <QImage>
#include <QSet>

#include <memory>

namespace brevio {

// Pictures of one top-level window as it draws itself, whatever covers it
// or however far it reaches past the screen's edge: the window manager's
// frame around a client window, kept off screen through the Composite
// extension. The redirection is automatic, so the screen looks the same; a
// compositing manager's own redirection is shared, not replaced. Every
// window is given back when the grab ends (the server also drops them when
// the program dies). Main thread only; ends before the display it was
// opened on closes (the application object's, by default).
class X11WindowGrab {
 public:
  // None off X11 or when the server has no Composite 0.2.
  static std::unique_ptr<X11WindowGrab> open(Display* display = applicationX11Display());
  ~X11WindowGrab();
  X11WindowGrab(const X11WindowGrab&) = delete;
  X11WindowGrab& operator=(const X11WindowGrab&) = delete;

  // Keeps the client window's frame drawn off screen from now on, so the
  // parts covered today have their content when a picture is asked for.
  bool follow(quint32 clientWindow);
  // The frame's picture (RGB32) with the client inside; null when the
  // window is gone or not mapped (minimised, on another desktop).
  QImage grab(quint32 clientWindow);

 private:
  explicit X11WindowGrab(void* display);
  unsigned long frameOf(quint32 clientWindow) const;
  // The client's frame, redirected off screen once; 0 when there is none.
  unsigned long followedFrame(quint32 clientWindow);

  void* m_display;
  QSet<unsigned long> m_redirected;
};

}  // namespace brevio
