#include "platform/core/ContainedChild.h"

#include "platform/core/DescriptorRange.h"
#include "platform/core/ProcessTemporaryFolders.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brevio {
namespace {

constexpr int kNamespaces = CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID;

[[noreturn]] void refuse() { ::_exit(LandlockRuleset::kRestrictionFailedExitCode); }

// Nobody is left to read it: the run's process already ended.
constexpr int kOrphanedExitCode = 126;

// Read in the forked child: a plain load.
std::atomic<int> g_refusedStep{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Read in the process that makes the next child with binds.
std::atomic<bool> g_loseNextBindTarget{false};

bool refusedForTesting(ContainedChild::Step step) { return g_refusedStep.load(std::memory_order_relaxed) == static_cast<int>(step); }

bool writeWhole(const char* path, const std::string& text) {
  const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool written = ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(descriptor);
  return written;
}

// A read-only remount must keep the flags the mount beneath it is locked
// with, or a user namespace's kernel refuses it. Asked of the bind's source
// before the fork, whose mount the bind copies them from: statvfs may read
// the mount table, which a forked child must not.
unsigned long lockedFlagsOf(const char* path) {
  struct statvfs info {};
  if (::statvfs(path, &info) != 0) return 0;
  unsigned long flags = 0;
  if (info.f_flag & ST_NOSUID) flags |= MS_NOSUID;
  if (info.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (info.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (info.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (info.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (info.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  // Neither: strict access times, which a remount without the flag would
  // turn into relative ones.
  if ((info.f_flag & (ST_NOATIME | ST_RELATIME)) == 0) flags |= MS_STRICTATIME;
  return flags;
}

// Kills the pids this process's one thread lists as its children; false when
// there are none.
bool killChildren() {
  const int descriptor = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  char buffer[4096];
  bool any = false;
  long pid = 0;
  bool inNumber = false;
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] >= '0' && buffer[i] <= '9') {
        pid = pid * 10 + (buffer[i] - '0');
        inNumber = true;
      } else if (inNumber) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        any = true;
        pid = 0;
        inNumber = false;
      }
    }
  }
  if (inNumber) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    any = true;
  }
  ::close(descriptor);
  return any;
}

// Everything orphaned to this subreaper: killed, and killed again as what it
// started comes to this process in turn, until no child is left.
void endEveryChild() {
  for (;;) {
    killChildren();
    int status = 0;
    if (::waitpid(-1, &status, 0) < 0 && errno == ECHILD) return;
  }
}

[[noreturn]] void exitAs(int status) {
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigaction(signal, &standard, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

// Waits for the program, ends it on SIGTERM (this process's parent asking
// the run to stop), then ends whatever it left, and exits as it did.
[[noreturn]] void reap(pid_t program, const sigset_t& waited, int openLimit) {
  // Holding no descriptor of the parent's: it sees the program's output end
  // and its start as the program's, not this process's. Where close_range
  // is refused, those /proc/self/fd lists are closed, or where it cannot be
  // read, each number in turn up to the limit taken before the fork.
  closeDescriptorsFrom(0, openLimit);
  int programStatus = 0;
  for (;;) {
    const int signal = ::sigwaitinfo(&waited, nullptr);
    if (signal == SIGTERM) ::kill(program, SIGKILL);
    bool ended = false;
    int status = 0;
    for (pid_t reaped; (reaped = ::waitpid(-1, &status, WNOHANG)) > 0;) {
      if (reaped == program) {
        programStatus = status;
        ended = true;
      }
    }
    if (ended) break;
  }
  endEveryChild();
  exitAs(programStatus);
}

}  // namespace

ContainedChild::NamespaceProbe ContainedChild::probeNamespaces() {
  // One bind of a file over another, as a run shows the judged settings.
  const QTemporaryDir folder(processTemporaryFolderTemplate(QLatin1String(kNamespaceProbeFolderPrefix)));
  const QString source = folder.path() + QStringLiteral("/shown");
  const QString target = folder.path() + QStringLiteral("/file");
  for (const QString& path : {source, target}) {
    QFile file(path);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly)) return NamespaceProbe{false, Step::bind};
  }
  Plan plan;
  plan.ownNamespaces = true;
  plan.binds.append({source, target});
  const ContainedChild trial(std::move(plan));
  const pid_t child = ::fork();
  if (child < 0) return NamespaceProbe{false, Step::unshare};
  if (child == 0) ::_exit(static_cast<int>(trial.enterNamespaces()));
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return NamespaceProbe{false, Step::unshare};
  const auto failed = static_cast<Step>(WEXITSTATUS(status));
  return NamespaceProbe{failed == Step::none, failed};
}

const ContainedChild::NamespaceProbe& ContainedChild::namespaceProbe() {
  static const NamespaceProbe probe = probeNamespaces();
  return probe;
}

QString ContainedChild::refusalOf(Step step) {
  switch (step) {
    case Step::none: return {};
    case Step::unshare: return QStringLiteral("the kernel refused to make them");
    case Step::maps: return QStringLiteral("the kernel refused the user's id in them");
    case Step::privateRoot: return QStringLiteral("the kernel refused to mount in them");
    case Step::bind: return QStringLiteral("the kernel refused to show a file in place of another in them");
    case Step::readOnlyRemount: return QStringLiteral("the kernel refused to make a shown file read-only in them");
  }
  return {};
}

