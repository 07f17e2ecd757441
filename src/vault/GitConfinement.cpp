#include "vault/GitConfinement.h"

#include "vault/FarSideFolder.h"
#include "vault/GitConfigReader.h"
#include "vault/VaultGit.h"
#include "vault/VaultGitSettings.h"

#include "platform/core/ElfInterpreter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <map>
#include <mutex>

namespace brevio {
namespace {

using namespace std::chrono_literals;

const QString kGit = QStringLiteral("/usr/bin/git");
const QString kShell = QStringLiteral("/bin/sh");

std::atomic<bool> checkBypassed{false};
std::atomic<bool> switchedOff{false};

// The commands that reach a remote, and so may write into a folder remote.
bool reachesRemotes(const QStringList& arguments) {
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == u"-c" || argument == u"-C") {
      ++i;
      continue;
    }
    if (argument.startsWith(u'-')) continue;
    return argument == u"fetch" || argument == u"pull" || argument == u"push";
  }
  return false;
}

QList<GitConfigEntry> settingsOf(const QString& vault) {
  QList<GitConfigEntry> entries;
  for (const char* name : {"/.git/config", "/.git/config.worktree"}) {
    QFile file(QDir::cleanPath(vault) + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    entries += readGitConfig(file.read(1 << 20)).entries;
  }
  return entries;
}

// The folder an address names, as the check reads it: file:// dropped, a
// relative path taken from the vault, then followed to what it names.
QString folderOf(const QString& vault, const QString& address) {
  const QString path = QDir::cleanPath(farSideFolderOf(vault, address).path);
  const QString resolved = QFileInfo(path).canonicalFilePath();
  return resolved.isEmpty() ? path : resolved;
}

void logWithoutLandlockOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    qCWarning(lcVaultGit).noquote()
        << "The kernel offers no Landlock, so git in the notes folder runs without the kernel's confinement: "
           "only Tavlin's own check of the repository keeps it from starting programs.";
  });
}

// What confined git may execute; the same for every command.
QStringList allowedPrograms() {
  static const QStringList allowed = [] {
    QStringList programs;
    programs << kGit << kShell;
    if (const QString execPath = GitConfinement::gitExecPath(); !execPath.isEmpty()) programs << execPath;
    // The kernel opens a program's loader for execution as it starts it; the
    // shared libraries the loader maps need only reading (Landlock's execute
    // right governs execve, not mmap). The loader run as a program maps and
    // runs any file it is named, so a setting that names a command line can
    // still start one through it: the check of the repository refuses those.
    if (const auto loader = elfInterpreter(kGit)) programs << *loader;
    if (const auto loader = elfInterpreter(QFileInfo(kShell).canonicalFilePath())) programs << *loader;
    if (const QString ssh = QStandardPaths::findExecutable(QStringLiteral("ssh")); !ssh.isEmpty()) programs << ssh;
    return programs;
  }();
  return allowed;
}

}  // namespace

QString GitConfinement::gitExecPath() {
  static const QString path = [] {
    ProcessRequest request;
    request.program = kGit;
    request.arguments = {QStringLiteral("--exec-path")};
    request.workingDirectory = QStringLiteral("/");
    request.environment = cleanEnvironment({QStringLiteral("GIT_")});
    request.timeout = 15s;
    const ProcessResult result = ProcessRunner::system().run(request);
    const QString printed = QString::fromLocal8Bit(result.standardOutput).trimmed();
    return result.succeeded() && QDir::isAbsolutePath(printed) ? printed : QString();
  }();
  return path;
}

QList<VaultRemote> GitConfinement::remotesAsWritten(const QString& vault) {
  std::map<QString, VaultRemote> remotes;
  for (const GitConfigEntry& entry : settingsOf(vault)) {
    if (entry.section != u"remote" || (entry.name != u"url" && entry.name != u"pushurl")) continue;
    VaultRemote& remote = remotes[entry.subsection];
    remote.name = entry.subsection;
    remote.addresses.append(entry.value);
  }
  QList<VaultRemote> listed;
  for (const auto& [name, remote] : remotes) listed.append(remote);
  return listed;
}

QStringList GitConfinement::folderRemotes(const QString& vault) {
  QStringList folders;
  for (const VaultRemote& remote : remotesAsWritten(vault)) {
    for (const QString& address : remote.addresses) {
      if (!isFolderAddress(address)) continue;
      const QString folder = folderOf(vault, address);
      folders << folder;
      if (QFileInfo::exists(folder + QStringLiteral(".git"))) folders << folder + QStringLiteral(".git");
    }
  }
  folders.removeDuplicates();
  return folders;
}

ConfinementRules GitConfinement::rulesFor(const QString& vault, const QStringList& arguments) {
  ConfinementRules rules;
  rules.executables = allowedPrograms();
  const QString home = QDir::homePath();
  const QString configHome = qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME") ? home + QStringLiteral("/.config")
                                                                             : qEnvironmentVariable("XDG_CONFIG_HOME");
  rules.writable << QDir::cleanPath(vault) << QDir::tempPath();
  if (reachesRemotes(arguments)) rules.writable << folderRemotes(vault);
  // Files only: a credential store that rewrites its file through a lock
  // file beside it cannot save a new password, yet the saved one is read.
  rules.writable << home + QStringLiteral("/.git-credentials") << configHome + QStringLiteral("/git/credentials")
                 << home + QStringLiteral("/.ssh/known_hosts");
  return rules;
}

std::optional<QString> GitConfinement::confine(ProcessRequest& request, const QString& vault, const QStringList& arguments) {
  if (switchedOff) return std::nullopt;
  if (LandlockRuleset::kernelAbi() <= 0) {
    logWithoutLandlockOnce();
    return std::nullopt;
  }
  const LandlockRuleset::Built built = LandlockRuleset::build(rulesFor(vault, arguments));
  if (!built.ruleset) {
    return QStringLiteral("git was not started: the kernel's confinement for it could not be set up (") + built.problem +
           QStringLiteral(")");
  }
  std::shared_ptr<const LandlockRuleset> ruleset = built.ruleset;
  request.inChildBeforeStart = [ruleset] { ruleset->restrictThisChild(); };
  return std::nullopt;
}

bool GitConfinement::refusedByKernel(const ProcessRequest& request, const ProcessResult& result) {
  return request.inChildBeforeStart && result.started && !result.timedOut && !result.crashed &&
         result.exitCode == LandlockRuleset::kRestrictionFailedExitCode && result.standardOutput.isEmpty() &&
         result.standardError.isEmpty();
}

void GitConfinement::bypassCheckForTesting(bool bypassed) { checkBypassed = bypassed; }

bool GitConfinement::checkBypassedForTesting() { return checkBypassed; }

void GitConfinement::switchOffForTesting(bool off) { switchedOff = off; }

}  // namespace brevio
