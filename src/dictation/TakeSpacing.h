#pragma once

#include "dictation/DictationTarget.h"

#include <QString>

#include <optional>

namespace brevio {

// A take goes in as its own sentence: after a field's text that ends one
// (".", "?", "!" or "…" right before the caret), or right after the take sent
// to the same window before it, whatever that one ended with, it starts with
// a space, so two takes in a row do not run together. A take that starts with
// white space, one at the start of a field or after white space, one after a
// word the user typed (they may be finishing it), and one whose field could
// not be read, goes in unchanged. The caret counts characters (code points);
// without it the caret is taken to stand at the end.
QString spacedTake(const QString& take, const std::optional<QString>& fieldText, std::optional<qint64> caret,
                   const std::optional<QString>& previousTake = std::nullopt);

// The last take pasted, kept so that a window whose text cannot be read (a
// program off the accessibility bus) still gets the next take spaced from
// it.
struct SentTake {
  DictationTarget place;
  QString text;
  quint64 userKeyDowns = 0;  // the user's key presses (modifiers aside) counted when it went in
  double pastedAt = 0;       // uptime
};

// What a field that cannot be read most likely ends with: the last take,
// when it went to the same place and the user has neither pressed a key
// (other than a modifier) nor clicked since (either may have moved the caret
// or added text); else nothing is known.
std::optional<QString> lastTakeText(const std::optional<SentTake>& last, const DictationTarget& target,
                                    quint64 userKeyDowns, std::optional<double> secondsSinceClick, double now);

}  // namespace brevio
