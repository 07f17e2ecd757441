#include "screen/ScreenContextCapture.h"

#include "platform/desktop/CallPrograms.h"
#include "platform/core/Log.h"
#include "platform/core/ProcessTree.h"
#include "platform/desktop/DesktopWindows.h"
#include "platform/desktop/PrivatePrograms.h"
#include "platform/desktop/X11ScreenGrab.h"
#include "platform/desktop/X11WindowGrab.h"
#include "screen/ScreenContextProcessor.h"
#include "screen/ScreenFrameSelector.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace brevio {

BREVIO_LOG_CATEGORY(lcScreenCapture, "ScreenContext")

namespace {

using ScreenSourceResolver::Candidate;
using ScreenSourceResolver::Display;
using ScreenSourceResolver::WindowShot;

// The program a window belongs to, as call detection names programs: the
// desktop-entry id of its executable, else of its application scope, else
// its window class.
std::optional<QString> appIdFor(qint64 pid, const QString& windowClass) {
  if (pid > 0) {
    if (const std::optional<ProcessInfo> process = ProcessTree().process(pid)) {
      if (const CallProgram* program = callProgramForExecutable(process->executable))
        if (!program->desktopIds.isEmpty()) return program->desktopIds.first();
      if (!process->appId.isEmpty()) return process->appId;
    }
  }
  if (!windowClass.isEmpty()) return windowClass.toLower();
  return std::nullopt;
}

// The windows the window manager manages: menus and bubbles are never a
// meeting window, a front window or a cover.
QList<Candidate> managedCandidates(const QList<ScreenContextCapture::Window>& windows) {
  QList<Candidate> candidates;
  for (const ScreenContextCapture::Window& window : windows)
    if (!window.unmanaged) candidates.append(window.candidate);
  return candidates;
}

bool isPrivateWindow(const QList<ScreenContextCapture::Window>& windows, quint32 id) {
  return std::any_of(windows.begin(), windows.end(), [id](const ScreenContextCapture::Window& window) {
    return window.candidate.windowID == id && window.privateApp;
  });
}

QRectF nativeRect(const QRect& rect, double ratio) {
  return QRectF(rect.x() * ratio, rect.y() * ratio, rect.width() * ratio, rect.height() * ratio);
}

// A grab on the application's X connection, opened at its first use and
// shared by the copies of one run's desktop. It ends with the last of them,
// the capture, while the connection is open: kept past the application
// object, it would give its server resources back on a closed connection.
template <typename Grab>
using GrabHolder = std::shared_ptr<std::unique_ptr<Grab>>;

template <typename Grab>
Grab* openedGrab(const GrabHolder<Grab>& holder) {
  if (!*holder) *holder = Grab::open();
  return holder->get();
}

}  // namespace

ScreenContextCapture::Desktop ScreenContextCapture::systemDesktop() {
  Desktop desktop;
  // One of each per run: the windows the window grab keeps off screen, and
  // the screen grab's shared segment, are given back with them.
  auto screenGrab = std::make_shared<std::unique_ptr<X11ScreenGrab>>();
  auto windowGrab = std::make_shared<std::unique_ptr<X11WindowGrab>>();
  desktop.reachable = [screenGrab] { return X11ScreenGrab::displayReachable() && openedGrab(screenGrab); };
  desktop.windows = []() -> std::optional<QList<Window>> {
    const std::optional<QList<DesktopWindow>> shown = DesktopWindows::shown();
    if (!shown) return std::nullopt;
    QList<Window> windows;
    for (const DesktopWindow& window : *shown) {
      Window seen;
      seen.candidate.windowID = window.id;
      seen.candidate.pid = window.pid;
      seen.candidate.appId = appIdFor(window.pid, window.windowClass);
      if (!window.title.isEmpty()) seen.candidate.title = window.title;
      seen.candidate.frame = QRectF(window.frame);
      seen.candidate.layer = window.above || window.unmanaged ? 1 : 0;
      seen.candidate.onScreen = window.viewable;
      seen.privateApp = window.notification ||
                        isPrivateProgram(window.instance, window.windowClass, seen.candidate.appId) ||
                        isPrivateUnmanagedWindow(window, *shown);
      seen.unmanaged = window.unmanaged;
      windows.append(seen);
    }
    return windows;
  };
  desktop.displays = [] {
    QList<Display> displays;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i)
      displays.append({quint32(i + 1), nativeRect(screens[i]->geometry(), screens[i]->devicePixelRatio())});
    return displays;
  };
  desktop.frontmost = []() -> std::optional<quint32> {
    if (const std::optional<DesktopWindow> active = DesktopWindows::active()) return active->id;
    return std::nullopt;
  };
  desktop.ownWindows = [] {
    QList<QRectF> rects;
    for (QWindow* window : QGuiApplication::topLevelWindows())
      if (window->isVisible()) rects.append(nativeRect(window->frameGeometry(), window->devicePixelRatio()));
    return rects;
  };
  desktop.grab = [screenGrab](const QRectF& area) {
    X11ScreenGrab* grab = openedGrab(screenGrab);
    return grab ? grab->grab(area.toAlignedRect()) : QImage();
  };
  desktop.grabWindow = [windowGrab](quint32 window) {
    X11WindowGrab* grab = openedGrab(windowGrab);
    return grab ? grab->grab(window) : QImage();
  };
  desktop.followWindow = [windowGrab](quint32 window) {
    if (X11WindowGrab* grab = openedGrab(windowGrab)) grab->follow(window);
  };
  return desktop;
}

