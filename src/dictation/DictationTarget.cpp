#include "dictation/DictationTarget.h"

#include "dictation/DictationDesktop.h"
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

}  // namespace

std::optional<DictationTarget> DictationTarget::capture(DictationDesktop& desktop, float messagingTimeout) {
  const std::optional<FrontApplication> front = desktop.frontApplication();
  if (!front) return std::nullopt;
  DictationTarget target;
  target.processID = front->processID;
  target.bundleID = front->appID;
  target.name = !front->name.isEmpty() ? front->name
                : front->appID        ? *front->appID
                                      : QStringLiteral("pid ") + QString::number(front->processID);
  target.focusLookup =
      front->processID > 0 ? desktop.lookUpFocus(front->processID, messagingTimeout) : FocusLookup::unanswered();
  target.windowBounds = front->windowBounds;
  target.messagingTimeout = messagingTimeout;
  target.terminal = front->terminalClass;
  target.keepsSecrets = front->keepsSecrets;
  return target;
}

QCoro::Task<std::optional<DictationTarget>> DictationTarget::settledCapture(DictationDesktop& desktop) {
  const std::optional<DictationTarget> first = capture(desktop, kFirstTimeout);
  if (!first) co_return std::nullopt;
  std::optional<int> role;
  std::optional<QSet<QString>> names;
  if (first->focusLookup.isElement()) {
    role = desktop.role(first->focusLookup.element, first->messagingTimeout);
    names = desktop.interfaces(first->focusLookup.element, first->messagingTimeout);
  }
  const FocusVerdict verdict = judgeFocus(first->focusLookup, role, names);
  if (verdict == FocusVerdict::likelyText) {
    if (first->focusLookup.kind != FocusLookup::Kind::unknown) co_return first;
    const std::optional<DictationTarget> again = capture(desktop, kLaterTimeout);
    const DictationTarget kept = again.value_or(*first);
    dictationLog(QStringLiteral("%1 did not name its focus in time — asked again, %2")
                     .arg(first->name, kept.focusLookup.isElement() ? QStringLiteral("got it")
                                                                     : QStringLiteral("still nothing")));
    co_return kept;
  }
  // Doubtful or a control: toolkits sometimes publish the focus a moment
  // late, so look twice more before giving up.
  co_await Clock::shared().sleep(Milliseconds(100));
  DictationTarget kept = capture(desktop, kLaterTimeout).value_or(*first);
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
