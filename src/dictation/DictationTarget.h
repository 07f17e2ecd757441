#pragma once

#include "platform/core/Clock.h"
#include "platform/desktop/AccessibilityBus.h"

#include <QRectF>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace brevio {

class DictationDesktop;

// What the front application said when asked for its focused element.
struct FocusLookup {
  enum class Kind { element, none, unknown };
  Kind kind = Kind::unknown;
  AccessibleRef element;  // set for `element`

  static FocusLookup of(AccessibleRef ref) { return {Kind::element, std::move(ref)}; }
  static FocusLookup nothing() { return {Kind::none, {}}; }
  static FocusLookup unanswered() { return {Kind::unknown, {}}; }
  bool isElement() const { return kind == Kind::element; }
  bool operator==(const FocusLookup&) const = default;
};

// Whether the focus can take text: `likelyText` also when it cannot be told.
enum class FocusVerdict { likelyText, doubtful, notText };

// The place a take began or ends in: the front application and its focus.
struct DictationTarget {
  std::optional<QString> bundleID;  // the application's id: its window class
  qint64 processID = 0;
  QString name;                     // the window title's application, else the id, else "pid N"
  FocusLookup focusLookup;
  std::optional<QRectF> windowBounds;  // the front window, root coordinates
  float messagingTimeout = 0.1f;
  bool terminal = false;               // a terminal: paste with Shift+Insert, never type
  bool keepsSecrets = false;           // a password manager or keyring: nothing goes in

  // Captures the front application now; none without one.
  static std::optional<DictationTarget> capture(DictationDesktop& desktop, float messagingTimeout);
  // The capture the insertion check uses: asks again when the first answer
  // was doubtful or missing.
  static QCoro::Task<std::optional<DictationTarget>> settledCapture(DictationDesktop& desktop);
  // A capture whose focus is asked once and waited for up to `patience`
  // while the caller's thread goes on: for the check that the user is still
  // where they were, which a busy program's late answer must not turn into
  // "the focus moved".
  static QCoro::Task<std::optional<DictationTarget>> patientCapture(DictationDesktop& desktop, Milliseconds patience);

  static FocusVerdict judgeFocus(const FocusLookup& lookup, const std::optional<int>& role,
                                 const std::optional<QSet<QString>>& interfaces);
  // Window classes of terminals (lower case).
  static bool isTerminalClass(const QString& windowClass);
  // Whether `now` is still the place `before` was: the same focused element,
  // or, for a program that names no focus at all (a terminal, a program
  // without accessibility), the same program in the same window.
  static bool isSamePlace(const DictationTarget& before, const DictationTarget& now);
};

// AT-SPI roles the judgement and the terminal and password cases use.
namespace AtspiRole {
inline constexpr int checkBox = 7;
inline constexpr int checkMenuItem = 8;
inline constexpr int comboBox = 11;
inline constexpr int dialog = 16;
inline constexpr int frame = 23;
inline constexpr int icon = 26;
inline constexpr int image = 27;
inline constexpr int menu = 33;
inline constexpr int menuBar = 34;
inline constexpr int menuItem = 35;
inline constexpr int pageTabList = 38;
inline constexpr int passwordText = 40;
inline constexpr int popupMenu = 41;
inline constexpr int progressBar = 42;
inline constexpr int pushButton = 43;
inline constexpr int radioButton = 44;
inline constexpr int radioMenuItem = 45;
inline constexpr int scrollBar = 48;
inline constexpr int slider = 51;
inline constexpr int spinButton = 52;
inline constexpr int splitPane = 53;
inline constexpr int terminal = 60;
inline constexpr int text = 61;
inline constexpr int toggleButton = 62;
inline constexpr int toolBar = 63;
inline constexpr int window = 69;
inline constexpr int entry = 79;
inline constexpr int documentFrame = 82;
inline constexpr int documentWeb = 95;
}  // namespace AtspiRole

}  // namespace brevio
