#include "platform/desktop/KeyboardLayer.h"

#include "platform/core/Clock.h"
#include "platform/core/Log.h"

#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcKeyboardLayer, "Keyboard")

namespace {

Display* asDisplay(void* display) { return static_cast<Display*>(display); }

qint64 nowMs() { return Clock::shared().monotonic().count(); }

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// The X keysym of a character: Latin-1 directly, else the Unicode range.
KeySym keysymOfCharacter(char32_t character) {
  if (character == U'\n') return XK_Return;
  if (character == U'\t') return XK_Tab;
  if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff)) return KeySym(character);
  return KeySym(0x01000000 | character);
}

}  // namespace

KeyboardLayer::KeyboardLayer(QObject* parent) : QObject(parent) {}

KeyboardLayer::~KeyboardLayer() { stop(); }

std::optional<QString> KeyboardLayer::start() {
  if (m_display) return std::nullopt;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return QStringLiteral("No X display is open, so the dictation key cannot be watched.");
  int event = 0;
  int error = 0;
  int major = 2;
  int minor = 2;
  if (!XQueryExtension(display, "XInputExtension", &m_xiOpcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success) {
    XCloseDisplay(display);
    return QStringLiteral("The X server has no XInput2, so the dictation key cannot be watched.");
  }
  int testEvent = 0;
  int testError = 0;
  int testMajor = 0;
  int testMinor = 0;
  if (!XTestQueryExtension(display, &testEvent, &testError, &testMajor, &testMinor)) {
    XCloseDisplay(display);
    return QStringLiteral("The X server has no XTest, so dictated text cannot be pasted.");
  }
  // The XTest keyboard: every synthetic key event, ours or another program's, comes from it.
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    if (devices[i].use == XISlaveKeyboard && QByteArray(devices[i].name).contains("XTEST")) {
      m_xtestKeyboard = devices[i].deviceid;
      break;
    }
  }
  XIFreeDeviceInfo(devices);

  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XISetMask(bits, XI_RawButtonPress);
  XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XFlush(display);
  m_display = display;
  m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
  connect(m_notifier.get(), &QSocketNotifier::activated, this, &KeyboardLayer::readEvents);
  return std::nullopt;
}

void KeyboardLayer::stop() {
  if (!m_display) return;
  m_notifier.reset();
  // Closing drops every grab this connection holds.
  XCloseDisplay(asDisplay(m_display));
  m_display = nullptr;
  m_grabbed.clear();
  m_posted.clear();
}

void KeyboardLayer::setGrabbed(qint64 keysym, bool grabbed) {
  Display* display = asDisplay(m_display);
  if (!display || m_grabbed.contains(keysym) == grabbed) return;
  const KeyCode code = XKeysymToKeycode(display, KeySym(keysym));
  if (code == 0) return;
  auto* previous = XSetErrorHandler(ignoreErrors);
  if (grabbed)
    XGrabKey(display, code, AnyModifier, DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
  else
    XUngrabKey(display, code, AnyModifier, DefaultRootWindow(display));
  XSync(display, False);
  XSetErrorHandler(previous);
  if (grabbed)
    m_grabbed.insert(keysym);
  else
    m_grabbed.remove(keysym);
}

bool KeyboardLayer::fakeKey(unsigned keycode, bool down) {
  Display* display = asDisplay(m_display);
  if (!display || keycode == 0) return false;
  if (!XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime)) return false;
  m_posted.post(keycode, down);
  return true;
}

bool KeyboardLayer::postChord(const QList<qint64>& modifiers, qint64 keysym) {
  Display* display = asDisplay(m_display);
  if (!display) return false;
  QList<unsigned> modifierCodes;
  for (qint64 modifier : modifiers) {
    const KeyCode code = XKeysymToKeycode(display, KeySym(modifier));
    if (code == 0) return false;
    modifierCodes << code;
  }
  const KeyCode key = XKeysymToKeycode(display, KeySym(keysym));
  if (key == 0) return false;
  bool posted = true;
  for (unsigned code : modifierCodes) posted = fakeKey(code, true) && posted;
  posted = fakeKey(key, true) && posted;
  posted = fakeKey(key, false) && posted;
  for (auto it = modifierCodes.rbegin(); it != modifierCodes.rend(); ++it) posted = fakeKey(*it, false) && posted;
  XFlush(display);
  return posted;
}

