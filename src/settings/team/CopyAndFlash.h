#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QObject;

namespace brevio {

inline constexpr std::chrono::milliseconds kCopiedFlash{1200};

// Puts a secret text (a recovery key, an invite link) on the clipboard,
// marked secret, and raises the caller's "copied" flag for 1.2 s. Each copy
// lowers the flag on its own schedule; a later copy cancels no earlier one,
// so the flag falls 1.2 s after the first of several quick copies. An empty
// text does nothing. The flag is lowered only while `owner` lives.
void copyAndFlash(const QString& text, QObject* owner, std::function<void(bool)> setCopied);

}  // namespace brevio
