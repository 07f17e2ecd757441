#pragma once

#include "brain/BrainKind.h"
#include "meeting/ControllerNotifications.h"

#include <QList>
#include <QString>

#include <optional>

namespace brevio {

// ---- Appearance ----------------------------------------------------------

enum class AppAppearance { system, light, dark };
inline constexpr char kAppearanceKey[] = "appearance";
// Posted (no payload) after an appearance change.
inline constexpr char kAppearanceChangedNotification[] = "brevioAppearanceChanged";

QList<AppAppearance> allAppAppearances();
QString appearanceRawValue(AppAppearance appearance);
QString appearanceLabel(AppAppearance appearance);
// Exactly "system", "light" or "dark".
std::optional<AppAppearance> appearanceFromRawValue(const QString& raw);
// The stored appearance; anything but "light" and "dark" reads as system.
AppAppearance storedAppearance();
void storeAppearance(AppAppearance appearance);

// ---- Meeting panel placement ----------------------------------------------

enum class PanelPlacement { automatic, alwaysFloating };
inline constexpr char kPanelPlacementKey[] = "panelPlacement";

QList<PanelPlacement> allPanelPlacements();
QString placementRawValue(PanelPlacement placement);
std::optional<PanelPlacement> placementFromRawValue(const QString& raw);
QString placementTitle(PanelPlacement placement);
QString placementExplanation(PanelPlacement placement);
QString placementPicture(PanelPlacement placement);
// False whenever the placement feature is off; else whether "alwaysFloating"
// is stored.
bool panelPrefersFloating();
// Writes and announces the placement only when it differs from what
// panelPrefersFloating() reports.
void storePanelPrefersFloating(bool floating);

// ---- Calls and recordings ---------------------------------------------------

inline constexpr char kCallPromptEnabledKey[] = "callPromptEnabled";
inline constexpr char kPreRollEnabledKey[] = "preRollEnabled";
inline constexpr char kAudioRetentionDaysKey[] = "audioRetentionDays";

// True unless a Boolean false is stored.
bool callPromptEnabled();
bool preRollEnabled();

// ---- Teams, the own model -----------------------------------------------------

// False for an empty identifier, without reading anything.
bool recoveryKitConfirmed(const QString& spaceID);
inline constexpr char kLastOwnBrainKey[] = "lastOwnBrain";
// The own kind the provider settings start with: the chosen kind unless it is
// the relay, else the last own kind picked, else Kimi.
BrainKind preferredOwnBrain();
// True when the stored provider names a kind other than the relay.
bool usesOwnModel();

// ---- Name, version, notes folder --------------------------------------------

// Trims blanks and line breaks at both ends and stores the result, also when
// it is empty.
void storeUserName(const QString& name);
// "<version> (<build>)", each "?" when unknown.
QString appVersionText();
QString appVersionText(const QString& version, const QString& build);
// A sentence warning that a syncing service rewrites the chosen folder, or
// none. Compares whole path components after resolving links.
std::optional<QString> syncingFolderWarning(const QString& folder, const QString& home);
// Why a folder cannot hold the notes, or none: the application's own data
// folder (and everything in it) is refused, as is a folder that cannot be
// read and written.
std::optional<QString> notesFolderProblem(const QString& folder, const QString& dataFolder);

// ---- Agents ---------------------------------------------------------------

inline constexpr char kAgentLiveAccessKey[] = "agentLiveAccess";
inline constexpr char kAgentAccessChangedNotification[] = "brevioAgentAccessChanged";

}  // namespace brevio