unsigned KeyboardLayer::spareKeycode() {
  Display* display = asDisplay(m_display);
  int minimum = 0;
  int maximum = 0;
  XDisplayKeycodes(display, &minimum, &maximum);
  int perCode = 0;
  KeySym* map = XGetKeyboardMapping(display, KeyCode(minimum), maximum - minimum + 1, &perCode);
  unsigned spare = 0;
  for (int code = maximum; map && code >= minimum && spare == 0; --code) {
    bool empty = true;
    for (int level = 0; level < perCode; ++level)
      if (map[(code - minimum) * perCode + level] != NoSymbol) empty = false;
    if (empty) spare = unsigned(code);
  }
  if (map) XFree(map);
  return spare;
}

bool KeyboardLayer::typeText(const QString& text) {
  Display* display = asDisplay(m_display);
  if (!display) return false;
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  unsigned spare = 0;
  bool posted = true;
  for (char32_t character : text.toUcs4()) {
    const KeySym keysym = keysymOfCharacter(character);
    KeyCode code = XKeysymToKeycode(display, keysym);
    bool shifted = false;
    if (code != 0) {
      shifted = XkbKeycodeToKeysym(display, code, 0, 0) != keysym && XkbKeycodeToKeysym(display, code, 0, 1) == keysym;
      if (!shifted && XkbKeycodeToKeysym(display, code, 0, 0) != keysym) code = 0;
    }
    if (code == 0) {
      if (spare == 0) spare = spareKeycode();
      if (spare == 0) return false;
      KeySym symbols[2] = {keysym, keysym};
      XChangeKeyboardMapping(display, int(spare), 2, symbols, 1);
      XSync(display, False);
      code = KeyCode(spare);
      shifted = false;
    }
    if (shifted) posted = fakeKey(shift, true) && posted;
    posted = fakeKey(code, true) && posted;
    posted = fakeKey(code, false) && posted;
    if (shifted) posted = fakeKey(shift, false) && posted;
    XSync(display, False);
  }
  if (spare != 0) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display, int(spare), 2, none, 1);
  }
  XFlush(display);
  return posted;
}

std::optional<double> KeyboardLayer::secondsSinceLastButtonPress() const {
  if (!m_lastButtonPressAt) return std::nullopt;
  return double(nowMs() - *m_lastButtonPressAt) / 1000.0;
}

std::optional<bool> KeyboardLayer::isDown(qint64 keysym) const {
  Display* display = asDisplay(m_display);
  if (!display) return std::nullopt;
  const KeyCode code = XKeysymToKeycode(display, KeySym(keysym));
  if (code == 0) return std::nullopt;
  char keys[32] = {};
  XQueryKeymap(display, keys);
  return ((keys[code / 8] >> (code % 8)) & 1) != 0;
}

void KeyboardLayer::readEvents() {
  Display* display = asDisplay(m_display);
  if (!display) return;
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
    // Grabbed keys arrive as core events too; the raw events already told us.
    if (event.type != GenericEvent || event.xcookie.extension != m_xiOpcode) continue;
    if (!XGetEventData(display, &event.xcookie)) continue;
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    const int type = event.xcookie.evtype;
    if (type == XI_RawButtonPress) {
      m_lastButtonPressAt = nowMs();
    } else if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
      RawKeyEvent key;
      key.down = type == XI_RawKeyPress;
      key.repeat = (raw->flags & XIKeyRepeat) != 0;
      key.keysym = qint64(XkbKeycodeToKeysym(display, KeyCode(raw->detail), 0, 0));
      // Only the XTest device carries synthetic keys; a real keyboard's are the user's.
      key.own = raw->sourceid == m_xtestKeyboard && m_posted.claim(unsigned(raw->detail), key.down);
      XFreeEventData(display, &event.xcookie);
      Q_EMIT keyEvent(key);
      continue;
    }
    XFreeEventData(display, &event.xcookie);
  }
}

}  // namespace brevio
