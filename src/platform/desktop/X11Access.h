#pragma once

// The application's own X connection, for the desktop readers and the screen
// grab. Main thread only.
typedef struct _XDisplay Display;
struct _XImage;

class QImage;

namespace brevio {

// Qt's connection to the X server; null off X11 (offscreen tests, Wayland).
Display* applicationX11Display();

// A 24- or 32-bit TrueColor picture in the server's usual byte order (every
// X server a desktop runs today), copied into an RGB32 image; a null image
// for any other layout rather than a garbled one.
QImage rgbImage(const _XImage* image);

// The root's child that holds the window: the window manager's frame around
// a client it reparented, or the window itself. 0 when the window is gone.
unsigned long topLevelWindowOf(Display* display, unsigned long window);

// While alive, X protocol errors on the display are counted instead of
// ending the process (a window can vanish between two requests). The
// destructor syncs first, so every request made in its scope is judged.
class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Syncs and tells whether any error arrived since the trap was set.
  bool failed();

 private:
  Display* m_display;
  int m_errorsBefore;
};

}  // namespace brevio
