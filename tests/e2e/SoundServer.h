#pragma once

#include <QString>

namespace brevio::e2e {

class World;

// The world's sound server as its own tools show it.
// The recording streams open now (the app's capture streams); -1 when the
// server does not answer.
int captureStreams(World& world);
// Mutes or unmutes a source the way a user does in the desktop's mixer.
bool setSourceMute(World& world, const QString& source, bool muted);

}  // namespace brevio::e2e
