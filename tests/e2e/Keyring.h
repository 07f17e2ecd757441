#pragma once

#include "e2e/ChildProcess.h"

#include <memory>

namespace brevio::e2e {

class World;

// A keyring on the world's bus, unlocked, for the team's secrets.
std::unique_ptr<ChildProcess> startKeyring(World& world);

// A real keyring in the states a desktop may leave it in.
enum class KeyringCondition {
  Unlocked,
  // Its first password was never chosen (the desktop's "choose a password
  // for the new keyring" prompt never answered): nothing can be stored.
  AwaitingFirstPassword,
  // Holds the name on the bus and never answers, as a daemon that hangs.
  Silent,
};
std::unique_ptr<ChildProcess> startKeyring(World& world, KeyringCondition condition);

}  // namespace brevio::e2e
