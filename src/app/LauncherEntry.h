#pragma once

#include <QString>

#include <optional>

namespace brevio {

// The application's desktop entry in "$XDG_DATA_HOME/applications": it names
// the installed executable and claims tavlin: links, so a link opened anywhere
// starts (or reaches, through the instance socket) this application.
class LauncherEntry {
 public:
  static constexpr char kLinkScheme[] = "tavlin";

  static QString standardPath();

  // Writes the entry for `executable`; nullopt on success, else why not.
  static std::optional<QString> write(const QString& executable, const QString& path = standardPath());
  // The program the entry starts; nullopt when there is no readable entry.
  static std::optional<QString> program(const QString& path = standardPath());
  // Rewrites the entry only when it is missing or starts another program,
  // and logs what it did.
  static std::optional<QString> keepCurrent(const QString& executable, const QString& path = standardPath());
};

}  // namespace brevio
