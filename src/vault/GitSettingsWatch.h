#pragma once

#include "vault/VaultRepositoryCheck.h"

#include <QString>

#include <optional>

namespace brevio {

// Watches a repository's settings files (.git/config, .git/config.worktree,
// and .git itself) for the time one git process runs, where git cannot be
// shown the judged bytes in their place: anything renamed in, written or
// removed there is seen, from before the bytes are compared with the judged
// ones until the process ends.
class GitSettingsWatch {
 public:
  GitSettingsWatch(const QString& vault, const JudgedSettings& judged);
  ~GitSettingsWatch();
  GitSettingsWatch(const GitSettingsWatch&) = delete;
  GitSettingsWatch& operator=(const GitSettingsWatch&) = delete;

  // Why git must not start: the files already differ from the judged bytes,
  // or they cannot be watched.
  const std::optional<QString>& refusal() const { return m_refusal; }
  // Whether that is because the files differ from the judged bytes.
  bool differed() const { return m_differed; }

  // Why git did not start when the files differ from the judged bytes.
  static QString changedSentence();

  // True once anything changed there since the watch began.
  bool changed();
  // Readable when changed() may have turned true.
  int descriptor() const { return m_descriptor; }

 private:
  int m_descriptor = -1;
  int m_gitDirWatch = -1;
  int m_rootWatch = -1;
  bool m_changed = false;
  bool m_differed = false;
  std::optional<QString> m_refusal;
};

}  // namespace brevio
