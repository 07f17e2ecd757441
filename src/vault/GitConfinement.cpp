#include "vault/GitConfinement.h"

#include "vault/FarSideFolder.h"
#include "vault/GitConfigReader.h"
#include "vault/GitLayers.h"
#include "vault/GitSettingsFiles.h"
#include "vault/GitSettingsWatch.h"
#include "vault/StandInProgram.h"
#include "vault/VaultGit.h"
#include "vault/VaultGitSettings.h"

#include "platform/core/ContainedChild.h"
#include "platform/core/ElfInterpreter.h"
#include "platform/core/ProcessTemporaryFolders.h"
#include "platform/core/RootedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <limits>
#include <map>
#include <mutex>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brevio {
namespace {

using namespace std::chrono_literals;

const QString kGit = QStringLiteral("/usr/bin/git");
const QString kShell = QStringLiteral("/bin/sh");
constexpr quint16 kDomainPort = 53;

// The first word of a git command line that is not an option.
QString subcommandOf(const QStringList& arguments) {
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == u"-c" || argument == u"-C") {
      ++i;
      continue;
    }
    if (!argument.startsWith(u'-')) return argument;
  }
  return {};
}

// The commands that reach the remotes: the network, ssh, and the folder
// remotes' repositories.
bool reachesRemotes(const QString& subcommand) {
  return subcommand == u"fetch" || subcommand == u"pull" || subcommand == u"push" || subcommand == u"ls-remote";
}

// The commands that write the settings files themselves (through a lock file
// renamed over them, which nothing shown in their place can take) and start
// no program whatever the settings say.
bool writesSettings(const QStringList& arguments) {
  const QString subcommand = subcommandOf(arguments);
  if (subcommand == u"config" || subcommand == u"init") return true;
  return subcommand == u"branch" && arguments.size() == arguments.indexOf(subcommand) + 2 &&
         arguments.last().startsWith(QStringLiteral("--set-upstream-to="));
}

bool holdsRepository(const QString& folder) {
  const QFileInfo info(folder);
  return info.isDir() && QFileInfo(folder + QStringLiteral("/HEAD")).isFile() &&
         QFileInfo(folder + QStringLiteral("/objects")).isDir() && QFileInfo(folder + QStringLiteral("/refs")).isDir();
}

// The repository git's local transport enters for each far side that is a
// folder: of "<path>/.git", "<path>", "<path>.git/.git" and "<path>.git",
// the first that holds a repository, followed to what it names.
QStringList folderRepositoriesOf(const QList<FarSideFolder>& sides) {
  QStringList repositories;
  for (const FarSideFolder& far : sides) {
    if (far.reach != FarSideFolder::Reach::folder || far.runner != FarSideFolder::Runner::git) continue;
    const QString path = QDir::cleanPath(far.path);
    for (const QString& candidate : {path + QStringLiteral("/.git"), path, path + QStringLiteral(".git/.git"),
                                     path + QStringLiteral(".git")}) {
      if (!holdsRepository(candidate)) continue;
      repositories << QFileInfo(candidate).canonicalFilePath();
      break;
    }
  }
  repositories.removeDuplicates();
  return repositories;
}

// The remote a command that reaches one names (fetch, push and ls-remote
// name it first), or every remote where it names none.
QList<VaultRemote> remotesUsedBy(const QStringList& arguments, const QList<VaultRemote>& remotes) {
  const qsizetype at = arguments.indexOf(subcommandOf(arguments));
  for (qsizetype i = at + 1; i < arguments.size(); ++i) {
    if (arguments[i].startsWith(u'-')) continue;
    for (const VaultRemote& remote : remotes) {
      if (remote.name == arguments[i]) return {remote};
    }
    break;
  }
  return remotes;
}

// The files of `paths` there to be looked at: one git cannot reach either
// (a folder on its way closed to the user, a conditional include for
// another folder) is no rule, where it would make the whole ruleset fail.
QStringList reachable(const QStringList& paths) {
  QStringList there;
  for (const QString& path : paths) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0) there << path;
  }
  return there;
}

