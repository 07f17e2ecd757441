#include "e2e/WindowPing.h"

#include <X11/Xlib.h>

#include <poll.h>

#include <chrono>

namespace brevio::e2e {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPingEvery = std::chrono::milliseconds(20);
constexpr auto kGiveUpAfter = std::chrono::seconds(30);

bool isAnswer(const XEvent& event, Atom protocols, Atom ping, long serial) {
  return event.type == ClientMessage && event.xclient.message_type == protocols && event.xclient.format == 32 &&
         Atom(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == serial;
}

}  // namespace

WindowPing::WindowPing(const QString& display, const QString& window) {
  bool ok = false;
  const unsigned long id = window.toULong(&ok);
  if (!ok) return;
  m_thread = std::thread([this, name = display.toLocal8Bit(), id] { run(name, id); });
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!m_opened && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

WindowPing::~WindowPing() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

void WindowPing::run(const QByteArray& name, unsigned long window) {
  Display* display = XOpenDisplay(name.constData());
  if (!display) return;
  const Window root = DefaultRootWindow(display);
  // The answer goes to the root window, to whoever listens for its own
  // structure (the window manager listens for its children's).
  XSelectInput(display, root, StructureNotifyMask);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  XSync(display, False);
  m_opened = true;
  long serial = 0;
  while (!m_stop) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(ping);
    event.xclient.data.l[1] = ++serial;
    event.xclient.data.l[2] = long(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    const auto sent = Clock::now();
    bool answered = false;
    while (!answered && !m_stop && Clock::now() - sent < kGiveUpAfter) {
      while (!answered && XPending(display) > 0) {
        XEvent received;
        XNextEvent(display, &received);
        answered = isAnswer(received, protocols, ping, serial);
      }
      if (answered) break;
      pollfd wait{ConnectionNumber(display), POLLIN, 0};
      poll(&wait, 1, 5);
    }
    const qint64 waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    if (answered) ++m_answered;
    if (answered || !m_stop) m_longestMs = std::max<qint64>(m_longestMs, waited);
    std::this_thread::sleep_for(kPingEvery);
  }
  XCloseDisplay(display);
}

}  // namespace brevio::e2e
