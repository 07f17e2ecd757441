#pragma once

#include "e2e/World.h"

#include <QRect>
#include <QString>
#include <QUrl>

#include <optional>

namespace brevio::e2e {

// The settings card's list of tabs.
QRect settingsSidebar(const QRect& card);

// Starts the app with the team service and opens Settings › Team; the card.
std::optional<QRect> openTeamTab(World& world, const QUrl& service);

}  // namespace brevio::e2e