// The system's folders git, its shell and ssh read: programs, libraries,
// settings, locales, and the devices they open.
const QStringList& systemFolders() {
  static const QStringList folders{
      QStringLiteral("/usr"),         QStringLiteral("/bin"),        QStringLiteral("/sbin"),
      QStringLiteral("/lib"),         QStringLiteral("/lib32"),      QStringLiteral("/lib64"),
      QStringLiteral("/libx32"),      QStringLiteral("/etc"),        QStringLiteral("/dev/urandom"),
      QStringLiteral("/dev/random"),  QStringLiteral("/dev/zero"),   QStringLiteral("/dev/full"),
  };
  return folders;
}

void warnOnce(std::once_flag& once, const char* text) {
  std::call_once(once, [text] { qCWarning(lcVaultGit).noquote() << text; });
}

void logWithoutLandlockOnce() {
  static std::once_flag once;
  warnOnce(once,
           "The kernel offers no Landlock, so git in the notes folder runs without the kernel's confinement: "
           "only Tavlin's own check of the repository keeps it from starting programs.");
}

// Set when a run's namespaces could not be set up although the probe's
// were, and the probe, made again then, failed too: the step it failed at.
// A run whose set-up alone failed (a settings file replaced in two steps
// just then) leaves the form to the runs after it.
std::atomic<int> g_namespacesGivenUpAt{static_cast<int>(ContainedChild::Step::none)};

void logWithoutNamespacesOnce(const QString& why) {
  static std::once_flag once;
  std::call_once(once, [&why] {
    qCWarning(lcVaultGit).noquote()
        << QStringLiteral("Tavlin can make no user namespace for git here (%1), so git in the notes folder runs under "
                          "a subreaper instead and reads its settings files themselves: a change to them while git "
                          "runs stops that git and the rest of the run.")
               .arg(why);
  });
}

bool namespacesUsable() {
  const ContainedChild::NamespaceProbe& probe = ContainedChild::namespaceProbe();
  if (!probe.usable) {
    logWithoutNamespacesOnce(ContainedChild::refusalOf(probe.refusedAt));
    return false;
  }
  if (const auto givenUp = static_cast<ContainedChild::Step>(g_namespacesGivenUpAt.load());
      givenUp != ContainedChild::Step::none) {
    logWithoutNamespacesOnce(ContainedChild::refusalOf(givenUp));
    return false;
  }
  return true;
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
    // runs any file it can read, so a setting that names a command line can
    // still start one through it: what it can reach is what the rest of the
    // ruleset leaves to git.
    if (const auto loader = elfInterpreter(kGit)) programs << *loader;
    if (const auto loader = elfInterpreter(QFileInfo(kShell).canonicalFilePath())) programs << *loader;
    if (const QString ssh = QStandardPaths::findExecutable(QStringLiteral("ssh")); !ssh.isEmpty()) programs << ssh;
    // The stand-ins git starts in place of ssh, its proxy and a folder's far side.
    programs << standInProgram();
    return programs;
  }();
  return allowed;
}

// The far sides a command reaches: those of the remote it names.
QList<FarSideFolder> sidesReachedBy(const QString& vault, const QStringList& arguments,
                                    const QList<VaultRemote>& remotes) {
  QList<FarSideFolder> sides;
  if (!reachesRemotes(subcommandOf(arguments))) return sides;
  for (const VaultRemote& remote : remotesUsedBy(arguments, remotes)) sides << farSidesOf(vault, remote);
  return sides;
}

bool reachesOverWeb(const QList<FarSideFolder>& sides) {
  return std::any_of(sides.begin(), sides.end(), [](const FarSideFolder& far) { return far.web.has_value(); });
}

// A listening TCP socket on loopback at a port the kernel picks, for the
// stand-in of git's web transport; its port, or nullopt.
std::optional<quint16> listenOnLoopback(int& descriptor) {
  descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(descriptor, 64) != 0 ||
      ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::nullopt;
  }
  return ntohs(address.sin_port);
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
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

std::optional<QString> GitConfinement::pushRefusal(const QString& vault, const VaultRemote& remote) {
  if (gitConfinementSwitchedOff() || LandlockRuleset::kernelAbi() != 1) return std::nullopt;
  for (const FarSideFolder& far : farSidesOf(vault, remote)) {
    if (!far.pushed || far.reach == FarSideFolder::Reach::elsewhere || far.runner != FarSideFolder::Runner::git) continue;
    const QString& address = far.address;
    return QStringLiteral(
               "this computer's kernel (Landlock version 1, Linux 5.13 to 5.18) lets git move no file between folders, "
               "which a push into %1 on this computer needs, so Tavlin keeps the notes committed here and pushes them "
               "there once the kernel is Linux 5.19 or newer; a remote on another computer or behind git's daemon "
               "takes them now")
        .arg(address);
  }
  return std::nullopt;
}

