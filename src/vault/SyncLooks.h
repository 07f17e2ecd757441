#pragma once

#include "vault/FarSideFolder.h"
#include "vault/VaultRepositoryCheck.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

// The looks at where a sync of a notes folder goes (farSidesOf: git, ssh
// and the resolver asked for each address of a remote), as one sync run
// takes them, for the remotes it syncs with only. While a run lives each
// remote, each address and the user's git settings are looked at once,
// however often the run asks: what the stand-ins hold git to is what the
// look judged. The run's first look goes on away from the strand
// every commit waits on: a note written meanwhile is committed at once, the
// sync giving way to it, and the next run takes what the look found.
class SyncRunLooks {
 public:
  explicit SyncRunLooks(const QString& vault);
  // The answers go with the run that took them; those of a run that gave
  // way before it took them are kept for the next run.
  ~SyncRunLooks();
  SyncRunLooks(const SyncRunLooks&) = delete;
  SyncRunLooks& operator=(const SyncRunLooks&) = delete;

  // Looks at the far sides of `remotes` on a strand of their own while the
  // caller waits: true once all are answered, false (and the look goes on)
  // as soon as a run waits on the git strand.
  bool answeredBeforeAnyRunWaits(const QList<VaultRemote>& remotes);

  struct Answers;

 private:
  QString m_key;
  std::shared_ptr<Answers> m_answers;
  bool m_gaveWay = false;
  bool m_installed = false;  // the answers this thread's looks keep
};

// `look`'s answer for `remote` as the sync run of `vault` keeps it: asked
// once a run, waited for where another thread asks it already; asked every
// time outside a run.
QList<FarSideFolder> keptLookOf(const QString& vault, const VaultRemote& remote,
                                const std::function<QList<FarSideFolder>()>& look);

// `look`'s answer for one `address` git uses for `vault`, kept as
// keptLookOf() keeps a remote's.
FarSideFolder keptSideOf(const QString& vault, const QString& address, const std::function<FarSideFolder()>& look);

// The user's git settings as git reads them in `vault` (usersGitSettings()),
// read once a sync run and kept as keptLookOf() keeps a look.
// `unanswered` true where git did not answer before the look's deadline.
std::optional<UsersGitSettings> keptUsersGitSettings(const QString& vault, bool* unanswered = nullptr);

}  // namespace brevio
