#include "team/TeamStack.h"

#include "team/TeamSyncAPI.h"

namespace brevio {

std::optional<TeamStack> teamStack() {
  static std::optional<TeamStack> stack;
  const std::optional<QUrl> baseURL = TeamSyncAPI::defaultBaseURL();
  if (!baseURL) return std::nullopt;
  // The address is a setting the person can change at any time: the one
  // store of the slot follows it, and so does every call it makes next.
  if (stack) {
    stack->store->api().setBaseURL(*baseURL);
    return stack;
  }
  const TeamPaths paths{TeamPaths::defaultRoot(), false, QString()};
  const std::shared_ptr<TeamStore> store = TeamStore::live(*baseURL, paths);
  store->api().setBaseURL(*baseURL);
  stack = TeamStack{store, std::make_shared<TeamSyncCoordinator>(store, paths)};
  return stack;
}

}  // namespace brevio
