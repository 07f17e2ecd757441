#pragma once

#include "vault/VaultRepositoryCheck.h"

#include <QString>

#include <optional>
#include <vector>

namespace brevio {

// Watches, for the time one git process runs, every file in the repository
// that tells git where it works, what it may run or where it sends: the
// settings files (.git/config, .git/config.worktree, .git/info/attributes,
// compared with the judged bytes), the files that borrow another
// repository's objects, refs or settings (commondir, gitdir,
// objects/info/alternates and http-alternates), the remotes of the older
// form (remotes/, branches/), the repositories of submodules (.git/modules),
// and .git itself. The work tree's .gitattributes and .gitmodules are git's
// own to check out, and are judged where git reads them (on disk, in the
// index, in what a pull brings) before each command. Where git cannot be shown the judged
// bytes in their place, anything renamed in, written or removed there is
// seen, from before the files are compared with the judgement until the
// process ends.
class GitSettingsWatch {
 public:
  GitSettingsWatch(const QString& vault, const JudgedSettings& judged);
  ~GitSettingsWatch();
  GitSettingsWatch(const GitSettingsWatch&) = delete;
  GitSettingsWatch& operator=(const GitSettingsWatch&) = delete;

  // Why git must not start: the files already differ from the judgement, or
  // they cannot be watched.
  const std::optional<QString>& refusal() const { return m_refusal; }
  // Whether that is because the files differ from the judgement.
  bool differed() const { return m_differed; }

  // Why git did not start when the files differ from the judgement.
  static QString changedSentence();

  // True once anything changed there since the watch began.
  bool changed();
  // Readable when changed() may have turned true.
  int descriptor() const { return m_descriptor; }

 private:
  struct Watched {
    int descriptor = -1;
    // The names in that folder whose change counts; empty: every name.
    std::vector<const char*> names;
    bool counts(const char* name) const;
  };

  bool watch(const QString& folder, std::vector<const char*> names, bool required);

  int m_descriptor = -1;
  std::vector<Watched> m_watched;
  bool m_changed = false;
  bool m_differed = false;
  std::optional<QString> m_refusal;
};

}  // namespace brevio
