#pragma once

#include <QString>

#include <optional>

namespace brevio {

// The name notes use for the user instead of "You": the typed name, else the
// calendar's name for the user, else the account's full name when it looks
// like a person's name.
std::optional<QString> selfDisplayName();

// The same without the typed name: what the settings hint offers.
std::optional<QString> detectedSelfName();

std::optional<QString> pickSelfName(const std::optional<QString>& typed, const std::optional<QString>& calendar,
                                    const std::optional<QString>& account);

bool looksLikePersonName(const QString& name);

// The full name of the logged-in account (the passwd entry's GECOS field).
QString accountFullName();

}  // namespace brevio
