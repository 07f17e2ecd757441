#pragma once

#include "team/TeamStore.h"
#include "team/TeamSyncCoordinator.h"

#include <memory>
#include <optional>

namespace brevio {

// The team slot's store and sync coordinator, one pair for the process:
// the library and the Team tab use the same two. Built on first use; none
// while no usable "teamSyncBaseURL" names a team service. Asking again after
// the address changed points the same store at the new one.
struct TeamStack {
  std::shared_ptr<TeamStore> store;
  std::shared_ptr<TeamSyncCoordinator> coordinator;
};

std::optional<TeamStack> teamStack();

}  // namespace brevio