RepositoryVerdict GitConfinement::settingsAsWritten(const QString& vault) {
  RepositoryVerdict written;
  std::map<QString, VaultRemote> remotes;
  // Through the notes folder's room: a link is not followed and a FIFO not
  // waited on; only the first MiB of a file is read.
  const RootedFolder room(vault);
  for (const QLatin1String name : {QLatin1String("config"), QLatin1String("config.worktree")}) {
    RootedRead read = room.read(QStringLiteral(".git/") + name, std::numeric_limits<qint64>::max(), 1 << 20);
    if (!read.bytes) continue;
    const QByteArray bytes = std::move(*read.bytes);
    (name == u"config" ? written.settings.config : written.settings.worktreeConfig) = bytes;
    for (const GitConfigEntry& entry : readGitConfig(bytes).entries) {
      if (entry.section != u"remote" || (entry.name != u"url" && entry.name != u"pushurl")) continue;
      VaultRemote& remote = remotes[entry.subsection];
      remote.name = entry.subsection;
      (entry.name == u"url" ? remote.urls : remote.pushurls).append(entry.value);
    }
  }
  for (const auto& [name, remote] : remotes) written.remotes.append(remote);
  if (RootedRead attributes = room.read(QStringLiteral(".git/info/attributes"), std::numeric_limits<qint64>::max(), 1 << 20);
      attributes.bytes) {
    written.settings.attributes = std::move(*attributes.bytes);
  }
  return written;
}

QStringList GitConfinement::folderRemotes(const QString& vault, const QList<VaultRemote>& remotes) {
  QList<FarSideFolder> sides;
  for (const VaultRemote& remote : remotes) sides << farSidesOf(vault, remote);
  return folderRepositoriesOf(sides);
}

ConfinementRules GitConfinement::rulesFor(const QString& vault, const QStringList& arguments,
                                          const QList<VaultRemote>& remotes, const QString& temporaryFolder) {
  ConfinementRules rules;
  const QString subcommand = subcommandOf(arguments);
  const QString home = QDir::homePath();
  rules.executables = allowedPrograms();
  rules.readable << systemFolders() << QDir::cleanPath(vault);
  // git's own settings and credentials, read only: a credential store cannot
  // rewrite its file, yet the password saved there is given. Every settings
  // file the user's git reads there, as git names them (a dotfiles
  // repository's, one behind a conditional include): git stops at one it
  // cannot open.
  const QList<ListedGitSetting> settings = usersGitSettingsIn(vault);
  rules.readable << home + QStringLiteral("/.gitconfig") << home + QStringLiteral("/.git-credentials")
                 << gitConfigHome() + QStringLiteral("/git") << reachable(settingsFilesOf(settings, home));
  rules.writable << QDir::cleanPath(vault) << temporaryFolder;
  if (!reachesRemotes(subcommand)) return rules;
  // Only what the remote this command uses needs: its folders, its ports.
  QList<FarSideFolder> sides;
  for (const VaultRemote& remote : remotesUsedBy(arguments, remotes)) sides << farSidesOf(vault, remote);
  const QStringList repositories = folderRepositoriesOf(sides);
  rules.readable << repositories << reachable(certificateFilesOf(settings, home));
  if (subcommand == u"push") rules.writable << repositories;
  bool ssh = false;
  for (const FarSideFolder& far : sides) {
    ssh = ssh || far.overSsh;
    for (const quint16 port : far.ports) {
      if (!rules.connectPorts.contains(port)) rules.connectPorts << port;
    }
  }
  // The remote's name is looked up through the system's resolver, which asks
  // its name servers over UDP on the domain port.
  if (!rules.connectPorts.isEmpty()) rules.udpPorts << kDomainPort;
  if (ssh) {
    rules.readable << home + QStringLiteral("/.ssh");
    if (const QString agent = qEnvironmentVariable("SSH_AUTH_SOCK"); QDir::isAbsolutePath(agent)) rules.unixSockets << agent;
  }
  return rules;
}

