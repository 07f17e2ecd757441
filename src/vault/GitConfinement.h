#pragma once

#include "platform/core/LandlockRuleset.h"
#include "platform/core/ProcessRunner.h"
#include "vault/VaultRepositoryCheck.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// The second of the two layers that keep git in the notes folder from
// starting programs (the first is the check of the repository's own files,
// VaultRepositoryCheck.h): every git process the vault starts, with all it
// starts, runs under a Landlock ruleset. It may execute only git itself,
// git's own programs (its exec path), the dynamic loader, /bin/sh (git runs
// its quoted helpers and credential helpers through it) and ssh; it may
// write only beneath the vault, beneath the folder remotes of a fetch, pull
// or push, in the temporary folder, /dev/null, and the user's own git
// credential and ssh known-hosts files. Reading stays open. Whatever the
// repository says, a hook, filter, helper or any other program it names
// fails to start. Where the kernel has no Landlock the check stands alone,
// said once in the log.
class GitConfinement {
 public:
  // Sets `request` (git `arguments` in `vault`) to start confined. Returns
  // why it must not start at all, as a sentence: the kernel offers Landlock
  // but the ruleset could not be made.
  static std::optional<QString> confine(ProcessRequest& request, const QString& vault, const QStringList& arguments);

  // True when `result` is a confined git that never started because the
  // kernel refused to confine it.
  static bool refusedByKernel(const ProcessRequest& request, const ProcessResult& result);

  // What git `arguments` in `vault` may execute and write.
  static ConfinementRules rulesFor(const QString& vault, const QStringList& arguments);

  // The folders the vault's own settings name as remotes (url and pushurl
  // values that are paths or file:// addresses), each as the folder its
  // address names and, where it exists, that folder with ".git" appended.
  static QStringList folderRemotes(const QString& vault);

  // The remotes the vault's settings define, read without judging them.
  static QList<VaultRemote> remotesAsWritten(const QString& vault);

  // Where git's own programs live (git --exec-path), asked once.
  static QString gitExecPath();

  // Test seams, reachable from C++ only: the check passes every repository
  // (so the confinement alone must hold), or git runs unconfined (so the
  // check alone must hold).
  static void bypassCheckForTesting(bool bypassed);
  static bool checkBypassedForTesting();
  static void switchOffForTesting(bool off);
};

}  // namespace brevio
