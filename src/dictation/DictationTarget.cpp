#include "dictation/DictationTarget.h"

#include "dictation/DictationDesktop.h"
#include "dictation/DeadlineRace.h"
#include "dictation/DictationLog.h"
#include "platform/core/Clock.h"

namespace brevio {
namespace {

// Roles that take text: entries, text views, combo boxes, password fields,
// web documents, and terminals (which take a paste).
const QSet<int>& focusTextRoles() {
  static const QSet<int> roles{AtspiRole::entry,        AtspiRole::text,          AtspiRole::comboBox,
                               AtspiRole::passwordText, AtspiRole::documentWeb,   AtspiRole::documentFrame,
                               AtspiRole::terminal};
  return roles;
}

// Interfaces only text-bearing elements implement.
const QSet<QString>& focusTextInterfaces() {
  static const QSet<QString> names{QStringLiteral("org.a11y.atspi.EditableText")};
  return names;
}

// Controls and containers that take no text.
const QSet<int>& focusControlRoles() {
  static const QSet<int> roles{
      AtspiRole::pushButton, AtspiRole::toggleButton, AtspiRole::checkBox,      AtspiRole::radioButton,
      AtspiRole::slider,     AtspiRole::spinButton,   AtspiRole::menu,          AtspiRole::menuItem,
      AtspiRole::menuBar,    AtspiRole::popupMenu,    AtspiRole::checkMenuItem, AtspiRole::radioMenuItem,
      AtspiRole::window,     AtspiRole::frame,        AtspiRole::dialog,        AtspiRole::toolBar,
      AtspiRole::scrollBar,  AtspiRole::splitPane,    AtspiRole::image,         AtspiRole::icon,
      AtspiRole::pageTabList, AtspiRole::progressBar};
  return roles;
}

constexpr float kFirstTimeout = 0.1f;
constexpr float kLaterTimeout = 0.25f;

// The front application and its window, its focus not yet asked.
std::optional<DictationTarget> captureFront(DictationDesktop& desktop, float messagingTimeout) {
  const std::optional<FrontApplication> front = desktop.frontApplication();
  if (!front) return std::nullopt;
  DictationTarget target;
  target.processID = front->processID;
  target.bundleID = front->appID;
  target.name = !front->name.isEmpty() ? front->name
                : front->appID        ? *front->appID
                                      : QStringLiteral("pid ") + QString::number(front->processID);
  target.focusLookup = FocusLookup::unanswered();
  target.windowBounds = front->windowBounds;
  target.messagingTimeout = messagingTimeout;
  target.terminal = front->terminalClass;
  target.keepsSecrets = front->keepsSecrets;
  return target;
}

Milliseconds millisecondsOf(float seconds) { return Milliseconds(qint64(seconds * 1000)); }

struct AskedTarget {
  DictationTarget target;
  bool late = false;  // answered after the first time-out, within the whole bound
};

// The first capture of the settled one, its focus asked once for the whole
// bound: an application that answers after the first time-out (busy
// drawing, a large tree) is still heard, where asking anew would start its
// wait over.
QCoro::Task<std::optional<AskedTarget>> askedCapture(DictationDesktop& desktop) {
  std::optional<DictationTarget> target = captureFront(desktop, kFirstTimeout);
  if (!target) co_return std::nullopt;
  if (target->processID <= 0) co_return AskedTarget{*target, false};
  const AsyncGate<FocusLookup> asked = desktop.askFocus(target->processID, kFirstTimeout + kLaterTimeout);
  if (const std::optional<FocusLookup> early = co_await awaitWithDeadline(millisecondsOf(kFirstTimeout), asked.wait())) {
    target->focusLookup = *early;
    co_return AskedTarget{*target, false};
  }
  const std::optional<FocusLookup> late = co_await awaitWithDeadline(millisecondsOf(kLaterTimeout), asked.wait());
  target->focusLookup = late.value_or(FocusLookup::unanswered());
  target->messagingTimeout = kLaterTimeout;
  co_return AskedTarget{*target, true};
}

}  // namespace

QCoro::Task<std::optional<DictationTarget>> DictationTarget::patientCapture(DictationDesktop& desktop,
                                                                            Milliseconds patience) {
  std::optional<DictationTarget> target = captureFront(desktop, kLaterTimeout);
  if (!target || target->processID <= 0) co_return target;
  const AsyncGate<FocusLookup> asked = desktop.askFocus(target->processID, float(patience.count()) / 1000.0f);
  target->focusLookup = (co_await awaitWithDeadline(patience, asked.wait())).value_or(FocusLookup::unanswered());
  co_return target;
}

std::optional<DictationTarget> DictationTarget::capture(DictationDesktop& desktop, float messagingTimeout) {
  std::optional<DictationTarget> target = captureFront(desktop, messagingTimeout);
  if (target && target->processID > 0) target->focusLookup = desktop.lookUpFocus(target->processID, messagingTimeout);
  return target;
}

QCoro::Task<std::optional<DictationTarget>> DictationTarget::settledCapture(DictationDesktop& desktop) {
  const std::optional<AskedTarget> asked = co_await askedCapture(desktop);
  if (!asked) co_return std::nullopt;
  const DictationTarget& first = asked->target;
  const auto tellAskedAgain = [&](const DictationTarget& kept) {
    dictationLog(QStringLiteral("%1 did not name its focus in time — asked again, %2")
                     .arg(first.name, kept.focusLookup.isElement() ? QStringLiteral("got it")
                                                                    : QStringLiteral("still nothing")));
  };
  // The answer came after the first time-out: it is the second look's.
  if (asked->late) {
    tellAskedAgain(first);
    co_return first;
  }
  std::optional<int> role;
  std::optional<QSet<QString>> names;
  if (first.focusLookup.isElement()) {
    role = desktop.role(first.focusLookup.element, first.messagingTimeout);
    names = desktop.interfaces(first.focusLookup.element, first.messagingTimeout);
  }
  const FocusVerdict verdict = judgeFocus(first.focusLookup, role, names);
  if (verdict == FocusVerdict::likelyText) {
    if (first.focusLookup.kind != FocusLookup::Kind::unknown) co_return first;
    const DictationTarget kept = capture(desktop, kLaterTimeout).value_or(first);
    tellAskedAgain(kept);
    co_return kept;
  }
  // Doubtful or a control: toolkits sometimes publish the focus a moment
  // late, so look twice more before giving up.
  co_await Clock::shared().sleep(Milliseconds(100));
  DictationTarget kept = capture(desktop, kLaterTimeout).value_or(first);
  if (kept.focusLookup.isElement()) co_return kept;
  co_await Clock::shared().sleep(Milliseconds(250));
  co_return capture(desktop, kLaterTimeout).value_or(kept);
}

FocusVerdict DictationTarget::judgeFocus(const FocusLookup& lookup, const std::optional<int>& role,
                                         const std::optional<QSet<QString>>& interfaces) {
  if (lookup.kind == FocusLookup::Kind::unknown) return FocusVerdict::likelyText;
  if (lookup.kind == FocusLookup::Kind::none) return FocusVerdict::doubtful;
  if (role && focusTextRoles().contains(*role)) return FocusVerdict::likelyText;
  if (!interfaces) return role && focusControlRoles().contains(*role) ? FocusVerdict::notText : FocusVerdict::likelyText;
  if (interfaces->intersects(focusTextInterfaces())) return FocusVerdict::likelyText;
  if (!role) return FocusVerdict::doubtful;
  if (focusControlRoles().contains(*role)) return FocusVerdict::notText;
  return FocusVerdict::doubtful;
}

bool DictationTarget::isSamePlace(const DictationTarget& before, const DictationTarget& now) {
  if (before.processID != now.processID) return false;
  if (before.focusLookup.isElement() || now.focusLookup.isElement())
    return before.focusLookup.isElement() && now.focusLookup.isElement() &&
           before.focusLookup.element == now.focusLookup.element;
  return before.bundleID == now.bundleID && before.windowBounds && before.windowBounds == now.windowBounds;
}

bool DictationTarget::isTerminalClass(const QString& windowClass) {
  static const QSet<QString> terminals{
      QStringLiteral("xterm"),          QStringLiteral("uxterm"),         QStringLiteral("urxvt"),
      QStringLiteral("rxvt"),           QStringLiteral("gnome-terminal"), QStringLiteral("gnome-terminal-server"),
      QStringLiteral("org.gnome.terminal"), QStringLiteral("org.gnome.console"), QStringLiteral("kgx"),
      QStringLiteral("konsole"),        QStringLiteral("org.kde.konsole"), QStringLiteral("xfce4-terminal"),
      QStringLiteral("mate-terminal"),  QStringLiteral("lxterminal"),     QStringLiteral("qterminal"),
      QStringLiteral("terminator"),     QStringLiteral("tilix"),          QStringLiteral("kitty"),
      QStringLiteral("alacritty"),      QStringLiteral("foot"),           QStringLiteral("wezterm"),
      QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("st"),     QStringLiteral("st-256color"),
      QStringLiteral("sakura"),         QStringLiteral("guake"),          QStringLiteral("tilda"),
      QStringLiteral("terminology"),    QStringLiteral("cool-retro-term"), QStringLiteral("ghostty"),
      QStringLiteral("com.mitchellh.ghostty")};
  return terminals.contains(windowClass.toLower());
}

}  // namespace brevio
