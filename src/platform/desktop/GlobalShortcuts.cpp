#include "platform/desktop/GlobalShortcuts.h"

#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcShortcuts, "Shortcuts")

namespace {

// Caps Lock and Num Lock must not change whether a combination matches, so
// every grab is repeated with each of their states.
constexpr unsigned kLockMasks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kModifierMask = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;

Display* asDisplay(void* display) { return static_cast<Display*>(display); }

bool g_grabRefused = false;
int noteRefusedGrab(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess) g_grabRefused = true;
  return 0;
}

unsigned long keysymFor(const QString& name) {
  static const QHash<QString, QString> aliases{
      {QStringLiteral("Esc"), QStringLiteral("Escape")}, {QStringLiteral("Del"), QStringLiteral("Delete")},
      {QStringLiteral("Ins"), QStringLiteral("Insert")},  {QStringLiteral("PgUp"), QStringLiteral("Prior")},
      {QStringLiteral("PgDown"), QStringLiteral("Next")}, {QStringLiteral("Space"), QStringLiteral("space")},
      {QStringLiteral("Enter"), QStringLiteral("Return")}, {QStringLiteral("Backspace"), QStringLiteral("BackSpace")},
  };
  const QString xName = aliases.value(name, name);
  const KeySym symbol = XStringToKeysym(xName.toLatin1().constData());
  return symbol == NoSymbol ? 0 : symbol;
}

}  // namespace

GlobalShortcuts& GlobalShortcuts::shared() {
  static GlobalShortcuts* shortcuts = new GlobalShortcuts(qEnvironmentVariable("DISPLAY"));
  return *shortcuts;
}

GlobalShortcuts::GlobalShortcuts(const QString& display, QObject* parent) : QObject(parent) {
  if (display.isEmpty()) return;
  m_display = XOpenDisplay(display.toLocal8Bit().constData());
  if (!m_display) {
    qCWarning(lcShortcuts) << "global shortcuts: cannot open the X display" << display;
    return;
  }
  m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(asDisplay(m_display)), QSocketNotifier::Read);
  connect(m_notifier.get(), &QSocketNotifier::activated, this, &GlobalShortcuts::readEvents);
}

GlobalShortcuts::~GlobalShortcuts() {
  m_notifier.reset();
  if (m_display) XCloseDisplay(asDisplay(m_display));  // the server drops this connection's grabs
}

std::optional<GlobalShortcuts::Combination> GlobalShortcuts::parse(const QString& keys) {
  const QStringList parts = keys.split(QLatin1Char('+'));
  if (parts.size() < 2) return std::nullopt;  // a bare key would swallow normal typing
  Combination combination;
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
    const QString modifier = parts.at(i).trimmed();
    if (modifier == QLatin1String("Ctrl")) combination.modifiers |= ControlMask;
    else if (modifier == QLatin1String("Alt")) combination.modifiers |= Mod1Mask;
    else if (modifier == QLatin1String("Shift")) combination.modifiers |= ShiftMask;
    else if (modifier == QLatin1String("Meta")) combination.modifiers |= Mod4Mask;
    else return std::nullopt;
  }
  combination.keysym = keysymFor(parts.last().trimmed());
  if (combination.keysym == 0) return std::nullopt;
  return combination;
}

std::optional<QString> GlobalShortcuts::shortcut(const QString& name) const {
  std::optional<QString> keys = UserDefaults::standard().string(storageKey(name));
  if (keys && keys->isEmpty()) return std::nullopt;
  return keys;
}

void GlobalShortcuts::setShortcut(const QString& name, const std::optional<QString>& keys) {
  if (keys && !keys->isEmpty())
    UserDefaults::standard().set(storageKey(name), *keys);
  else
    UserDefaults::standard().remove(storageKey(name));
  if (m_bindings.contains(name)) regrab(name);
}

void GlobalShortcuts::onKeyDown(const QString& name, QObject* context, std::function<void()> handler) {
  Binding& binding = m_bindings[name];
  binding.context = context;
  binding.handler = std::move(handler);
  regrab(name);
}

bool GlobalShortcuts::isGrabbed(const QString& name) const {
  const auto it = m_bindings.constFind(name);
  return it != m_bindings.cend() && it->grabbed.has_value();
}

bool GlobalShortcuts::isListening(const QString& name) const {
  const auto it = m_bindings.constFind(name);
  return m_display && !m_suspended && it != m_bindings.cend() && it->handler && it->context;
}

void GlobalShortcuts::setSuspended(bool suspended) {
  if (suspended == m_suspended) return;
  m_suspended = suspended;
  for (auto it = m_bindings.begin(); it != m_bindings.end(); ++it) {
    if (suspended) release(*it);
    else regrab(it.key());
  }
}

void GlobalShortcuts::release(Binding& binding) {
  if (!binding.grabbed || !m_display) return;
  Display* display = asDisplay(m_display);
  for (unsigned lock : kLockMasks)
    XUngrabKey(display, int(binding.keycode), binding.grabbed->modifiers | lock, DefaultRootWindow(display));
  XFlush(display);
  binding.grabbed.reset();
}

void GlobalShortcuts::regrab(const QString& name) {
  Binding& binding = m_bindings[name];
  release(binding);
  if (!m_display || m_suspended) return;
  const std::optional<QString> keys = shortcut(name);
  if (!keys) return;
  const std::optional<Combination> combination = parse(*keys);
  if (!combination) {
    qCWarning(lcShortcuts) << "global shortcuts: cannot use" << *keys << "for" << name;
    return;
  }
  Display* display = asDisplay(m_display);
  const KeyCode keycode = XKeysymToKeycode(display, combination->keysym);
  if (keycode == 0) return;

  // Another client holding the combination answers BadAccess; the default
  // handler would end the process, so errors are caught for these calls only.
  XSync(display, False);
  g_grabRefused = false;
  XErrorHandler previous = XSetErrorHandler(&noteRefusedGrab);
  for (unsigned lock : kLockMasks)
    XGrabKey(display, keycode, combination->modifiers | lock, DefaultRootWindow(display), False, GrabModeAsync,
             GrabModeAsync);
  XSync(display, False);
  XSetErrorHandler(previous);

  binding.keycode = keycode;
  binding.grabbed = combination;
  if (g_grabRefused) {
    qCWarning(lcShortcuts) << "global shortcuts:" << *keys << "is taken by another application";
    release(binding);
  }
  readEvents();  // XSync may have queued events the socket will not announce again
}

void GlobalShortcuts::readEvents() {
  if (!m_display) return;
  Display* display = asDisplay(m_display);
  QList<std::function<void()>> fired;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != KeyPress) continue;
    const unsigned modifiers = event.xkey.state & kModifierMask;
    for (const Binding& binding : std::as_const(m_bindings)) {
      if (binding.grabbed && binding.context && binding.handler && binding.keycode == event.xkey.keycode &&
          binding.grabbed->modifiers == modifiers)
        fired.append(binding.handler);
    }
  }
  for (const auto& handler : fired) handler();
}

}  // namespace brevio
