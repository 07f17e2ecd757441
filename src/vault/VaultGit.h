#pragma once

#include "platform/core/Log.h"
#include "platform/core/SerialExecutor.h"
#include "vault/VaultRepositoryCheck.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>

namespace brevio {

BREVIO_DECLARE_LOG_CATEGORY(lcVaultGit)

// The only place that runs git. Every write of the application into the vault
// ends with one commit(); runs happen one at a time on their own strand, in
// call order, and, when the vault has a remote, pull with rebase and push.
// Git runs only on a repository whose files and index were read and allowed
// first (VaultRepositoryCheck.h), judged again before every command of a run
// (CheckedGit.h); a folder remote is judged the same way before each fetch
// and push, and what a fetch brings before the rebase checks it out. A sync
// an earlier run left interrupted is undone first, losing no note
// (SyncRecovery.h).
// Callers never wait for git or learn its result: failures are logged, paths
// that did not commit stay pending (per vault) and go with the next run.
// A run commits before it reaches any remote, and a fetch or push that keeps
// a later run waiting gives way to it after a short grace, so that a far side
// that stalls never holds a note back for the sync's whole time-out; the
// later run syncs again. A fetch is bounded in bytes as well as in time, and
// whatever a cut-short or failed fetch or push leaves in the repositories
// (GitTemporaries.h) is removed.
class VaultGit {
 public:
  enum class TrashOutcome { committed, untracked, changed, failed };

  struct RunResult {
    bool ok = false;
    QString output;    // standard output, then standard error
    QByteArray bytes;  // standard output as git wrote it
    bool cutShort = false;  // stopped at its time-out or by its caller
    // The repository's settings changed after they were judged: git did not
    // start, or was stopped.
    bool settingsChanged = false;
  };

  // Sent once per process when pulls keep failing with a conflict.
  static constexpr char kSyncConflict[] = "brevioVaultSyncConflict";
  // Sent once per reason, until a run meets no refusal, when a vault or one
  // of its folder remotes is refused (see admittedRepository()); the payload is the
  // sentence to show the user.
  static constexpr char kRepositoryRefused[] = "brevioVaultGitRefused";
  // Sent when a run meets no refusal after one was announced.
  static constexpr char kRepositoryAdmitted[] = "brevioVaultGitAdmitted";
  // Sent at each pull or push that could not reach the far side (not a
  // conflict, not a refusal); the payload is the sentence to show the user.
  static constexpr char kSyncFailed[] = "brevioVaultSyncFailed";
  // Sent at each push the far side took (or had nothing to take).
  static constexpr char kSyncReached[] = "brevioVaultSyncReached";
  // Forgets which refusals were told: the notes folder changed, and the new
  // one's are told afresh, even for the same reason.
  static void forgetToldRefusals();

  // Queues a commit of the vault-relative `paths` with `message`; returns at
  // once. Paths that would leave the vault are refused and logged.
  static void commit(const QStringList& paths, const QString& message, const QString& vault);

  // Moves one tracked file with "git mv" and commits both paths. Blocks; run
  // it on queue() so it never overlaps a commit run.
  static TrashOutcome trash(const QString& path, const QString& vault, const std::function<bool()>& ifUnchanged,
                            const QString& destination, const QString& message);

  // The file's path relative to the vault ("meetings/2026/a.md"), links
  // resolved; empty when the file lies outside the vault.
  static QString relativePath(const QString& file, const QString& vault);

  // Queues, at launch, the end of a sync an earlier run left cut short (its
  // marker or a rebase left behind): the rebase is undone (SyncRecovery.h),
  // then the notes on disk are swept, committed and synced. Returns at once.
  static void recoverAtLaunch(const QString& vault);

  // Queues a quiet look at whether what refused the vault (a rebase someone
  // else started, its settings or its index) has ended; once it has, a run
  // commits the notes that waited, and `done` hears, on the queue, whether it
  // ended.
  static void retryAfterRefusal(const QString& vault, std::function<void(bool)> done);

  static SerialExecutor& queue();

  // Runs git on the repository `folder`/.git with `folder` as its work tree,
  // both named explicitly so that nothing in the folder can move either, with
  // an argument list (never a shell), an environment without GIT_* variables
  // and prompts off, and with everything that would start a program on its
  // own switched off (vaultGitOverrides()). Naming the repository skips git's
  // own ownership check: callers run it only on a repository that
  // checkVaultRepository() passed. Git reads attributes only from the vault
  // (where they are judged), never from the user's or the system's
  // attributes files, so no driver of the user's own (a global filter.lfs)
  // runs on the app's files. The output is git's bytes, decoded with
  // replacement characters where they are not UTF-8, never dropped.
  // `stopWhen`, asked while git runs, stops it early (ProcessRequest). git is
  // confined by the settings `judged` holds (GitConfinement.h); without
  // them, by the settings as written when it starts. `standardInput` is
  // handed to git as it is (paths that are not text, by their bytes);
  // `environment` is set on top of git's own.
  static RunResult run(const QStringList& arguments, const QString& folder, std::chrono::milliseconds timeout,
                       std::function<bool()> stopWhen = {}, const RepositoryVerdict* judged = nullptr,
                       const QByteArray& standardInput = {}, const QProcessEnvironment& environment = {},
                       std::atomic<qint64>* outputBytes = nullptr);

  // One commit run; commit() queues this.
  static void performCommit(const QString& vault, const QStringList& paths, const QString& message);

  static bool rebaseInProgress(const QString& gitDir);
  // True when any process named exactly "git" runs.
  static bool gitProcessRunning();

  // The most a fetch may bring, in bytes: a remote that sends more (a pack
  // without end) is stopped and what it sent removed. 1 GiB unless set.
  static void setFetchByteLimit(qint64 bytes);
  static qint64 fetchByteLimit();

  // The vault's paths still waiting for a commit, sorted.
  static QStringList pendingPaths(const QString& vault);

  // Test seams: forget the process-wide state, and replace the process probe.
  static void resetForTesting();
  static void setGitProcessProbeForTesting(std::function<bool()> probe);

 private:
};

}  // namespace brevio