ScreenContextCapture::ScreenContextCapture(ScreenContextProcessor* processor, std::function<Stamp()> clock,
                                           std::function<void(ScreenContextState)> onState, Milliseconds interval,
                                           Desktop desktop, QObject* parent)
    : QObject(parent),
      m_processor(processor),
      m_clock(std::move(clock)),
      m_onState(std::move(onState)),
      m_interval(interval),
      m_desktop(std::move(desktop)) {}

ScreenContextCapture::~ScreenContextCapture() {
  if (m_loop) m_loop->cancel();
}

void ScreenContextCapture::setSource(const Source& source) {
  if (source != m_source) m_source = source;
}

void ScreenContextCapture::unpinDisplay() {
  if (!m_pinned) return;
  m_pinned.reset();
  qCInfo(lcScreenCapture).noquote() << QStringLiteral("screen-context: display unpinned, displays or space changed");
}

void ScreenContextCapture::start() {
  if (m_loop || m_accessLost) return;
  m_loop.emplace();
  QCoro::Task<void> loop = runLoop(m_loop->token());
  Q_UNUSED(loop);
}

void ScreenContextCapture::stop() {
  if (m_loop) m_loop->cancel();
  m_loop.reset();
  m_lastState.reset();
}

QCoro::Task<void> ScreenContextCapture::runLoop(CancellationToken token) {
  QPointer<ScreenContextCapture> self(this);
  while (self && !token.isCancelled()) {
    QCoro::Task<void> ticking = self->tick();
    co_await ticking;
    if (!self || token.isCancelled()) co_return;
    // The next tick starts an interval after this one ended, so a slow
    // tick stretches the period instead of piling up.
    QCoro::Task<bool> sleeping = Clock::shared().sleep(m_interval, token);
    co_await sleeping;
  }
}

void ScreenContextCapture::markAccessLost() {
  report(ScreenContextState::NoAccess);
  if (m_accessLost) return;
  m_accessLost = true;
  if (m_loop) m_loop->cancel();
  m_loop.reset();
  qCInfo(lcScreenCapture).noquote()
      << QStringLiteral("screen-context: screen recording access gone, no more frames this meeting");
}

void ScreenContextCapture::report(ScreenContextState state) {
  if (m_lastState && *m_lastState == state) return;
  m_lastState = state;
  static const char* const names[] = {"running", "paused", "noAccess", "sourceNotFound"};
  qCInfo(lcScreenCapture).noquote() << QStringLiteral("screen-context: state %1").arg(QLatin1String(names[int(state)]));
  if (m_onState) m_onState(state);
}

void ScreenContextCapture::noteOutcome(const QString& outcome) {
  if (m_lastOutcome && *m_lastOutcome == outcome) return;
  m_lastOutcome = outcome;
  qCInfo(lcScreenCapture).noquote() << QStringLiteral("screen-context: frames %1").arg(outcome);
}

