#pragma once

#include <QString>

#include <exception>

namespace brevio {

// The one sentence a person reads when a team operation fails. Only the
// error's case decides it; nothing the service or a file name says is shown.
QString teamFailureMessage(const std::exception& error);
QString teamFailureMessage(const std::exception_ptr& error);

}  // namespace brevio
