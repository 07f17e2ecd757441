#include "platform/desktop/X11ScreenGrab.h"

#include "platform/desktop/X11Access.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace brevio {
namespace {

Display* asDisplay(void* display) { return static_cast<Display*>(display); }

}  // namespace

struct X11ScreenGrab::Shm {
  XShmSegmentInfo info{};
  XImage* image = nullptr;
  QSize size;
};

std::unique_ptr<X11ScreenGrab> X11ScreenGrab::open() {
  Display* display = applicationX11Display();
  if (!display) return nullptr;
  return std::unique_ptr<X11ScreenGrab>(new X11ScreenGrab(display));
}

bool X11ScreenGrab::displayReachable() { return applicationX11Display() != nullptr; }

X11ScreenGrab::X11ScreenGrab(void* display) : m_display(display) {}

X11ScreenGrab::~X11ScreenGrab() { dropShm(); }

QSize X11ScreenGrab::rootSize() const {
  Display* display = asDisplay(m_display);
  const int screen = DefaultScreen(display);
  return {DisplayWidth(display, screen), DisplayHeight(display, screen)};
}

void X11ScreenGrab::dropShm() {
  if (!m_shm) return;
  Display* display = asDisplay(m_display);
  {
    X11ErrorTrap trap(display);
    XShmDetach(display, &m_shm->info);
  }
  if (m_shm->image) XDestroyImage(m_shm->image);
  if (m_shm->info.shmaddr) shmdt(m_shm->info.shmaddr);
  m_shm.reset();
}

bool X11ScreenGrab::ensureShm(QSize size) {
  if (m_shm && m_shm->size == size) return true;
  dropShm();
  Display* display = asDisplay(m_display);
  if (m_shmRefused || !XShmQueryExtension(display)) return false;
  const int screen = DefaultScreen(display);
  auto shm = std::make_unique<Shm>();
  shm->size = size;
  shm->image = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                               ZPixmap, nullptr, &shm->info, unsigned(size.width()), unsigned(size.height()));
  if (!shm->image) return false;
  shm->info.shmid = shmget(IPC_PRIVATE, size_t(shm->image->bytes_per_line) * size_t(size.height()), IPC_CREAT | 0600);
  if (shm->info.shmid < 0) {
    XDestroyImage(shm->image);
    return false;
  }
  shm->info.shmaddr = static_cast<char*>(shmat(shm->info.shmid, nullptr, 0));
  // Marked for removal at once: the segment goes when both sides detach,
  // also when this process dies.
  shmctl(shm->info.shmid, IPC_RMID, nullptr);
  if (shm->info.shmaddr == reinterpret_cast<char*>(-1)) {
    shm->info.shmaddr = nullptr;
    XDestroyImage(shm->image);
    return false;
  }
  shm->image->data = shm->info.shmaddr;
  shm->info.readOnly = False;
  X11ErrorTrap trap(display);
  XShmAttach(display, &shm->info);
  if (trap.failed()) {
    // A server on another machine cannot share our memory.
    m_shmRefused = true;
    shmdt(shm->info.shmaddr);
    shm->image->data = nullptr;
    XDestroyImage(shm->image);
    return false;
  }
  m_shm = std::move(shm);
  return true;
}

QImage X11ScreenGrab::grab(const QRect& area) {
  const QRect clipped = area.intersected(QRect(QPoint(0, 0), rootSize()));
  if (clipped.isEmpty()) return {};
  Display* display = asDisplay(m_display);
  const Window root = DefaultRootWindow(display);
  if (ensureShm(clipped.size())) {
    X11ErrorTrap trap(display);
    const Bool ok = XShmGetImage(display, root, m_shm->image, clipped.x(), clipped.y(), AllPlanes);
    if (ok && !trap.failed()) return rgbImage(m_shm->image);
  }
  X11ErrorTrap trap(display);
  XImage* image = XGetImage(display, root, clipped.x(), clipped.y(), unsigned(clipped.width()),
                            unsigned(clipped.height()), AllPlanes, ZPixmap);
  if (!image || trap.failed()) {
    if (image) XDestroyImage(image);
    return {};
  }
  QImage picture = rgbImage(image);
  XDestroyImage(image);
  return picture;
}

}  // namespace brevio
