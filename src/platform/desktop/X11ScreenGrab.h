#pragma once

#include <QImage>
#include <QRect>

#include <memory>
#include <optional>

namespace brevio {

// Still pictures of the X screen: an area of the root window, through a
// shared-memory segment where the server offers one (XShm), else a plain
// image request. Main thread only; keeps its segment between grabs. Ends
// before the application object, whose X connection it uses.
class X11ScreenGrab {
 public:
  // None off X11 (no display to grab).
  static std::unique_ptr<X11ScreenGrab> open();
  ~X11ScreenGrab();
  X11ScreenGrab(const X11ScreenGrab&) = delete;
  X11ScreenGrab& operator=(const X11ScreenGrab&) = delete;

  // Whether an X display answers: what stands in for a screen-recording grant.
  static bool displayReachable();

  // The root window's size in pixels.
  QSize rootSize() const;
  // The area (clipped to the root) as an RGB32 picture; a null image when
  // the server refuses.
  QImage grab(const QRect& area);
  bool usesSharedMemory() const { return m_shm != nullptr; }

 private:
  struct Shm;
  explicit X11ScreenGrab(void* display);
  bool ensureShm(QSize size);
  void dropShm();

  void* m_display;
  std::unique_ptr<Shm> m_shm;
  bool m_shmRefused = false;
};

}  // namespace brevio
