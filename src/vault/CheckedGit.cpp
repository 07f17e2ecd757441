#include "vault/CheckedGit.h"

#include "vault/GitConfinement.h"
#include "vault/VaultGitShared.h"

#include <QDir>
#include <QFileInfo>

namespace brevio {

CheckedGit::CheckedGit(QString vault, std::function<void(const QString&)> onRefused)
    : m_vault(std::move(vault)), m_onRefused(std::move(onRefused)) {}

std::optional<QString> CheckedGit::judge() {
  if (GitConfinement::checkBypassedForTesting()) {
    m_remotes = GitConfinement::remotesAsWritten(m_vault);
    return std::nullopt;
  }
  RepositoryVerdict verdict = checkVaultRepository(m_vault);
  if (verdict.refusal) return verdict.refusal;
  m_remotes = verdict.remotes;
  const QFileInfo gitDir(QDir::cleanPath(m_vault) + QStringLiteral("/.git"));
  if (!gitDir.exists()) return std::nullopt;
  // The checked settings make these two safe to run: neither starts a
  // filter or reads a submodule.
  const auto staged = VaultGit::run({QStringLiteral("ls-files"), QStringLiteral("--stage"), QStringLiteral("-z")}, m_vault,
                                    kCommandTimeout);
  if (!staged.ok) {
    return QStringLiteral("the notes folder's git index cannot be listed (") + first200(staged.output).trimmed() +
           QStringLiteral("); Tavlin commits and syncs nothing there until git can read it");
  }
  const QString vault = m_vault;
  return indexRefusal(staged.bytes, [vault](const QByteArray& object) -> std::optional<QByteArray> {
    const auto blob = VaultGit::run({QStringLiteral("cat-file"), QStringLiteral("blob"), QString::fromLatin1(object)},
                                    vault, kCommandTimeout);
    if (!blob.ok) return std::nullopt;
    return blob.bytes;
  });
}

bool CheckedGit::admitted() {
  if (m_refused) return false;
  const std::optional<QString> refusal = judge();
  if (!refusal) return true;
  m_refused = true;
  if (m_onRefused) m_onRefused(*refusal);
  return false;
}

VaultGit::RunResult CheckedGit::run(const QStringList& arguments, std::chrono::milliseconds timeout,
                                    std::function<bool()> stopWhen) {
  if (!admitted()) return {false, QStringLiteral("refused: the notes folder's repository did not pass its check"), {}};
  return VaultGit::run(arguments, m_vault, timeout, std::move(stopWhen));
}

}  // namespace brevio
