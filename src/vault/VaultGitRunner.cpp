#include "vault/VaultGit.h"

#include "vault/GitConfinement.h"
#include "vault/VaultGitSettings.h"
#include "vault/VaultGitShared.h"

#include "platform/core/ProcessRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QThread>

#include <memory>

namespace brevio {

namespace {

const QString kGit = QStringLiteral("/usr/bin/git");

// The git command a command line runs, past the settings it is given
// ("-c name=value"): what the log names.
QString commandNamed(const QStringList& arguments) {
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == u"-c" || arguments[i] == u"-C") {
      ++i;
      continue;
    }
    if (!arguments[i].startsWith(u'-')) return arguments[i];
  }
  return arguments.value(0);
}

// A git run waits for its process, up to its timeout: on the interface's
// thread it holds every window that long. Said in the log, so it is found.
void warnOnTheInterfacesThread(const QStringList& arguments) {
  const QCoreApplication* app = QCoreApplication::instance();
  if (!app || !app->inherits("QGuiApplication") || QThread::currentThread() != app->thread()) return;
  qCWarning(lcVaultGit).noquote() << "git" << commandNamed(arguments) << "ran on the interface's thread";
}

}  // namespace

VaultGit::RunResult VaultGit::run(const QStringList& arguments, const QString& folder,
                                  std::chrono::milliseconds timeout, std::function<bool()> stopWhen,
                                  const RepositoryVerdict* judged, const QByteArray& standardInput,
                                  const QProcessEnvironment& environment, std::atomic<qint64>* outputBytes) {
  warnOnTheInterfacesThread(arguments);
  QProcessEnvironment overrides = environment;
  overrides.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
  // The outcome is judged by git's English words ("nothing to commit",
  // "conflict"), so its messages must not be translated.
  overrides.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  // The system's attributes file names drivers the vault's check never saw.
  overrides.insert(QStringLiteral("GIT_ATTR_NOSYSTEM"), QStringLiteral("1"));
  ProcessRequest request;
  request.program = kGit;
  // A .git file or core.worktree must not point git at another repository or
  // let a pull write outside the vault: both places are given, never found.
  // Named in the environment too, the common folder with them: git then
  // reads no commondir file, which, written after the judgement, would send
  // it to another repository's settings, objects and refs.
  const QString root = QDir::cleanPath(folder);
  overrides.insert(QStringLiteral("GIT_DIR"), gitDirOf(root));
  overrides.insert(QStringLiteral("GIT_COMMON_DIR"), gitDirOf(root));
  overrides.insert(QStringLiteral("GIT_WORK_TREE"), root);
  // The user's own attributes file likewise: a driver it names (the user's
  // global filter.lfs) would run on the app's notes.
  request.arguments = QStringList{QStringLiteral("--git-dir=") + gitDirOf(root), QStringLiteral("--work-tree=") + root,
                                  QStringLiteral("-c"), QStringLiteral("core.attributesFile=/dev/null")} +
                      vaultGitOverrides() + arguments;
  request.workingDirectory = folder;
  request.environment = cleanEnvironment({QStringLiteral("GIT_")}, overrides);
  request.timeout = timeout;
  request.stopWhen = std::move(stopWhen);
  request.standardInput = standardInput;
  request.outputBytes = outputBytes;
  const RepositoryVerdict settings = judged ? *judged : GitConfinement::settingsAsWritten(root);
  std::unique_ptr<GitConfinement::Run> confined;
  ProcessResult result;
  // A child whose namespaces could not be set up started no git: it starts
  // again once, in the next form of the confinement, for this run only.
  for (bool afterFailedSetUp = false;; afterFailedSetUp = true) {
    ProcessRequest attempt = request;
    confined = GitConfinement::confine(attempt, root, arguments, settings, afterFailedSetUp);
    if (const auto& refused = confined->refusal()) {
      qCCritical(lcVaultGit).noquote() << *refused;
      return {false, *refused, {}, false, confined->settingsChanged()};
    }
    result = ProcessRunner::system().run(attempt);
    const bool again = !afterFailedSetUp && confined->namespacesFailed(attempt, result);
    if (!again) {
      request = std::move(attempt);
      break;
    }
  }
  // Ended before its start was known (timed out or abandoned), it counts as
  // any run that was.
  if (!result.started && !result.timedOut && !result.abandoned) return {false, QStringLiteral("spawn failed: ") + result.errorString, {}};
  if (const auto refused = confined->spoiled(request, result)) {
    qCCritical(lcVaultGit).noquote() << *refused;
    return {false, *refused, {}, false, result.abandoned};
  }
  if (result.timedOut) return {false, QStringLiteral("git timeout: ") + commandNamed(arguments), {}, true};
  return {result.succeeded(), QString::fromUtf8(result.standardOutput + result.standardError), result.standardOutput};
}

}  // namespace brevio
