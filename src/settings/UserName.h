#pragma once

#include <QString>

namespace brevio {

inline constexpr char kUserNameKey[] = "userName";

// The name the user typed in Settings, trimmed; empty when unset.
QString storedUserName();

// The person's full name as the account database holds it: the first field
// of GECOS, trimmed. Empty when there is none, or when it only repeats the
// login name, as system accounts do ("root" for root): a login name is no
// name to go by.
QString accountFullName(const QString& gecos, const QString& loginName);

}  // namespace brevio
