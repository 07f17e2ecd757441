#pragma once

#include "team/TeamStoreError.h"
#include "team/TeamSyncError.h"

#include <QString>

#include <exception>

namespace brevio {

// Whether a caught failure is that case of the team's errors.
bool isError(const std::exception_ptr& failure, TeamStoreError::Kind kind);
bool isError(const std::exception_ptr& failure, TeamSyncError::Kind kind);
// A server or transport failure: the same request may work later.
bool isPassingServiceFailure(const std::exception_ptr& failure);
// The failure's own description, for logs (never shown to the user).
QString describeFailure(const std::exception_ptr& failure);

}  // namespace brevio
