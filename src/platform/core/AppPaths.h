#pragma once

#include <QString>

#include <optional>

namespace brevio {

inline constexpr char kBundleIdentifier[] = "in.corvellan.Brevio";
inline constexpr char kAppFolderName[] = "Brevio";

// The application's own folders. Each is resolved from the XDG variables at
// every call (tests point them elsewhere) and created owner-only on demand.
QString appDataFolder();     // $XDG_DATA_HOME/Brevio
QString appConfigFolder();   // $XDG_CONFIG_HOME/Brevio
QString appCacheFolder();    // $XDG_CACHE_HOME/Brevio
QString appRuntimeFolder();  // $XDG_RUNTIME_DIR/Brevio, else a private folder in /tmp

// The data folder another process of this user resolves from the
// environment it was started with; none when that cannot be read.
std::optional<QString> appDataFolderOfProcess(qint64 pid);

// A path inside the data folder; the parent folders are created 0700.
QString appDataPath(const QString& relative);

QString appVersion();
int appBuildNumber();

}  // namespace brevio