GitConfinement::Run::Run() = default;
GitConfinement::Run::~Run() {
  if (m_webListening >= 0) ::close(m_webListening);
}

std::optional<QString> GitConfinement::Run::sendWebThroughStandIn(ProcessRequest& request, const QString& vault,
                                                                  const QStringList& arguments,
                                                                  const QList<VaultRemote>& remotes,
                                                                  ContainedChild::Plan& plan,
                                                                  ConfinementRules* rules) {
  const QList<FarSideFolder> sides = sidesReachedBy(vault, arguments, remotes);
  if (!reachesOverWeb(sides)) return std::nullopt;
  const std::optional<quint16> port = listenOnLoopback(m_webListening);
  if (!port) {
    return QStringLiteral("the stand-in for git's web transport found no port on this computer to listen at (%1)")
        .arg(QString::fromLocal8Bit(std::strerror(errno)));
  }
  // git's every web connection goes to the stand-in: the proxy git is
  // handed for the remote, whatever the user's settings name (a remote's
  // own proxy comes after http.proxy, and no_proxy would send a host past
  // it).
  const QString proxy = QStringLiteral("socks5h://127.0.0.1:%1").arg(*port);
  QStringList settings{QStringLiteral("-c"), QStringLiteral("http.proxy=") + proxy};
  for (const VaultRemote& remote : remotesUsedBy(arguments, remotes))
    settings << QStringLiteral("-c") << QStringLiteral("remote.%1.proxy=%2").arg(remote.name, proxy);
  request.arguments = settings + request.arguments;
  if (request.environment) {
    for (const char* name : {"no_proxy", "NO_PROXY"}) request.environment->insert(QLatin1String(name), QString());
  }
  ContainedChild::Companion companion;
  companion.program = standInProgram();
  companion.arguments = {QStringLiteral("--web")};
  companion.environment = request.environment ? request.environment->toStringList() : QProcessEnvironment::systemEnvironment().toStringList();
  companion.descriptor = m_webListening;
  plan.companion = std::move(companion);
  if (!rules) return std::nullopt;
  // The stand-in connects where the web remote leads; git itself only to
  // the stand-in, and to the ports its other remotes are reached at.
  QList<quint16> gitsPorts{*port};
  for (const FarSideFolder& far : sides) {
    if (far.web) continue;
    for (const quint16 each : far.ports) {
      if (!gitsPorts.contains(each)) gitsPorts << each;
    }
  }
  rules->connectPorts << *port;
  const LandlockRuleset::Built narrowed = LandlockRuleset::buildTcpOnly(gitsPorts);
  if (!narrowed.ruleset && !narrowed.problem.isEmpty()) return narrowed.problem;
  plan.programNarrowed = narrowed.ruleset;
  return std::nullopt;
}

bool GitConfinement::Run::namespacesFailed(const ProcessRequest& request, const ProcessResult& result) const {
  const bool failed = m_ownNamespaces && request.inChildBeforeStart && result.started && !result.timedOut &&
                      !result.crashed && result.exitCode == ContainedChild::kNamespaceSetUpFailedExitCode &&
                      result.standardOutput.isEmpty() && result.standardError.isEmpty();
  if (!failed) return false;
  const ContainedChild::NamespaceProbe again = ContainedChild::probeNamespaces();
  if (!again.usable) {
    g_namespacesGivenUpAt.store(static_cast<int>(again.refusedAt));
    return true;
  }
  qCInfo(lcVaultGit).noquote() << QStringLiteral(
      "git's user namespace could not be set up for one run in the notes folder, though it can be made here (a "
      "settings file replaced just then is one cause), so that run went under a subreaper; the runs after it use the "
      "namespace again.");
  return true;
}

std::optional<QString> GitConfinement::Run::spoiled(const ProcessRequest& request, const ProcessResult& result) const {
  if (result.abandoned) {
    return QStringLiteral(
        "git was stopped: the notes folder's git settings changed while it ran; Tavlin runs no more git there until "
        "it checks them again at the next commit");
  }
  const bool refusedByKernel = request.inChildBeforeStart && result.started && !result.timedOut && !result.crashed &&
                               result.exitCode == LandlockRuleset::kRestrictionFailedExitCode &&
                               result.standardOutput.isEmpty() && result.standardError.isEmpty();
  if (!refusedByKernel) return std::nullopt;
  return QStringLiteral("git was not started: the kernel refused to confine it (git ") + subcommandOf(request.arguments) +
         QStringLiteral("), and git never runs unconfined where the kernel offers confinement");
}

