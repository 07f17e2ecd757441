#pragma once

#include "e2e/ChildProcess.h"

#include <memory>

namespace brevio::e2e {

class World;

// A keyring on the world's bus, unlocked, for the team's secrets.
std::unique_ptr<ChildProcess> startKeyring(World& world);

}  // namespace brevio::e2e
