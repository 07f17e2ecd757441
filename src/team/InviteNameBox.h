#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace brevio {

// The team's name sealed for whoever holds an invite link: AES-256-GCM under
// a key derived from the invite secret, as base64 of the combined box, at
// most 512 characters. Failures give nothing; the callers fall back to an
// invite without a name.
std::optional<QString> sealInviteName(const QString& teamName, const QByteArray& inviteSecret);
// The name, trimmed; nothing when the box does not open or holds only blanks.
std::optional<QString> openInviteName(const QString& box, const QByteArray& inviteSecret);

}  // namespace brevio
