#pragma once

#include "platform/core/Log.h"

#include <QString>

#include <optional>

namespace brevio {

BREVIO_DECLARE_LOG_CATEGORY(lcVaultDocs)

// The guide for coding agents at the top of the vault: a managed block in
// "AGENTS.md" (the user's own text around it stays as it is) and a one-line
// "CLAUDE.md" pointing to it, written once.
class VaultDoc {
 public:
  static constexpr int blockVersion = 2;
  static QString beginMarker();
  static QString endMarker();
  static QString pointerText();

  // Writes whichever of the two files is missing or out of date and commits
  // what changed. Idempotent; does nothing when the vault folder is missing.
  static void ensure(const QString& vault);

  // The managed block, with the running executable in its command lines.
  static QString block();
  // The new text of "AGENTS.md", or none when the current text is up to date.
  static std::optional<QString> merge(const QString& block, const std::optional<QString>& current);

  // `path` quoted for a POSIX shell: single quotes, each inner one as '\''.
  static QString shellQuoted(const QString& path);

  // The executable the command lines name; empty means the running one.
  static void setExecutablePathForTesting(const QString& path);
};

}  // namespace brevio