void ContainedChild::refuseStepForTesting(Step step) { g_refusedStep.store(static_cast<int>(step)); }

void ContainedChild::loseNextBindTargetForTesting() { g_loseNextBindTarget.store(true); }

ContainedChild::ContainedChild(Plan plan) : m_plan(std::move(plan)), m_parent(::getpid()), m_openLimit(openDescriptorLimit()) {
  m_uidMap = std::to_string(::geteuid()) + ' ' + std::to_string(::geteuid()) + " 1\n";
  m_gidMap = std::to_string(::getegid()) + ' ' + std::to_string(::getegid()) + " 1\n";
  for (const ReadOnlyBind& bind : m_plan.binds) {
    m_bindSources.emplace_back(QFile::encodeName(bind.source).constData());
    m_bindTargets.emplace_back(QFile::encodeName(bind.target).constData());
    m_bindFlags.push_back(lockedFlagsOf(m_bindSources.back().c_str()));
  }
  if (!m_bindTargets.empty() && g_loseNextBindTarget.exchange(false)) m_bindTargets.front() += ".gone";
  if (m_plan.companion) {
    m_companionWords.emplace_back(QFile::encodeName(m_plan.companion->program).constData());
    for (const QString& word : m_plan.companion->arguments) m_companionWords.emplace_back(word.toUtf8().constData());
    for (const QString& entry : m_plan.companion->environment)
      m_companionEnvironment.emplace_back(entry.toLocal8Bit().constData());
    // Pointers into strings that no longer move.
    for (std::string& word : m_companionWords) m_companionArgv.push_back(word.data());
    m_companionArgv.push_back(nullptr);
    for (std::string& entry : m_companionEnvironment) m_companionEnvp.push_back(entry.data());
    m_companionEnvp.push_back(nullptr);
  }
}

void ContainedChild::startCompanion() const noexcept {
  const pid_t program = ::getpid();
  const pid_t companion = ::_Fork();
  if (companion < 0) refuse();
  if (companion > 0) return;
  // It ends with the program, whose child it is.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::getppid() != program) ::_exit(kOrphanedExitCode);
  const int descriptor = m_plan.companion->descriptor;
  if (descriptor >= 0) {
    if (descriptor == 3) {
      if (::fcntl(3, F_SETFD, 0) != 0) ::_exit(127);
    } else if (::dup2(descriptor, 3) != 3) {
      ::_exit(127);
    }
  }
  ::execve(m_companionArgv.front(), m_companionArgv.data(), m_companionEnvp.data());
  ::_exit(127);
}

ContainedChild::Step ContainedChild::enterNamespaces() const noexcept {
  // The same ids inside as outside: files keep their owner, and git's and
  // the check's idea of whose a repository is stays the same.
  if (refusedForTesting(Step::unshare) || ::unshare(kNamespaces) != 0) return Step::unshare;
  if (refusedForTesting(Step::maps) || !writeWhole("/proc/self/setgroups", "deny\n") ||
      !writeWhole("/proc/self/uid_map", m_uidMap) || !writeWhole("/proc/self/gid_map", m_gidMap)) {
    return Step::maps;
  }
  if (refusedForTesting(Step::privateRoot) || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return Step::privateRoot;
  }
  for (std::size_t i = 0; i < m_bindSources.size(); ++i) {
    const char* target = m_bindTargets[i].c_str();
    if (refusedForTesting(Step::bind) || ::mount(m_bindSources[i].c_str(), target, nullptr, MS_BIND, nullptr) != 0) {
      return Step::bind;
    }
    if (refusedForTesting(Step::readOnlyRemount) ||
        ::mount(nullptr, target, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | m_bindFlags[i], nullptr) != 0) {
      return Step::readOnlyRemount;
    }
  }
  return Step::none;
}

void ContainedChild::enterInChild() const noexcept {
  if (m_plan.ownNamespaces) {
    if (enterNamespaces() != Step::none) ::_exit(kNamespaceSetUpFailedExitCode);
  } else if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) refuse();
  sigset_t waited;
  sigset_t before;
  sigemptyset(&waited);
  sigaddset(&waited, SIGCHLD);
  sigaddset(&waited, SIGTERM);
  if (::sigprocmask(SIG_BLOCK, &waited, &before) != 0) refuse();
  // This process ends with the one that started it, whatever ends that (a
  // kill -9 of the app mid-fetch): the parent's death comes as SIGTERM, which
  // ends the program and all it left like a stop. A parent already gone
  // before this was set has left this process to another.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0) refuse();
  if (::getppid() != m_parent) ::_exit(kOrphanedExitCode);
  const pid_t reaper = ::getpid();
  // _Fork runs no handlers another library registered: this is the child of
  // a fork of a threaded process, where only async-signal-safe calls hold.
  const pid_t program = ::_Fork();
  if (program < 0) refuse();
  if (program > 0) reap(program, waited, m_openLimit);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  // The reaper killed at once (the run's last resort) takes the program with
  // it, and with it, in its own PID namespace, everything it started.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) refuse();
  if (!m_plan.ownNamespaces && ::getppid() != reaper) refuse();
  if (m_plan.ruleset) m_plan.ruleset->restrictThisChild();
  if (m_plan.companion) startCompanion();
  if (m_plan.programNarrowed) m_plan.programNarrowed->restrictThisChild();
}

}  // namespace brevio
