#include "settings/SettingsValues.h"

#include "platform/core/AppPaths.h"
#include "platform/core/FeatureSwitch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "settings/UserName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace brevio {

namespace {

UserDefaults& defaults() { return UserDefaults::standard(); }

QString storedText(const char* key) { return defaults().string(QLatin1String(key)).value_or(QString()); }

// A Boolean that reads true unless a Boolean false is stored.
bool onUnlessOff(const char* key) {
  const QVariant value = defaults().value(QLatin1String(key));
  if (value.typeId() != QMetaType::Bool) return true;
  return value.toBool();
}

// The path's components after resolving links where the path exists.
QStringList resolvedComponents(const QString& path) {
  const QFileInfo info(path);
  QString resolved = info.exists() ? info.canonicalFilePath() : QString();
  if (resolved.isEmpty()) {
    // Resolve the longest existing parent and keep the rest as written.
    QString head = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    QStringList tail;
    while (!QFileInfo::exists(head) && head != QStringLiteral("/")) {
      tail.prepend(QFileInfo(head).fileName());
      head = QFileInfo(head).path();
    }
    const QString base = QFileInfo(head).canonicalFilePath();
    resolved = QDir::cleanPath((base.isEmpty() ? head : base) + QLatin1Char('/') + tail.join(QLatin1Char('/')));
  }
  return resolved.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool startsWith(const QStringList& path, const QStringList& prefix) {
  if (path.size() < prefix.size()) return false;
  for (qsizetype i = 0; i < prefix.size(); ++i)
    if (path[i] != prefix[i]) return false;
  return true;
}

}  // namespace

// ---- Appearance ----------------------------------------------------------

QList<AppAppearance> allAppAppearances() { return {AppAppearance::system, AppAppearance::light, AppAppearance::dark}; }

QString appearanceRawValue(AppAppearance appearance) {
  switch (appearance) {
    case AppAppearance::light: return QStringLiteral("light");
    case AppAppearance::dark: return QStringLiteral("dark");
    case AppAppearance::system: break;
  }
  return QStringLiteral("system");
}

QString appearanceLabel(AppAppearance appearance) {
  switch (appearance) {
    case AppAppearance::light: return QStringLiteral("Light");
    case AppAppearance::dark: return QStringLiteral("Dark");
    case AppAppearance::system: break;
  }
  return QStringLiteral("System");
}

std::optional<AppAppearance> appearanceFromRawValue(const QString& raw) {
  for (AppAppearance appearance : allAppAppearances())
    if (appearanceRawValue(appearance) == raw) return appearance;
  return std::nullopt;
}

AppAppearance storedAppearance() {
  return appearanceFromRawValue(storedText(kAppearanceKey)).value_or(AppAppearance::system);
}

void storeAppearance(AppAppearance appearance) {
  defaults().set(QLatin1String(kAppearanceKey), appearanceRawValue(appearance));
}

// ---- Meeting panel placement ----------------------------------------------

QList<PanelPlacement> allPanelPlacements() { return {PanelPlacement::automatic, PanelPlacement::alwaysFloating}; }

QString placementRawValue(PanelPlacement placement) {
  return placement == PanelPlacement::alwaysFloating ? QStringLiteral("alwaysFloating") : QStringLiteral("automatic");
}

std::optional<PanelPlacement> placementFromRawValue(const QString& raw) {
  for (PanelPlacement placement : allPanelPlacements())
    if (placementRawValue(placement) == raw) return placement;
  return std::nullopt;
}

QString placementTitle(PanelPlacement placement) {
  return placement == PanelPlacement::alwaysFloating ? QStringLiteral("Floating") : QStringLiteral("Notch");
}

QString placementExplanation(PanelPlacement placement) {
  return placement == PanelPlacement::alwaysFloating
             ? QStringLiteral("A floating card on every screen.")
             : QStringLiteral("Opens from the notch. Floats on screens without one.");
}

QString placementPicture(PanelPlacement placement) {
  return placement == PanelPlacement::alwaysFloating ? QStringLiteral("PlacementFloating")
                                                     : QStringLiteral("PlacementNotch");
}

bool panelPrefersFloating() {
  if (!featureSwitch(FeatureSwitch::PanelPlacement, true)) return false;
  return storedText(kPanelPlacementKey) == QLatin1String("alwaysFloating");
}

void storePanelPrefersFloating(bool floating) {
  if (floating == panelPrefersFloating()) return;
  defaults().set(QLatin1String(kPanelPlacementKey),
                 placementRawValue(floating ? PanelPlacement::alwaysFloating : PanelPlacement::automatic));
  NotificationCenter::shared().post(QLatin1String(kPanelPlacementChangedNotification));
}

// ---- Calls ------------------------------------------------------------------

bool callPromptEnabled() { return onUnlessOff(kCallPromptEnabledKey); }
bool preRollEnabled() { return onUnlessOff(kPreRollEnabledKey); }

// ---- Teams, the own model -----------------------------------------------------

bool recoveryKitConfirmed(const QString& spaceID) {
  if (spaceID.isEmpty()) return false;
  const QVariant value = defaults().value(QStringLiteral("recoveryKitConfirmed.") + spaceID);
  return value.typeId() == QMetaType::Bool && value.toBool();
}

BrainKind preferredOwnBrain() {
  const std::optional<BrainKind> chosen = brainKindFromRawValue(storedText(kBrainProviderKey));
  if (chosen && *chosen != BrainKind::BrevioCloud) return *chosen;
  const std::optional<BrainKind> last = brainKindFromRawValue(storedText(kLastOwnBrainKey));
  if (last && *last != BrainKind::BrevioCloud) return *last;
  return BrainKind::Kimi;
}

bool usesOwnModel() {
  const std::optional<BrainKind> chosen = brainKindFromRawValue(storedText(kBrainProviderKey));
  return chosen && *chosen != BrainKind::BrevioCloud;
}

// ---- Name, version, notes folder --------------------------------------------

void storeUserName(const QString& name) { defaults().set(QLatin1String(kUserNameKey), name.trimmed()); }

QString appVersionText(const QString& version, const QString& build) {
  const QString shownVersion = version.isEmpty() ? QStringLiteral("?") : version;
  const QString shownBuild = build.isEmpty() ? QStringLiteral("?") : build;
  return shownVersion + QStringLiteral(" (") + shownBuild + QLatin1Char(')');
}

QString appVersionText() { return appVersionText(appVersion(), QString::number(appBuildNumber())); }

std::optional<QString> syncingFolderWarning(const QString& folder, const QString& home) {
  static const QString kTail =
      QStringLiteral(", and its sync daemon rewrites files while Tavlin is still writing a note, which can leave "
                     "the note truncated.");
  struct Row {
    QStringList components;
    QString phrase;
  };
  // The syncing places of this desktop: the folders the common file-sync
  // clients keep in step with a cloud copy.
  static const QList<Row> kRows = {
      {{QStringLiteral("Dropbox")}, QStringLiteral("Dropbox syncs ~/Dropbox")},
      {{QStringLiteral("Nextcloud")}, QStringLiteral("Nextcloud syncs ~/Nextcloud")},
      {{QStringLiteral("ownCloud")}, QStringLiteral("ownCloud syncs ~/ownCloud")},
      {{QStringLiteral("OneDrive")}, QStringLiteral("OneDrive syncs ~/OneDrive")},
      {{QStringLiteral("Insync")}, QStringLiteral("Insync syncs ~/Insync")},
      {{QStringLiteral("pCloudDrive")}, QStringLiteral("That folder is pCloud Drive")},
      {{QStringLiteral("Sync")}, QStringLiteral("Syncthing syncs ~/Sync")},
  };
  const QStringList chosen = resolvedComponents(folder);
  for (const Row& row : kRows) {
    const QStringList place = resolvedComponents(home + QLatin1Char('/') + row.components.join(QLatin1Char('/')));
    if (startsWith(chosen, place)) return row.phrase + kTail;
  }
  return std::nullopt;
}

// The folder as far as it exists: a folder not made yet is made by the
// first note, inside the nearest folder of its path that is there.
QFileInfo existingPartOf(const QString& folder) {
  QFileInfo info(QDir::cleanPath(folder));
  if (!info.isAbsolute()) return info;
  while (!info.exists() && !info.isSymLink() && !info.isRoot()) info = QFileInfo(info.path());
  return info;
}

namespace {

// What the kernel says of reading, writing and entering `path`, as a phrase
// ("permission denied"), or none when all three are allowed.
std::optional<QString> accessRefusal(const QString& path) {
  if (::access(QFile::encodeName(path).constData(), R_OK | W_OK | X_OK) == 0) return std::nullopt;
  const QString error = QString::fromLocal8Bit(std::strerror(errno));
  return error.left(1).toLower() + error.mid(1);
}

// Why the folder, or the folder it would be made in, cannot be used.
std::optional<QString> unusableFolder(const QString& folder) {
  const QString chosen = QDir::cleanPath(folder);
  const QFileInfo info = existingPartOf(chosen);
  if (!info.isAbsolute()) return QStringLiteral("That is not a full path. Choose the folder by its full path.");
  const bool exists = info.absoluteFilePath() == chosen;
  if (!info.isDir()) {
    if (exists) return QStringLiteral("That is a file, not a folder. Choose a folder.");
    return QStringLiteral("Tavlin can't make that folder, because %1 is a file. Choose another folder.")
        .arg(QDir::toNativeSeparators(info.absoluteFilePath()));
  }
  const std::optional<QString> refusal = accessRefusal(info.absoluteFilePath());
  if (!refusal) return std::nullopt;
  if (!exists)
    return QStringLiteral("Tavlin can't make that folder inside %1 (%2). Choose another folder.")
        .arg(QDir::toNativeSeparators(info.absoluteFilePath()), *refusal);
  if (info.ownerId() != ::geteuid())
    return QStringLiteral("Tavlin can't read and write that folder (%1): it belongs to another user. Choose a folder "
                          "you own.")
        .arg(*refusal);
  return QStringLiteral("Tavlin can't read and write that folder (%1). Choose a folder you can write in.").arg(*refusal);
}

}  // namespace

std::optional<QString> notesFolderProblem(const QString& folder, const QString& dataFolder) {
  if (const std::optional<QString> unusable = unusableFolder(folder)) return unusable;
  if (!dataFolder.isEmpty() && startsWith(resolvedComponents(folder), resolvedComponents(dataFolder)))
    return QStringLiteral("That folder holds Tavlin's own data. Choose a folder outside it.");
  return std::nullopt;
}

}  // namespace brevio
