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

// On the Team tab of a computer without a team: Create a team, its name,
// the person's name, and "Skip for now" on the Recovery Kit; true once the
// joined page shows.
bool createTeamSkippingTheKit(World& world, const QRect& card, const QString& team, const QString& person);

// On the joined Team tab: Invite, Copy link (a picture named `screenshot`
// of the sheet when given), Done; the link read back from the clipboard, or
// empty when any step failed.
QString copyInviteLink(World& world, const QRect& card, const QString& screenshot = {});

// On the iPhone tab: Connect iPhone, the Recovery Kit ticked as saved, Done;
// true once the pairing card shows its code.
bool connectIPhonePastTheKit(World& world, const QRect& card);

// Closes the settings with a click on the dimmed backdrop beside the card.
bool closeSettings(World& world, const QRect& window);

// Closes the settings and opens the menu of the library's row that reads
// `rowText`, as a right-click does; false when the row never showed.
bool openNoteMenu(World& world, const QRect& window, const QString& rowText);

// Closes the settings and waits (up to `timeoutMs` for each) for the
// library's "Shared" list and a teammate's note `title` in it, then opens it.
bool openSharedNote(World& world, const QRect& window, const QString& title, int timeoutMs);

}  // namespace brevio::e2e
