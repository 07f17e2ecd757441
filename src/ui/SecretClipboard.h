#pragma once

#include <QString>

namespace brevio {

// Puts a secret (a recovery key, an invite link) on the clipboard as plain
// text, marked so clipboard managers leave it out of their history.
void putSecretOnClipboard(const QString& text);

}  // namespace brevio
