#pragma once

#include "dictation/DictationDesktop.h"
#include "platform/core/Clock.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <utility>
#include <memory>
#include <optional>
#include <vector>

namespace brevio::test {

// A desktop with one front application and its focused text field; pastes
// and typing land in the field unless told otherwise.
class FakeDictationDesktop final : public DictationDesktop {
 public:
  KeyHandler handler;
  std::optional<QString> keyFailure;
  bool listening = false;
  QSet<qint64> grabbed;
  std::optional<FrontApplication> front =
      FrontApplication{4242, QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), QRectF(10, 10, 400, 300), false};
  FocusLookup focus = FocusLookup::of(AccessibleRef{QStringLiteral(":1.7"), QStringLiteral("/field")});
  std::optional<int> fieldRole = 61;  // text
  std::optional<QSet<QString>> fieldInterfaces =
      QSet<QString>{QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("org.a11y.atspi.EditableText")};
  QString field;
  bool pasteLands = true;
  // False: the field's count and text cannot be read.
  bool fieldReadable = true;
  // A busy target: a paste shows in the field only this long after it was posted.
  std::optional<Milliseconds> pasteShowsAfter;
  std::unique_ptr<ClockTimer> pasteShowing;
  bool typingLands = true;
  bool grabbedElsewhere = false;
  // The window in front once the paste went out (a field that hands the
  // focus on).
  std::optional<FrontApplication> frontAfterPaste;
  QStringList posted;
  ClipboardSnapshot clipboard{{{QStringLiteral("text/plain"), QByteArray("what the user copied")}}};
  ClipboardSnapshot primary{{{QStringLiteral("text/plain"), QByteArray("what the user selected")}}};
  int changes = 0;
  int primaryChanges = 0;

  std::optional<QString> startKeys(KeyHandler h) override {
    if (keyFailure) return keyFailure;
    handler = std::move(h);
    listening = true;
    return std::nullopt;
  }
  void stopKeys() override {
    listening = false;
    handler = nullptr;
  }
  bool keysWork() const override { return listening; }
  // What the server would say of each key held; unknown keys are none.
  QHash<qint64, bool> physicallyDown;
  std::optional<bool> keyIsDown(qint64 keysym) override {
    if (!physicallyDown.contains(keysym)) return std::nullopt;
    return physicallyDown.value(keysym);
  }
  void setKeyGrabbed(qint64 keysym, bool grab) override {
    if (grab)
      grabbed.insert(keysym);
    else
      grabbed.remove(keysym);
  }
  std::optional<FrontApplication> frontApplication() override { return front; }
  // How long the application takes to name its focus, each time it is
  // asked; none: at once. An answer later than the question's time-out is
  // lost to it.
  std::optional<Milliseconds> focusAnswerDelay;
  std::vector<std::unique_ptr<ClockTimer>> answersOnTheWay;
  FocusLookup lookUpFocus(qint64, float timeoutSeconds) override {
    return answersWithin(timeoutSeconds) ? focus : FocusLookup::unanswered();
  }
  AsyncGate<FocusLookup> askFocus(qint64, float boundSeconds) override {
    AsyncGate<FocusLookup> answer;
    const FocusLookup value = answersWithin(boundSeconds) ? focus : FocusLookup::unanswered();
    if (!focusAnswerDelay) {
      answer.open(value);
      return answer;
    }
    const Milliseconds after = std::min(*focusAnswerDelay, Milliseconds(qint64(boundSeconds * 1000)));
    answersOnTheWay.push_back(Clock::shared().schedule(after, [answer, value]() mutable { answer.open(value); }));
    return answer;
  }
  bool answersWithin(float seconds) const {
    return !focusAnswerDelay || focusAnswerDelay->count() <= qint64(seconds * 1000);
  }
  std::optional<int> role(const AccessibleRef&, float) override { return fieldRole; }
  std::optional<QSet<QString>> interfaces(const AccessibleRef&, float) override { return fieldInterfaces; }
  std::optional<qint64> characterCount(const AccessibleRef&, float) override {
    return fieldReadable ? std::optional<qint64>(field.size()) : std::nullopt;
  }
  std::optional<QString> text(const AccessibleRef&, float) override {
    return fieldReadable ? std::optional<QString>(field) : std::nullopt;
  }
  bool keyboardGrabbedElsewhere() override { return grabbedElsewhere; }
  bool postPaste(bool terminal) override {
    posted << (terminal ? QStringLiteral("Shift+Insert") : QStringLiteral("Ctrl+V"));
    if (frontAfterPaste) front = *frontAfterPaste;
    if (!pasteLands) return true;
    const QString pasted = textOf(terminal ? primary : clipboard);
    if (!pasteShowsAfter) {
      field += pasted;
      return true;
    }
    pasteShowing = Clock::shared().schedule(*pasteShowsAfter, [this, pasted] { field += pasted; });
    return true;
  }
  bool postReturn(bool) override {
    posted << QStringLiteral("Return");
    return true;
  }
  bool typeText(const QString& chunk) override {
    posted << QStringLiteral("type:") + chunk;
    if (typingLands) field += chunk;
    return true;
  }
  std::optional<double> sinceLastClick;
  std::optional<double> secondsSinceLastClick() override { return sinceLastClick; }
  // What happens on the desktop while the clipboard is read (another
  // window taking the focus meanwhile).
  std::function<void()> duringClipboardRead;
  QCoro::Task<ClipboardSnapshot> saveClipboard(ClipboardMode mode) override {
    const ClipboardSnapshot held = board(mode);
    if (duringClipboardRead) std::exchange(duringClipboardRead, nullptr)();
    co_return held;
  }
  void restoreClipboard(const ClipboardSnapshot& snapshot, ClipboardMode mode) override {
    board(mode) = snapshot;
    ++changeCount(mode);
  }
  void writeClipboardText(const QString& text, ClipboardMode mode) override {
    board(mode) = ClipboardSnapshot{{{QStringLiteral("text/plain"), text.toUtf8()}}};
    ++changeCount(mode);
  }
  int clipboardChangeCount(ClipboardMode mode) override { return changeCount(mode); }
  int& changeCount(ClipboardMode mode) { return mode == ClipboardMode::primary ? primaryChanges : changes; }
  ClipboardSnapshot& board(ClipboardMode mode) { return mode == ClipboardMode::primary ? primary : clipboard; }
  QString clipboardText() const { return textOf(clipboard); }
  static QString textOf(const ClipboardSnapshot& snapshot) {
    for (const auto& [format, bytes] : snapshot.formats)
      if (format == QLatin1String("text/plain")) return QString::fromUtf8(bytes);
    return {};
  }
  // The user's own keys.
  void key(qint64 keysym, bool down) {
    if (handler) handler(RawKeyEvent{down, keysym, false, false});
  }
};

}  // namespace brevio::test