void ScreenContextCapture::noteWindowShot(WindowShot shot) {
  if (m_lastWindowShot && *m_lastWindowShot == shot) return;
  m_lastWindowShot = shot;
  qCInfo(lcScreenCapture).noquote()
      << QStringLiteral("screen-context: meeting window %1").arg(ScreenSourceResolver::windowShotName(shot));
}

QCoro::Task<void> ScreenContextCapture::tick() {
  if (m_inFlight) {
    ++m_skippedTicks;
    co_return;
  }
  m_inFlight = true;
  QPointer<ScreenContextCapture> self(this);
  if (!m_desktop.reachable || !m_desktop.reachable()) {
    markAccessLost();
    m_inFlight = false;
    co_return;
  }
  // Without the window manager's list nothing says where a password manager
  // or a messenger shows, so nothing could be painted over: no picture.
  const std::optional<QList<Window>> listed = m_desktop.windows ? m_desktop.windows() : std::nullopt;
  if (!listed) {
    if (!m_windowListMissing)
      qCWarning(lcScreenCapture).noquote()
          << QStringLiteral("screen-context: no pictures, the window manager lists no windows "
                            "(_NET_CLIENT_LIST_STACKING), so private windows could not be painted over");
    m_windowListMissing = true;
    report(ScreenContextState::SourceNotFound);
    m_inFlight = false;
    co_return;
  }
  if (m_windowListMissing)
    qCInfo(lcScreenCapture).noquote() << QStringLiteral("screen-context: the window manager lists windows again");
  m_windowListMissing = false;
  const QList<Window> windows = *listed;
  for (const Target& target : resolveTargets(windows)) {
    QCoro::Task<void> capturing = capture(target, windows);
    co_await capturing;
    if (!self) co_return;
    if (m_accessLost) break;
  }
  m_inFlight = false;
}

QList<ScreenContextCapture::Target> ScreenContextCapture::resolveTargets(const QList<Window>& windows) {
  ++m_tickCount;
  const qint64 ownPid = QCoreApplication::applicationPid();
  const QList<Candidate> candidates = managedCandidates(windows);
  const QList<Display> displays = m_desktop.displays ? m_desktop.displays() : QList<Display>();
  const bool browser = m_source.appId && browserAppIds().contains(*m_source.appId);

  std::optional<Candidate> meeting;
  if (m_source.appId)
    meeting = ScreenSourceResolver::meetingWindow(candidates, *m_source.appId, ownPid, browser, true);
  std::optional<Candidate> front;
  if (const std::optional<quint32> active = m_desktop.frontmost ? m_desktop.frontmost() : std::nullopt) {
    qint64 frontPid = 0;
    for (const Candidate& window : candidates)
      if (window.windowID == *active) frontPid = window.pid;
    for (const Candidate& window : candidates)
      if (frontPid != 0 && frontPid != ownPid && window.pid == frontPid && window.onScreen && window.layer == 0 &&
          window.frame.width() >= 100)
        if (!front || window.frame.width() * window.frame.height() > front->frame.width() * front->frame.height())
          front = window;
  }
  if (m_pinned && std::none_of(displays.begin(), displays.end(), [&](const Display& d) { return d.id == *m_pinned; })) {
    qCInfo(lcScreenCapture).noquote() << QStringLiteral("screen-context: display lost");
    m_pinned.reset();
  }
  std::optional<Display> chosen;
  ScreenDisplayReason reason = ScreenDisplayReason::mainDisplay;
  if (meeting) {
    chosen = ScreenSourceResolver::display(meeting->frame, displays);
    reason = ScreenDisplayReason::meetingWindow;
  }
  if (!chosen && m_pinned) {
    for (const Display& display : displays)
      if (display.id == *m_pinned) {
        chosen = display;
        reason = ScreenDisplayReason::pinned;
      }
  }
  if (!chosen && front) {
    chosen = ScreenSourceResolver::display(front->frame, displays);
    reason = ScreenDisplayReason::frontmostWindow;
  }
  if (!chosen && !displays.isEmpty()) {
    chosen = displays.first();
    reason = ScreenDisplayReason::mainDisplay;
  }
  if (!chosen) {
    report(ScreenContextState::SourceNotFound);
    return {};
  }
  if (!m_pinned || *m_pinned != chosen->id || m_lastReason != reason)
    qCInfo(lcScreenCapture).noquote()
        << QStringLiteral("screen-context: display pinned, %1").arg(screenDisplayReasonName(reason));
  m_pinned = chosen->id;
  m_lastReason = reason;

  QStringList excluded;
  for (const Window& window : windows)
    if (window.privateApp || window.candidate.pid == ownPid)
      excluded.append(window.candidate.appId.value_or(QStringLiteral("unknown")));
  excluded.sort();
  excluded.removeDuplicates();
  if (excluded != m_lastExcluded) {
    m_lastExcluded = excluded;
    qCInfo(lcScreenCapture).noquote() << QStringLiteral("screen-context: left out %1").arg(excluded.join(u','));
  }

  QList<Target> targets{Target{chosen->frame, ScreenSourceKind::screen, chosen->id}};
  if (const std::optional<Target> window = meetingWindowTarget(candidates, windows, chosen->frame))
    targets.append(*window);
  return targets;
}

