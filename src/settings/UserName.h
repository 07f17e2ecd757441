#pragma once

#include <QString>

namespace brevio {

inline constexpr char kUserNameKey[] = "userName";

// The name the user typed in Settings, trimmed; empty when unset.
QString storedUserName();

}  // namespace brevio
