#include "vault/CheckedGit.h"

#include "vault/GitConfinement.h"
#include "vault/VaultGitShared.h"
#include "vault/GitLayers.h"

#include <QDir>
#include <QFileInfo>

namespace brevio {

CheckedGit::CheckedGit(QString vault, std::function<void(const QString&)> onRefused)
    : m_vault(std::move(vault)), m_onRefused(std::move(onRefused)) {}

std::optional<QString> CheckedGit::judge() {
  if (gitCheckSwitchedOff()) {
    m_judged = GitConfinement::settingsAsWritten(m_vault);
    return std::nullopt;
  }
  RepositoryVerdict verdict = checkVaultRepository(m_vault);
  if (verdict.refusal) return verdict.refusal;
  m_judged = std::move(verdict);
  const QFileInfo gitDir(QDir::cleanPath(m_vault) + QStringLiteral("/.git"));
  if (!gitDir.exists()) return std::nullopt;
  // The checked settings make these two safe to run: neither starts a
  // filter or reads a submodule.
  const auto staged = VaultGit::run({QStringLiteral("ls-files"), QStringLiteral("--stage"), QStringLiteral("-z")}, m_vault,
                                    kCommandTimeout, {}, &m_judged);
  if (staged.settingsChanged) return staged.output;
  if (!staged.ok) {
    return QStringLiteral("the notes folder's git index cannot be listed (") + first200(staged.output).trimmed() +
           QStringLiteral("); Tavlin commits and syncs nothing there until git can read it");
  }
  return indexRefusal(staged.bytes, [this](const QByteArray& object) -> std::optional<QByteArray> {
    const auto blob = VaultGit::run({QStringLiteral("cat-file"), QStringLiteral("blob"), QString::fromLatin1(object)},
                                    m_vault, kCommandTimeout, {}, &m_judged);
    if (!blob.ok) return std::nullopt;
    return blob.bytes;
  });
}

bool CheckedGit::admitted() {
  if (m_refused) return false;
  const std::optional<QString> refusal = judge();
  if (!refusal) return true;
  refuse(*refusal);
  return false;
}

void CheckedGit::refuse(const QString& refusal) {
  if (m_refused) return;
  m_refused = true;
  if (m_onRefused) m_onRefused(refusal);
}

VaultGit::RunResult CheckedGit::run(const QStringList& arguments, std::chrono::milliseconds timeout,
                                    std::function<bool()> stopWhen, const QByteArray& standardInput,
                                    const QProcessEnvironment& environment, std::atomic<qint64>* outputBytes) {
  if (!admitted()) return {false, QStringLiteral("refused: the notes folder's repository did not pass its check"), {}};
  VaultGit::RunResult result =
      VaultGit::run(arguments, m_vault, timeout, std::move(stopWhen), &m_judged, standardInput, environment,
                    outputBytes);
  if (result.settingsChanged) refuse(result.output);
  return result;
}

QList<VaultRemote> CheckedGit::syncedRemotes() const {
  if (!m_synced) return m_judged.remotes;
  QList<VaultRemote> synced;
  for (const VaultRemote& remote : m_judged.remotes) {
    if (m_synced->contains(remote.name)) synced.append(remote);
  }
  return synced;
}

}  // namespace brevio