std::unique_ptr<GitConfinement::Run> GitConfinement::confine(ProcessRequest& request, const QString& vault,
                                                             const QStringList& arguments, const RepositoryVerdict& judged,
                                                             bool afterFailedSetUp) {
  std::unique_ptr<Run> run(new Run);
  if (gitConfinementSwitchedOff()) return run;
  if (LandlockRuleset::kernelAbi() <= 0) {
    logWithoutLandlockOnce();
    // Unconfined, git still has a reaper of its own: nothing it starts
    // outlives it, so what a cut-short run leaves is removed with no process
    // signalled.
    ContainedChild::Plan plan;
    if (const auto problem = run->sendWebThroughStandIn(request, vault, arguments, judged.remotes, plan, nullptr)) {
      run->m_refusal = QStringLiteral("git was not started: ") + *problem;
      return run;
    }
    auto reaper = std::make_shared<const ContainedChild>(std::move(plan));
    request.inChildBeforeStart = [reaper] { reaper->enterInChild(); };
    return run;
  }
  const auto refuse = [&](const QString& why) {
    run->m_refusal = QStringLiteral("git was not started: the kernel's confinement for it could not be set up (") + why +
                     QStringLiteral(")");
    return std::move(run);
  };
  run->m_folder =
      std::make_unique<QTemporaryDir>(processTemporaryFolderTemplate(QLatin1String(kGitRunFolderPrefix)));
  const QString folder = run->m_folder->path();
  const QString temporary = folder + QStringLiteral("/tmp");
  if (!run->m_folder->isValid() || !QDir().mkdir(temporary)) return refuse(QStringLiteral("no private temporary folder"));
  if (request.environment) request.environment->insert(QStringLiteral("TMPDIR"), temporary);

  ContainedChild::Plan plan;
  ConfinementRules rules = rulesFor(vault, arguments, judged.remotes, temporary);
  if (const auto problem = run->sendWebThroughStandIn(request, vault, arguments, judged.remotes, plan, &rules))
    return refuse(*problem);
  const LandlockRuleset::Built built = LandlockRuleset::build(rules);
  if (!built.ruleset) return refuse(built.problem);
  plan.ruleset = built.ruleset;
  plan.ownNamespaces = !afterFailedSetUp && namespacesUsable();
  run->m_ownNamespaces = plan.ownNamespaces;
  if (!writesSettings(arguments)) {
    // Watched from before the bytes are compared until git ends: the kernel
    // takes a bind away from a file that is renamed over or removed, so a
    // settings file renamed in while git runs is seen here and stops it.
    run->m_watch = std::make_unique<GitSettingsWatch>(vault, judged.settings);
    if (run->m_watch->refusal()) {
      run->m_refusal = run->m_watch->refusal();
      run->m_settingsChanged = run->m_watch->differed();
      return run;
    }
    GitSettingsWatch* watch = run->m_watch.get();
    request.abandonWhen = [watch] { return watch->changed(); };
    request.abandonWhenReadable = watch->descriptor();
    const QString gitDir = QDir::cleanPath(vault) + QStringLiteral("/.git/");
    const std::pair<QString, const std::optional<QByteArray>*> files[] = {
        {QStringLiteral("config"), &judged.settings.config},
        {QStringLiteral("config.worktree"), &judged.settings.worktreeConfig}};
    for (const auto& [name, bytes] : files) {
      if (!plan.ownNamespaces || !bytes->has_value()) continue;
      if (!writeFile(folder + QLatin1Char('/') + name, **bytes)) return refuse(QStringLiteral("the settings could not be copied"));
      plan.binds.append({folder + QLatin1Char('/') + name, gitDir + name});
    }
  }
  auto child = std::make_shared<const ContainedChild>(std::move(plan));
  request.inChildBeforeStart = [child] { child->enterInChild(); };
  return run;
}

}  // namespace brevio
