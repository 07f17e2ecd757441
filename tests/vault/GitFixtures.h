#pragma once

#include "VaultFixture.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

#include <sys/types.h>

namespace brevio::test {

// Runs git for the test's own set-up, outside the runner under test; answers
// its standard output, trimmed.
QString git(const QString& folder, const QStringList& arguments, bool* ok = nullptr);
QStringList subjects(const QString& folder);
QStringList filesOfHead(const QString& folder);

// Commits through the runner under test and waits for the run.
void commitAndWait(const QStringList& paths, const QString& message, const QString& vault);

// A second machine's clone of `origin`, with its own identity.
QString cloneOf(const QString& origin);
bool writeFile(const QString& path, const QByteArray& content);
bool appendFile(const QString& path, const QByteArray& content);
bool commitAndPush(const QString& clone, const QString& relative, const QByteArray& content);

// A program that leaves `marker` behind when git starts it, with its name.
QString traceProgram(const QString& path, const QString& marker);
// The same for settings that name a command line.
QString touching(const QString& marker);

bool chownTree(const QString& path, uid_t owner);
void setAge(const QString& file, std::chrono::seconds age);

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

// A repository at `folder` holding one committed note.
QString committedRepository(const QString& folder);

// A bare repository in `folder` holding the note A, as a server keeps it.
QString servedRepository(const QString& folder);

// The notes folder, cloned from `address` (and `cloned` then called on it),
// commits the note C after a second machine pushed the note B straight to
// `bare`: the run pulls B with a rebase and pushes C, and git is never
// refused a start. Answers what the log said meanwhile.
QStringList expectNoteCSyncsAfterAnotherMachine(const QString& address, const QString& bare,
                                         const std::function<void(const QString& vault)>& cloned = {});

// A non-bare copy of `origin` that takes pushes into its checked-out branch,
// as a second machine's notes folder would.
QString checkedOutRemote(const DivergedVault& diverged);

}  // namespace brevio::test
