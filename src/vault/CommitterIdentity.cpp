#include "vault/CommitterIdentity.h"

#include "vault/VaultGitShared.h"

namespace brevio {

CommitterIdentity noteCommitter() { return {QStringLiteral("Tavlin"), QStringLiteral("tavlin@localhost")}; }

CommitterIdentity trashCommitter() { return {QStringLiteral("Brevio"), QStringLiteral("brevio@localhost")}; }

void ensureIdentity(CheckedGit& git, const CommitterIdentity& identity) {
  const auto email = git.run({QStringLiteral("config"), QStringLiteral("user.email")}, kCommandTimeout);
  if (!answerOf(email.bytes).isEmpty() || git.refused()) return;
  git.run({QStringLiteral("config"), QStringLiteral("user.name"), identity.name}, kCommandTimeout);
  git.run({QStringLiteral("config"), QStringLiteral("user.email"), identity.email}, kCommandTimeout);
}

}  // namespace brevio
