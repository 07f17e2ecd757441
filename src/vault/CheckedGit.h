#pragma once

#include "vault/VaultGit.h"
#include "vault/VaultRepositoryCheck.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace brevio {

// The git commands of one run in the vault. Before each of them the
// repository is judged again from its files and its index: a setting, an
// attributes file or a submodule that arrives while the run goes (a sync tool
// delivering a config between the commit and the pull) is met before git
// reads it, and git reads the bytes judged, not what arrives after
// (GitConfinement.h). Once refused, or once the settings change under a
// running git, nothing more runs in this run.
class CheckedGit {
 public:
  // `onRefused` hears the refusal, once a run.
  CheckedGit(QString vault, std::function<void(const QString&)> onRefused);

  // Judges the repository now; false (and the refusal heard) when it does
  // not pass.
  bool admitted();

  // git with `arguments` (VaultGit::run), only once the repository passes
  // again; a refused command answers not ok and starts nothing.
  VaultGit::RunResult run(const QStringList& arguments, std::chrono::milliseconds timeout,
                          std::function<bool()> stopWhen = {}, const QByteArray& standardInput = {},
                          const QProcessEnvironment& environment = {}, std::atomic<qint64>* outputBytes = nullptr);

  bool refused() const { return m_refused; }
  const QString& vault() const { return m_vault; }
  // The remotes the settings defined at the last judgement.
  const QList<VaultRemote>& remotes() const { return m_judged.remotes; }
  // Of those, the ones this run syncs with (syncOnlyWith()), all of them
  // until it says: only those are looked at, allowed and handed to git's
  // stand-ins.
  QList<VaultRemote> syncedRemotes() const;
  void syncOnlyWith(const QStringList& names) { m_synced = names; }

 private:
  std::optional<QString> judge();
  void refuse(const QString& refusal);

  QString m_vault;
  std::function<void(const QString&)> m_onRefused;
  // The last judgement: the remotes and the settings' bytes every command
  // is confined by and shown.
  RepositoryVerdict m_judged;
  bool m_refused = false;
  std::optional<QStringList> m_synced;
};

}  // namespace brevio
