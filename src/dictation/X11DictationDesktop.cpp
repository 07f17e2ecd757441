#include "dictation/DictationDesktop.h"

#include "dictation/OwnWindowFocus.h"

#include "platform/desktop/AccessibilityBus.h"
#include "platform/desktop/DesktopApplications.h"
#include "platform/desktop/DesktopWindows.h"
#include "platform/desktop/PrivatePrograms.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <X11/keysym.h>

#include <algorithm>

namespace brevio {
namespace {

int milliseconds(float seconds) { return std::max(1, int(seconds * 1000)); }

QThreadPool& focusLookups() {
  static QThreadPool pool;
  return pool;
}

FocusLookup lookUpOnTheBus(qint64 processID, float timeoutSeconds) {
  const AccessibilityBus::Focus focus = AccessibilityBus::shared().focusedElement(processID, milliseconds(timeoutSeconds));
  switch (focus.answer) {
    case AccessibilityBus::FocusAnswer::element: return FocusLookup::of(focus.element);
    case AccessibilityBus::FocusAnswer::none: return FocusLookup::nothing();
    case AccessibilityBus::FocusAnswer::unknown: break;
  }
  return FocusLookup::unanswered();
}

class X11DictationDesktop final : public DictationDesktop {
 public:
  std::optional<QString> startKeys(KeyHandler handler) override {
    if (const auto failure = m_keys.start()) return failure;
    QObject::disconnect(m_connection);
    m_connection = QObject::connect(&m_keys, &KeyboardLayer::keyEvent, &m_keys,
                                    [handler = std::move(handler)](const RawKeyEvent& event) { handler(event); });
    return std::nullopt;
  }
  void stopKeys() override {
    QObject::disconnect(m_connection);
    m_keys.stop();
  }
  bool keysWork() const override { return m_keys.isListening(); }
  std::optional<bool> keyIsDown(qint64 keysym) override { return m_keys.isDown(keysym); }
  void setKeyGrabbed(qint64 keysym, bool grabbed) override { m_keys.setGrabbed(keysym, grabbed); }

  std::optional<FrontApplication> frontApplication() override {
    const std::optional<DesktopWindow> window = DesktopWindows::active();
    if (!window) return std::nullopt;
    FrontApplication app;
    app.processID = window->pid;
    if (!window->windowClass.isEmpty()) app.appID = window->windowClass;
    app.name = window->windowClass.isEmpty() ? window->title : window->windowClass;
    if (window->frame.isValid()) app.windowBounds = QRectF(window->frame);
    app.terminalClass = DictationTarget::isTerminalClass(window->windowClass) ||
                        DictationTarget::isTerminalClass(window->instance);
    app.keepsSecrets = keepsSecrets(window->instance, window->windowClass, std::nullopt);
    app.instance = window->instance;
    app.executable = DesktopApplications::executableOfProcess(window->pid);
    return app;
  }
  FocusLookup lookUpFocus(qint64 processID, float timeoutSeconds) override {
    if (processID == QCoreApplication::applicationPid()) return OwnWindowFocus::lookUp();
    return lookUpOnTheBus(processID, timeoutSeconds);
  }
  AsyncGate<FocusLookup> askFocus(qint64 processID, float boundSeconds) override {
    AsyncGate<FocusLookup> answer;
    if (processID == QCoreApplication::applicationPid()) {
      answer.open(OwnWindowFocus::lookUp());
      return answer;
    }
    // A pool of its own: the shared one may be full of decodes. The walk is
    // bounded by its own time-out, so a thread is back within the bound
    // whatever the application does.
    focusLookups().start(
        [answer, processID, boundSeconds]() mutable { answer.open(lookUpOnTheBus(processID, boundSeconds)); });
    return answer;
  }
  std::optional<int> role(const AccessibleRef& element, float timeoutSeconds) override {
    if (OwnWindowFocus::isOwn(element)) return OwnWindowFocus::role();
    return AccessibilityBus::shared().role(element, milliseconds(timeoutSeconds));
  }
  std::optional<QSet<QString>> interfaces(const AccessibleRef& element, float timeoutSeconds) override {
    if (OwnWindowFocus::isOwn(element)) return std::optional<QSet<QString>>(OwnWindowFocus::interfaces());
    return AccessibilityBus::shared().interfaces(element, milliseconds(timeoutSeconds));
  }
  std::optional<qint64> characterCount(const AccessibleRef& element, float timeoutSeconds) override {
    if (OwnWindowFocus::isOwn(element)) return OwnWindowFocus::characterCount();
    return AccessibilityBus::shared().characterCount(element, milliseconds(timeoutSeconds));
  }
  std::optional<QString> text(const AccessibleRef& element, float timeoutSeconds) override {
    if (OwnWindowFocus::isOwn(element)) return OwnWindowFocus::text();
    return AccessibilityBus::shared().text(element, milliseconds(timeoutSeconds));
  }
  std::optional<qint64> caretOffset(const AccessibleRef& element, float timeoutSeconds) override {
    if (OwnWindowFocus::isOwn(element)) return std::nullopt;
    return AccessibilityBus::shared().caretOffset(element, milliseconds(timeoutSeconds));
  }
  bool keyboardGrabbedElsewhere() override { return DesktopWindows::keyboardGrabbedElsewhere(); }

  bool postPaste(bool terminal) override {
    return terminal ? m_keys.postChord({XK_Shift_L}, XK_Insert) : m_keys.postChord({XK_Control_L}, XK_v);
  }
  bool postReturn(bool withControl) override {
    return m_keys.postChord(withControl ? QList<qint64>{XK_Control_L} : QList<qint64>{}, XK_Return);
  }
  bool typeText(const QString& chunk) override { return m_keys.typeText(chunk); }
  std::optional<double> secondsSinceLastClick() override { return m_keys.secondsSinceLastButtonPress(); }

  QCoro::Task<ClipboardSnapshot> saveClipboard(ClipboardMode mode) override { return Clipboard::save(mode); }
  void restoreClipboard(const ClipboardSnapshot& snapshot, ClipboardMode mode) override {
    Clipboard::restore(snapshot, mode);
  }
  void writeClipboardText(const QString& text, ClipboardMode mode) override { Clipboard::writeText(text, mode); }
  int clipboardChangeCount(ClipboardMode mode) override { return Clipboard::changeCount(mode); }

 private:
  KeyboardLayer m_keys;
  QMetaObject::Connection m_connection;
};

}  // namespace

std::unique_ptr<DictationDesktop> makeX11DictationDesktop() { return std::make_unique<X11DictationDesktop>(); }

}  // namespace brevio
