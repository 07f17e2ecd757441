#pragma once

#include "VaultFixture.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>

// Real git repositories for the vault's git tests: the test's own git, other
// machines' clones, far sides and the user's own settings.
namespace brevio::test::git_world {

// Runs git for the test's own set-up, outside the runner under test.
QString git(const QString& folder, const QStringList& arguments, bool* ok = nullptr);
QStringList subjects(const QString& folder);
QStringList filesOfHead(const QString& folder);
// A commit run of the runner under test, waited for.
void commitAndWait(const QStringList& paths, const QString& message, const QString& vault);
// A second machine's clone of `origin`, with its own identity.
QString cloneOf(const QString& origin);
bool writeFile(const QString& path, const QByteArray& content);
bool appendFile(const QString& path, const QByteArray& content);
bool commitAndPush(const QString& clone, const QString& relative, const QByteArray& content);
// A program that leaves `marker` behind when git starts it, with its name.
QString traceProgram(const QString& path, const QString& marker);
// A program that leaves `marker` behind when git starts it, for settings
// that name a command line.
QString touching(const QString& marker);
void setAge(const QString& file, std::chrono::seconds age);
bool chownTree(const QString& path, uid_t owner);
// A repository at `folder` holding one committed note.
QString committedRepository(const QString& folder);

// The user's own (global) git settings while it lives.
class UserGitConfig {
 public:
  explicit UserGitConfig(const QByteArray& config);
  ~UserGitConfig();
  UserGitConfig(const UserGitConfig&) = delete;
  UserGitConfig& operator=(const UserGitConfig&) = delete;

 private:
  QByteArray m_savedHome;
};

// A vault whose first note is on its bare origin, followed there by a second
// machine's note: the vault's next commit is replayed by its pull.
struct DivergedVault {
  std::unique_ptr<VaultFixture> folder = std::make_unique<VaultFixture>();
  QString origin;
  QString root() const { return folder->root(); }
  QString branch() const { return git(root(), {"symbolic-ref", "--short", "HEAD"}); }
};
DivergedVault divergedVault();

// Commits the note C as at a launch (the sweep runs again) and answers what
// the log said.
QString commitNoteC(const DivergedVault& diverged);

// A non-bare copy of `origin` that takes pushes into its checked-out branch,
// as a second machine's notes folder would.
QString checkedOutRemote(const DivergedVault& diverged);

// A hostile repository, laid out, then met by a launch's commit run.
struct HostileCase {
  QString what;
  // Lays out the hostile repository with its programs leaving `marker`;
  // answers the repository the sync would reach (empty: the origin).
  std::function<QString(DivergedVault&, const QString& marker)> arrange;
  QString said;          // part of the logged sentence
  bool farSide = false;  // the local commit stands; only the sync is refused
  QByteArray userConfig = {};  // the user's own settings, %1 the marker
  bool needsRoot = false;
};

// The case's programs ran not at all, it was refused with the sentence it
// names, no note is lost, and the repository the sync would reach is as
// it was.
void expectHostileCaseHeld(const HostileCase& c);

}  // namespace brevio::test::git_world
