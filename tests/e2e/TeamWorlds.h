#pragma once

#include "e2e/ChildProcess.h"
#include "e2e/World.h"

#include <QRect>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace brevio::e2e {

// The settings card's list of tabs.
QRect settingsSidebar(const QRect& card);

// A keyring on the world's bus, unlocked, for the team's secrets.
std::unique_ptr<ChildProcess> startKeyring(World& world);

// Starts the app with the team service and opens Settings › Team; the card.
std::optional<QRect> openTeamTab(World& world, const QUrl& service);

}  // namespace brevio::e2e