std::optional<ScreenContextCapture::Target> ScreenContextCapture::meetingWindowTarget(
    const QList<Candidate>& candidates, const QList<Window>& windows, const QRectF& displayFrame) {
  if (!m_source.appId) return std::nullopt;
  const qint64 ownPid = QCoreApplication::applicationPid();
  const bool browser = browserAppIds().contains(*m_source.appId);
  if (browser)
    for (const Candidate& window : candidates)
      if (window.appId == m_source.appId && window.layer > 0 && window.onScreen &&
          !m_floaterFirstSeen.contains(window.windowID))
        m_floaterFirstSeen.insert(window.windowID, m_tickCount);
  QSet<qint64> ignoring{ownPid};
  for (const Window& window : windows)
    if (window.privateApp && window.candidate.pid > 0) ignoring.insert(window.candidate.pid);
  // A window on screen is kept drawn off screen from the first sight, so
  // that once covered its hidden parts have their content; it is
  // photographed on its own only while something hides part of it. A
  // private program's window never is, even when it holds the call: its
  // own picture could not be painted over.
  const auto ownPictureWhenCovered = [&](const Candidate& window, WindowShot coveredShot) -> std::optional<Target> {
    if ((window.pid > 0 && ignoring.contains(window.pid)) || isPrivateWindow(windows, window.windowID)) {
      noteWindowShot(WindowShot::privateProgram);
      return std::nullopt;
    }
    if (m_desktop.followWindow) m_desktop.followWindow(window.windowID);
    QSet<qint64> besides = ignoring;
    besides.insert(window.pid);
    const double share = ScreenSourceResolver::coveredShare(
        window.frame, ScreenSourceResolver::windowsAbove(window.windowID, candidates), besides, displayFrame);
    noteWindowShot(share > 0 ? coveredShot : WindowShot::visible);
    if (share <= 0) return std::nullopt;
    return Target{window.frame, ScreenSourceKind::meetingWindow, window.windowID};
  };

  if (const std::optional<Candidate> found =
          ScreenSourceResolver::meetingWindow(candidates, *m_source.appId, ownPid, browser, false)) {
    m_meetingPid = found->pid;
    m_meetingSeenTick = m_tickCount;
    if (found->onScreen) return ownPictureWhenCovered(*found, WindowShot::covered);
    // A minimised window, or one on another desktop, is unmapped: X keeps no
    // picture of it, so only the display is photographed.
    noteWindowShot(WindowShot::offScreen);
    return std::nullopt;
  }
  std::optional<Candidate> floating;
  if (browser && m_meetingPid && m_meetingSeenTick)
    floating = ScreenSourceResolver::pictureInPicture(candidates, *m_meetingPid, m_floaterFirstSeen, m_tickCount,
                                                      *m_meetingSeenTick);
  if (floating) return ownPictureWhenCovered(*floating, WindowShot::pip);
  noteWindowShot(WindowShot::notFound);
  return std::nullopt;
}

