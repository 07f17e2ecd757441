#pragma once

#include "e2e/World.h"

#include <QRect>
#include <QString>
#include <QUrl>

#include <optional>

namespace brevio::e2e {

// The settings card's list of tabs.
QRect settingsSidebar(const QRect& card);

// Opens Settings from the tray of the running app and shows `tab`; the card.
std::optional<QRect> openSettingsTab(World& world, const QString& tab);

// Starts the app with the team service and opens Settings › Team; the card.
std::optional<QRect> openTeamTab(World& world, const QUrl& service);

// Types `address` into the "Team service" field of the tab on screen and
// presses Return.
bool enterTeamService(World& world, const QRect& card, const QString& address);

}  // namespace brevio::e2e
