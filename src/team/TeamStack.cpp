#include "team/TeamStack.h"

#include "team/TeamSyncAPI.h"

namespace brevio {

std::optional<TeamStack> teamStack() {
  static std::optional<TeamStack> stack;
  if (stack) return stack;
  const std::optional<QUrl> baseURL = TeamSyncAPI::defaultBaseURL();
  if (!baseURL) return std::nullopt;
  const TeamPaths paths{TeamPaths::defaultRoot(), false, QString()};
  const std::shared_ptr<TeamStore> store = TeamStore::live(*baseURL, paths);
  stack = TeamStack{store, std::make_shared<TeamSyncCoordinator>(store, paths)};
  return stack;
}

}  // namespace brevio
