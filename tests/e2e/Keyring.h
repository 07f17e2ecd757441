#pragma once

#include "e2e/ChildProcess.h"

#include <QStringList>

#include <memory>

namespace brevio::e2e {

class World;

// A keyring on the world's bus, unlocked, for the team's secrets.
std::unique_ptr<ChildProcess> startKeyring(World& world);

// The lines of the app's log that name a keyring call made on its
// interface's thread: each one could have held every window.
QStringList keyringCallsOnTheInterfacesThread(const World& world);

}  // namespace brevio::e2e