QCoro::Task<void> ScreenContextCapture::capture(Target target, QList<Window> windows) {
  QPointer<ScreenContextCapture> self(this);
  if (!m_clock || !m_clock()) co_return;
  const bool window = target.kind == ScreenSourceKind::meetingWindow;
  QImage image;
  if (window) image = m_desktop.grabWindow ? m_desktop.grabWindow(target.identity) : QImage();
  else image = m_desktop.grab ? m_desktop.grab(target.area) : QImage();
  if (image.isNull()) {
    qCWarning(lcScreenCapture).noquote() << QStringLiteral("screen-context: capture failed: %1")
                                                .arg(QStringLiteral("the display gave no picture"));
    co_return;
  }
  const Stamp stamp = m_clock();
  if (!stamp) co_return;
  // Nothing below (the checks, the reading, the store, a description) may
  // ever see a private or own window. A window's own picture holds nothing
  // of the windows around it.
  if (!window)
    image = paintOverPrivateWindows(std::move(image), target.area.topLeft(), windows,
                                    m_desktop.ownWindows ? m_desktop.ownWindows() : QList<QRectF>(),
                                    QCoreApplication::applicationPid());
  const QString kindName = window ? QStringLiteral("meetingWindow") : QStringLiteral("screen");
  if (const std::optional<QString> problem = frameImageProblem(image, target.area.toAlignedRect().size())) {
    noteOutcome(QStringLiteral("invalid-%1-%2").arg(*problem, kindName));
    co_return;
  }
  image = downscaledToSide(image, kMaxSide);
  ++m_captures;
  report(ScreenContextState::Running);
  if (!m_processor) co_return;
  ScreenShot shot;
  shot.image = std::move(image);
  shot.elapsed = std::max(0.0, stamp->first);
  shot.observedAt = stamp->second;
  shot.source = window ? QStringLiteral("Meeting window") : QStringLiteral("Screen");
  shot.kind = target.kind;
  shot.identity = target.identity;
  QCoro::Task<std::pair<ScreenFrameOutcome, QString>> processing = m_processor->process(std::move(shot));
  const std::pair<ScreenFrameOutcome, QString> outcome = co_await processing;
  if (self) self->noteOutcome(screenFrameOutcomeLabel(outcome.first));
}

QImage paintOverPrivateWindows(QImage picture, const QPointF& origin, const QList<ScreenContextCapture::Window>& windows,
                               const QList<QRectF>& ownWindows, qint64 ownPid) {
  QRegion hidden;
  for (qsizetype i = 0; i < windows.size(); ++i) {
    const ScreenContextCapture::Window& window = windows[i];
    if (!window.candidate.onScreen || !(window.privateApp || window.candidate.pid == ownPid)) continue;
    QRegion shown(window.candidate.frame.toAlignedRect());
    for (qsizetype above = i + 1; above < windows.size(); ++above) {
      const ScreenContextCapture::Window& cover = windows[above];
      // A menu or tooltip may be see-through or screen-wide: only a managed
      // window hides what lies under it.
      if (cover.candidate.onScreen && !cover.unmanaged && !cover.privateApp && cover.candidate.pid != ownPid)
        shown -= QRegion(cover.candidate.frame.toAlignedRect());
    }
    hidden += shown;
  }
  // The program's own windows, also those the window manager does not list
  // (menus, pop-ups, the panel).
  for (const QRectF& own : ownWindows) hidden += QRegion(own.toAlignedRect());
  if (hidden.isEmpty()) return picture;
  hidden.translate(-origin.toPoint());
  QPainter painter(&picture);
  painter.setClipRegion(hidden);
  painter.fillRect(picture.rect(), QColor(128, 128, 128));
  return picture;
}

std::optional<QString> frameImageProblem(const QImage& image, QSize expected) {
  if (std::abs(image.width() - expected.width()) > 2 || std::abs(image.height() - expected.height()) > 2)
    return QStringLiteral("wrongSize");
  const std::optional<ScreenFingerprint> grey = ScreenFingerprint::of(image);
  if (!grey) return QStringLiteral("blank");
  const auto [darkest, brightest] = std::minmax_element(grey->cells.begin(), grey->cells.end());
  if (*brightest - *darkest < 4) return QStringLiteral("blank");
  return std::nullopt;
}

}  // namespace brevio
