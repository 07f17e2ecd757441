#include "GitFixtures.h"

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "support/TestSupport.h"
#include "vault/VaultGit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <utime.h>

namespace brevio::test {

QString git(const QString& folder, const QStringList& arguments, bool* ok) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(QStringLiteral("/usr/bin/git"), arguments);
  process.waitForFinished(30000);
  if (ok) *ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QStringList subjects(const QString& folder) {
  const QString log = git(folder, {"log", "--format=%s"});
  return log.isEmpty() ? QStringList{} : log.split(u'\n');
}

QStringList filesOfHead(const QString& folder) {
  return git(folder, {"show", "--name-only", "--format=", "HEAD"}).split(u'\n', Qt::SkipEmptyParts);
}

void commitAndWait(const QStringList& paths, const QString& message, const QString& vault) {
  VaultGit::commit(paths, message, vault);
  VaultGit::queue().drain();
  QCoreApplication::processEvents();  // the conflict notification is queued to this thread
}

QString cloneOf(const QString& origin) {
  const QString other = test::makeTempFolder(QStringLiteral("other")) + QStringLiteral("/clone");
  git(QDir::tempPath(), {"clone", "-q", origin, other});
  git(other, {"config", "user.name", "Other"});
  git(other, {"config", "user.email", "other@example.invalid"});
  return other;
}

bool writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool commitAndPush(const QString& clone, const QString& relative, const QByteArray& content) {
  if (!writeFile(clone + "/" + relative, content)) return false;
  git(clone, {"add", relative});
  git(clone, {"commit", "-q", "-m", "From the other machine"});
  bool ok = false;
  git(clone, {"push", "-q"}, &ok);
  return ok;
}

QString traceProgram(const QString& path, const QString& marker) {
  writeFile(path, ("#!/bin/sh\necho \"$0\" >> '" + marker + "'\nexit 1\n").toUtf8());
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return path;
}

UserGitConfig::UserGitConfig(const QByteArray& config) : m_savedHome(qgetenv("HOME")) {
  const QString home = test::makeTempFolder(QStringLiteral("home"));
  writeFile(home + QStringLiteral("/.gitconfig"), config);
  qputenv("HOME", home.toUtf8());
}

UserGitConfig::~UserGitConfig() { qputenv("HOME", m_savedHome); }

void setAge(const QString& file, std::chrono::seconds age) {
  const qint64 when = Clock::shared().now().toSecsSinceEpoch() - age.count();
  utimbuf times{static_cast<time_t>(when), static_cast<time_t>(when)};
  ASSERT_EQ(::utime(QFile::encodeName(file).constData(), &times), 0);
}

DivergedVault divergedVault() {
  DivergedVault diverged;
  diverged.origin = test::makeTempFolder(QStringLiteral("origin"));
  git(diverged.origin, {"init", "--bare", "-q"});
  git(diverged.root(), {"init", "-q"});
  git(diverged.root(), {"remote", "add", "origin", diverged.origin});
  diverged.folder->write("meetings/a.md", QByteArray("A\n"));
  commitAndWait({"meetings/a.md"}, "Note A", diverged.root());
  EXPECT_TRUE(commitAndPush(cloneOf(diverged.origin), "meetings/b.md", "B\n"));
  return diverged;
}

QString commitNoteC(const DivergedVault& diverged) {
  VaultGit::resetForTesting();
  diverged.folder->write("meetings/c.md", QByteArray("C\n"));
  LogCapture log;
  commitAndWait({"meetings/c.md"}, "Note C", diverged.root());
  return log.lines().join(u'\n');
}

QString touching(const QString& marker) { return "touch '" + marker + "'; cat"; }

bool appendFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(content) == content.size();
}

bool chownTree(const QString& path, uid_t owner) {
  QProcess chown;
  chown.start(QStringLiteral("/bin/chown"), {"-R", QString::number(owner), path});
  return chown.waitForFinished(30000) && chown.exitCode() == 0;
}

QString servedRepository(const QString& folder) {
  const QString bare = folder + QStringLiteral("/notes.git");
  git(QDir::tempPath(), {"init", "-q", "--bare", bare});
  EXPECT_TRUE(commitAndPush(cloneOf(bare), "meetings/a.md", "A\n"));
  return bare;
}

QStringList expectNoteCSyncsAfterAnotherMachine(const QString& address, const QString& bare,
                                                const std::function<void(const QString& vault)>& cloned) {
  const QString vault = makeTempFolder(QStringLiteral("vault")) + QStringLiteral("/notes");
  bool ok = false;
  git(QDir::tempPath(), {"clone", "-q", address, vault}, &ok);
  EXPECT_TRUE(ok) << address.toStdString();
  if (!ok) return {};
  if (cloned) cloned(vault);
  EXPECT_TRUE(commitAndPush(cloneOf(bare), "meetings/b.md", "B\n"));
  EXPECT_TRUE(writeFile(vault + "/meetings/c.md", "C\n"));
  LogCapture log;
  commitAndWait({"meetings/c.md"}, "Note C", vault);
  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_EQ(subjects(bare), (QStringList{"Note C", "From the other machine", "From the other machine"})) << said;
  EXPECT_TRUE(QFile::exists(vault + "/meetings/b.md")) << said;
  EXPECT_FALSE(log.contains(QStringLiteral("git was not started"))) << said;
  return log.lines();
}

QString committedRepository(const QString& folder) {
  git(QDir::tempPath(), {"init", "-q", folder});
  writeFile(folder + "/a.md", "a\n");
  git(folder, {"add", "a.md"});
  git(folder, {"-c", "user.name=T", "-c", "user.email=t@t", "commit", "-qm", "Sub"});
  return folder;
}

QString checkedOutRemote(const DivergedVault& diverged) {
  const QString far = test::makeTempFolder(QStringLiteral("far")) + QStringLiteral("/notes");
  git(QDir::tempPath(), {"clone", "-q", diverged.origin, far});
  return far;
}

}  // namespace brevio::test
