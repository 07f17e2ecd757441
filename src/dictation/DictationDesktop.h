#pragma once

#include "dictation/DictationTarget.h"
#include "platform/core/SharedTask.h"
#include "platform/desktop/ClipboardSnapshot.h"
#include "platform/desktop/KeyboardLayer.h"

#include <QRectF>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace brevio {

// The front application as the desktop reports it.
struct FrontApplication {
  qint64 processID = 0;
  std::optional<QString> appID;  // the window class
  QString name;
  std::optional<QRectF> windowBounds;
  bool terminalClass = false;
  bool keepsSecrets = false;  // a password manager or keyring
  QString instance;           // the window class's instance part
  QString executable;         // the file name of the process's program
};

// What dictation needs of the desktop: the key, the front application and
// its focus, synthetic keys and the clipboard. The real one speaks X11 and
// AT-SPI; tests script one.
class DictationDesktop {
 public:
  using KeyHandler = std::function<void(const RawKeyEvent&)>;

  virtual ~DictationDesktop() = default;

  // Starts watching every key; an error sentence when it cannot.
  virtual std::optional<QString> startKeys(KeyHandler handler) = 0;
  virtual void stopKeys() = 0;
  virtual bool keysWork() const = 0;
  // Whether the key is held now; none when that cannot be told.
  virtual std::optional<bool> keyIsDown(qint64 keysym) = 0;
  // Keeps the key from the focused program while grabbed.
  virtual void setKeyGrabbed(qint64 keysym, bool grabbed) = 0;

  virtual std::optional<FrontApplication> frontApplication() = 0;
  virtual FocusLookup lookUpFocus(qint64 processID, float timeoutSeconds) = 0;
  // The same question without holding the interface's thread: the gate
  // opens with the answer when it comes, at the latest after `boundSeconds`
  // (unanswered then), so a caller may stop waiting early and look again.
  virtual AsyncGate<FocusLookup> askFocus(qint64 processID, float boundSeconds) = 0;
  virtual std::optional<int> role(const AccessibleRef& element, float timeoutSeconds) = 0;
  virtual std::optional<QSet<QString>> interfaces(const AccessibleRef& element, float timeoutSeconds) = 0;
  virtual std::optional<qint64> characterCount(const AccessibleRef& element, float timeoutSeconds) = 0;
  virtual std::optional<QString> text(const AccessibleRef& element, float timeoutSeconds) = 0;
  // The caret's place in characters; none when the element does not say.
  virtual std::optional<qint64> caretOffset(const AccessibleRef&, float) { return std::nullopt; }
  // Another client holds the keyboard grab (a password prompt, a locker).
  virtual bool keyboardGrabbedElsewhere() = 0;

  // Ctrl+V, or Shift+Insert in a terminal.
  virtual bool postPaste(bool terminal) = 0;
  virtual bool postReturn(bool withControl) = 0;
  virtual bool typeText(const QString& chunk) = 0;
  virtual std::optional<double> secondsSinceLastClick() = 0;

  // The clipboard or the primary selection, saved without holding the
  // interface's thread.
  virtual QCoro::Task<ClipboardSnapshot> saveClipboard(ClipboardMode mode) = 0;
  virtual void restoreClipboard(const ClipboardSnapshot& snapshot, ClipboardMode mode) = 0;
  virtual void writeClipboardText(const QString& text, ClipboardMode mode) = 0;
  virtual int clipboardChangeCount(ClipboardMode mode) = 0;
};

// The desktop of this session: X11 (XInput2, XTest, EWMH) and AT-SPI.
std::unique_ptr<DictationDesktop> makeX11DictationDesktop();

}  // namespace brevio
