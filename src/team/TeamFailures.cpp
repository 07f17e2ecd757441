#include "team/TeamFailures.h"

#include "platform/core/FailureText.h"

namespace brevio {

bool isError(const std::exception_ptr& failure, TeamStoreError::Kind kind) {
  try {
    std::rethrow_exception(failure);
  } catch (const TeamStoreError& error) {
    return error.kind() == kind;
  } catch (...) {
    return false;
  }
}

bool isError(const std::exception_ptr& failure, TeamSyncError::Kind kind) {
  try {
    std::rethrow_exception(failure);
  } catch (const TeamSyncError& error) {
    return error.kind() == kind;
  } catch (...) {
    return false;
  }
}

bool isPassingServiceFailure(const std::exception_ptr& failure) {
  return isError(failure, TeamSyncError::Kind::Server) || isError(failure, TeamSyncError::Kind::Transport);
}

QString describeFailure(const std::exception_ptr& failure) {
  return failureText(failure, QStringLiteral("unknown failure"));
}

}  // namespace brevio
