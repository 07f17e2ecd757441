#pragma once

#include "platform/core/ContainedChild.h"
#include "platform/core/LandlockRuleset.h"
#include "platform/core/ProcessRunner.h"
#include "vault/VaultRepositoryCheck.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace brevio {

class GitSettingsWatch;

// The second of the two layers that keep git in the notes folder harmless
// (the first is the check of the repository's own files,
// VaultRepositoryCheck.h): every git process the vault starts, with all it
// starts, runs with least privilege under a Landlock ruleset, whatever a
// setting makes it run (the dynamic loader cannot be taken away from git,
// so a command line in a setting can start any program through it). It may
// execute only git, git's own programs, the dynamic loader, /bin/sh and ssh;
// read only the vault, the command's folder remotes, the system's folders,
// git's own settings and credential files, and ~/.ssh when the command
// reaches an ssh remote; write only the vault, a private temporary folder of
// this run, and the repository a folder remote names, for a push; connect
// over TCP only to the ports of the remotes a command reaches, and bind
// none; reach no path socket but the ssh agent's, and no process or
// abstract socket outside its own domain. Nothing it starts outlives it
// (ContainedChild.h). git reads the settings the check judged: shown
// read-only in place of the files in a namespace of its own, or, where the
// kernel refuses this user the namespace or any step of setting it up,
// watched while git runs under a subreaper. Where the kernel has no Landlock
// the check stands alone. Each weaker form is said once in the log.
class GitConfinement {
 public:
  // What one confined git process needs while it runs.
  class Run {
   public:
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Why git must not start at all, as a sentence.
    const std::optional<QString>& refusal() const { return m_refusal; }
    // Whether that is because the settings differ from the judged ones.
    bool settingsChanged() const { return m_settingsChanged; }
    // Why the finished `result` does not count: its settings changed while
    // it ran, or the kernel refused to confine it.
    std::optional<QString> spoiled(const ProcessRequest& request, const ProcessResult& result) const;
    // Whether `result` is of a child whose namespaces could not be set up,
    // so that git never started, and this run may be started again without
    // them (confine's afterFailedSetUp). The probe is then made again: the
    // runs after it do without them (said once in the log) only where that
    // fails too.
    bool namespacesFailed(const ProcessRequest& request, const ProcessResult& result) const;

   private:
    friend class GitConfinement;
    Run();
    // Where the command reaches a remote over git's web transport: git is
    // handed the stand-in of its web transport as its proxy, which `plan`
    // starts beside it, listening on loopback; with `rules`, git is left
    // only the stand-in's port and its other remotes' (the stand-in keeps
    // the rest of `rules`). Why it could not, as a clause.
    std::optional<QString> sendWebThroughStandIn(ProcessRequest& request, const QString& vault,
                                                 const QStringList& arguments, const QList<VaultRemote>& remotes,
                                                 ContainedChild::Plan& plan, ConfinementRules* rules);
    int m_webListening = -1;
    std::optional<QString> m_refusal;
    bool m_settingsChanged = false;
    bool m_ownNamespaces = false;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<GitSettingsWatch> m_watch;
  };

  // Sets `request` (git `arguments` in `vault`) to start confined, by the
  // settings `judged` holds (the check's verdict, or settingsAsWritten()).
  // Keep the answer until the process ended. `afterFailedSetUp`: the run
  // again of one whose namespaces could not be set up, which takes the next
  // form.
  static std::unique_ptr<Run> confine(ProcessRequest& request, const QString& vault, const QStringList& arguments,
                                      const RepositoryVerdict& judged, bool afterFailedSetUp = false);

  // The vault's settings as they are written now, unjudged: the remotes they
  // define and their bytes.
  static RepositoryVerdict settingsAsWritten(const QString& vault);

  // What git `arguments` in `vault` may do, with `remotes` as the vault's
  // and `temporaryFolder` as its own.
  static ConfinementRules rulesFor(const QString& vault, const QStringList& arguments, const QList<VaultRemote>& remotes,
                                   const QString& temporaryFolder);

  // The repository git enters at each folder address of `remotes`: of
  // "<path>/.git", "<path>", "<path>.git/.git" and "<path>.git", the first
  // that holds a repository, followed to what it names.
  static QStringList folderRemotes(const QString& vault, const QList<VaultRemote>& remotes);

  // Why a push to `remote` of `vault` cannot work under the kernel's confinement here,
  // as a clause; nullopt where it can. Landlock's first version lets no file
  // move between folders, which git's push into a folder on this computer
  // needs (it takes what it receives in apart, then moves it in).
  static std::optional<QString> pushRefusal(const QString& vault, const VaultRemote& remote);

  // Where git's own programs live (git --exec-path), asked once.
  static QString gitExecPath();
};

}  // namespace brevio
