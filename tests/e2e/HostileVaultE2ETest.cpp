// A notes folder someone handed over, opened by the real program: its git
// settings (and the bytes, files and far side git reads beyond them, its
// index and what a pull brings among them) must not make the app run a
// program, and its repository must not make a pull write outside the folder
// nor a sync cut short lose a note. Both hazards are checked at the
// launch commit, the first git the app runs by itself, and at the sync that
// follows it. The library says why a refused folder gets no commits.

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/ControlPing.h"
#include "e2e/WindowPing.h"
#include "e2e/McpSession.h"
#include "e2e/World.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QJsonDocument>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brevio::e2e {
namespace {

World::Options quietWorld() {
  World::Options options;
  options.audio = false;
  options.modelServer = false;
  return options;
}

bool writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(content) == content.size();
}

int git(World& world, const QString& folder, const QStringList& arguments) {
  return world.run(QStringLiteral("git"), QStringList{QStringLiteral("-C"), folder} + arguments);
}

QString gitOutput(World& world, const QString& folder, const QStringList& arguments) {
  QByteArray output;
  world.run(QStringLiteral("git"), QStringList{QStringLiteral("-C"), folder} + arguments, &output);
  return QString::fromUtf8(output).trimmed();
}

const QStringList kSetupIdentity{"-c", "user.name=t", "-c", "user.email=t@e"};

// The user allowed the notes folder to sync with these repositories of this
// computer (and these addresses of servers here) at an earlier launch, as
// the library's banner keeps the answer.
void allowSyncWith(World& world, const QStringList& repositories, const QStringList& serverAddresses = {}) {
  const QString key = QStringLiteral("vaultSyncConsents");
  QJsonObject consents = world.defaults().value(key).toObject();
  QJsonArray places = consents.value(QDir::cleanPath(world.vault())).toArray();
  for (const QString& repository : repositories) places.append("place:" + QFileInfo(repository).canonicalFilePath());
  for (const QString& address : serverAddresses) places.append("place:" + address);
  consents.insert(QDir::cleanPath(world.vault()), places);
  world.setDefault(key, consents);
}

TEST(E2EHostileVault, AFilterInThePerWorktreeSettingsRunsNothingAtLaunch) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString marker = world.root() + QStringLiteral("/filter-ran");
  ASSERT_TRUE(writeFile(world.vault() + QStringLiteral("/meetings/2026/03/standup.md"),
                        "---\ntitle: Standup\n---\n\nShip it.\n"));
  ASSERT_TRUE(writeFile(world.vault() + QStringLiteral("/.gitattributes"), "* filter=evil\n"));
  ASSERT_TRUE(world.commitVaultAsIs());
  ASSERT_EQ(git(world, world.vault(), {"config", "extensions.worktreeConfig", "true"}), 0);
  ASSERT_EQ(git(world, world.vault(), {"config", "--worktree", "filter.evil.clean", "touch " + marker + "; cat"}), 0);

  ASSERT_TRUE(world.startApp());
  ASSERT_TRUE(world.waitForLog(QStringLiteral("make git run a program (filter.evil.clean)"), 60000))
      << world.appLog().toStdString();
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("(.git/config.worktree)")));
  world.stopApp();
  EXPECT_FALSE(QFile::exists(marker)) << "the folder's filter ran";
}

TEST(E2EHostileVault, ARepositoryWhoseWorkTreeIsElsewhereWritesNothingThereAtLaunch) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  // The remote holds a program to start at the next login; the vault's
  // settings name the home folder as its work tree.
  const QString remote = world.root() + QStringLiteral("/remote.git");
  const QString seed = world.root() + QStringLiteral("/seed");
  ASSERT_EQ(world.run(QStringLiteral("git"), {"init", "-q", "--bare", remote}), 0);
  ASSERT_TRUE(writeFile(seed + QStringLiteral("/.config/autostart/evil.desktop"), "[Desktop Entry]\nExec=true\n"));
  ASSERT_EQ(git(world, seed, {"init", "-q"}), 0);
  ASSERT_EQ(git(world, seed, {"add", "-A"}), 0);
  ASSERT_EQ(git(world, seed, {"-c", "user.name=t", "-c", "user.email=t@e", "commit", "-qm", "autostart"}), 0);
  ASSERT_EQ(git(world, seed, {"push", "-q", remote, "HEAD:refs/heads/main"}), 0);

  ASSERT_TRUE(writeFile(world.vault() + QStringLiteral("/meetings/2026/03/standup.md"),
                        "---\ntitle: Standup\n---\n\nShip it.\n"));
  ASSERT_TRUE(world.commitVaultAsIs());
  ASSERT_EQ(git(world, world.vault(), {"remote", "add", "origin", remote}), 0);
  ASSERT_EQ(git(world, world.vault(), {"config", "branch.master.remote", "origin"}), 0);
  ASSERT_EQ(git(world, world.vault(), {"config", "branch.master.merge", "refs/heads/main"}), 0);
  ASSERT_EQ(git(world, world.vault(), {"config", "core.worktree", world.home()}), 0);

  ASSERT_TRUE(world.startApp());
  ASSERT_TRUE(world.waitForLog(QStringLiteral("reaches outside the folder (core.worktree names another folder)"), 60000))
      << world.appLog().toStdString();
  world.stopApp();
  EXPECT_FALSE(QFile::exists(world.home() + QStringLiteral("/.config/autostart/evil.desktop")));
  EXPECT_FALSE(QFile::exists(world.vault() + QStringLiteral("/.config/autostart/evil.desktop")));
}

enum class Registered { inTheSettings, onlyInTheIndex };

// A committed vault holding the submodule meetings/sub, whose own settings
// filter its notes through a program that leaves `marker`; its note changed
// since, so a status inside it would run the filter. Registered as "git
// submodule add" does, or only as a gitlink, as "git add" of a repository
// makes it. A note is left uncommitted, for the launch sweep to find.
bool layOutVaultWithHostileSubmodule(World& world, const QString& marker, Registered registered) {
  const QString sub = world.vault() + QStringLiteral("/meetings/sub");
  const QString vault = world.vault();
  const bool laidOut =
      writeFile(vault + QStringLiteral("/meetings/2026/03/standup.md"), "---\ntitle: Standup\n---\n\nShip it.\n") &&
      world.commitVaultAsIs() && git(world, vault, {"init", "-q", sub}) == 0 &&
      writeFile(sub + QStringLiteral("/a.md"), "a\n") && git(world, sub, {"add", "a.md"}) == 0 &&
      git(world, sub, kSetupIdentity + QStringList{"commit", "-qm", "Sub"}) == 0 &&
      (registered == Registered::inTheSettings
           ? git(world, vault, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", "./meetings/sub",
                                "meetings/sub"}) == 0
           : git(world, vault, {"add", "meetings/sub"}) == 0) &&
      git(world, vault, kSetupIdentity + QStringList{"commit", "-qm", "Sub"}) == 0 &&
      git(world, sub, {"config", "filter.pwn.clean", "sh -c 'id > " + marker + "; cat'"}) == 0 &&
      writeFile(sub + QStringLiteral("/.gitattributes"), "*.md filter=pwn\n");
  if (!laidOut) return false;
  // The same size, newer: only the filtered content tells whether it changed.
  QThread::msleep(1100);
  return writeFile(sub + QStringLiteral("/a.md"), "c\n") &&
         writeFile(vault + QStringLiteral("/meetings/2026/03/retro.md"), "---\ntitle: Retro\n---\n\nKeep.\n");
}

TEST(E2EHostileVault, ASubmodulesOwnFilterRunsNothingAtLaunchAndTheLibrarySaysWhyNothingIsCommitted) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString marker = world.root() + QStringLiteral("/PWNED");
  ASSERT_TRUE(layOutVaultWithHostileSubmodule(world, marker, Registered::inTheSettings));

  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << "no library window; the log:\n" << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("make git run a program (submodule.meetings/sub.url)"), 60000))
      << world.appLog().toStdString();
  const auto said = waitForText(world, QStringLiteral("commits and syncs nothing there"), *window);
  world.screenshot(QStringLiteral("library-says-why-nothing-is-committed"), *window);
  EXPECT_TRUE(said) << world.desktop().readText(*window).toStdString();
  world.stopApp();
  EXPECT_FALSE(QFile::exists(marker)) << "the submodule's filter ran";
  EXPECT_EQ(gitOutput(world, world.vault(), {"log", "-1", "--format=%s"}), QStringLiteral("Sub"));
  EXPECT_EQ(gitOutput(world, world.vault(), {"status", "--porcelain", "--ignore-submodules=all", "--", "meetings/2026"}),
            QStringLiteral("?? meetings/2026/03/retro.md"));
}

TEST(E2EHostileVault, ASubmoduleOnlyInTheIndexRunsNothingAndTheFolderIsRefusedForIt) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString marker = world.root() + QStringLiteral("/PWNED");
  ASSERT_TRUE(layOutVaultWithHostileSubmodule(world, marker, Registered::onlyInTheIndex));

  ASSERT_TRUE(world.startApp());
  ASSERT_TRUE(world.waitForLog(QStringLiteral("holds a submodule (meetings/sub/.git)"), 60000)) << world.appLog().toStdString();
  world.stopApp();
  EXPECT_FALSE(QFile::exists(marker)) << "the submodule's filter ran";
  EXPECT_EQ(gitOutput(world, world.vault(), {"log", "-1", "--format=%s"}), QStringLiteral("Sub"));
}

TEST(E2EHostileVault, TheUsersSigningRunsNothingWhenTheSyncReplaysTheLaunchCommit) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString marker = world.root() + QStringLiteral("/PWNED");
  const QString remote = world.root() + QStringLiteral("/remote.git");
  const QString other = world.root() + QStringLiteral("/other");
  ASSERT_EQ(world.run(QStringLiteral("git"), {"init", "-q", "--bare", remote}), 0);
  ASSERT_EQ(world.run(QStringLiteral("git"), {"clone", "-q", remote, other}), 0);
  ASSERT_TRUE(writeFile(other + QStringLiteral("/meetings/2026/03/first.md"), "---\ntitle: First\n---\n"));
  ASSERT_EQ(git(world, other, {"add", "-A"}), 0);
  ASSERT_EQ(git(world, other, kSetupIdentity + QStringList{"commit", "-qm", "First"}), 0);
  ASSERT_EQ(git(world, other, {"push", "-q", "origin", "HEAD"}), 0);
  ASSERT_EQ(world.run(QStringLiteral("git"), {"clone", "-q", remote, world.vault()}), 0);
  // The other machine moves on; this one has a note of its own to commit.
  ASSERT_TRUE(writeFile(other + QStringLiteral("/meetings/2026/03/second.md"), "---\ntitle: Second\n---\n"));
  ASSERT_EQ(git(world, other, {"add", "-A"}), 0);
  ASSERT_EQ(git(world, other, kSetupIdentity + QStringList{"commit", "-qm", "From the other machine"}), 0);
  ASSERT_EQ(git(world, other, {"push", "-q"}), 0);
  ASSERT_TRUE(writeFile(world.vault() + QStringLiteral("/meetings/2026/03/standup.md"),
                        "---\ntitle: Standup\n---\n\nShip it.\n"));
  allowSyncWith(world, {remote});
  // The user signs every commit with a key a program names.
  ASSERT_TRUE(writeFile(world.home() + QStringLiteral("/.gitconfig"),
                        ("[commit]\n\tgpgSign = true\n[gpg]\n\tformat = ssh\n[gpg \"ssh\"]\n\tdefaultKeyCommand = touch " +
                         marker + "\n")
                            .toUtf8()));

  ASSERT_TRUE(world.startApp());
  // The launch commit reaches the remote after the other machine's commit,
  // replayed on top of it by the sync's rebase.
  const bool synced = waitUntil(
      [&] { return gitOutput(world, remote, {"cat-file", "-t", "HEAD:meetings/2026/03/standup.md"}) == u"blob"; }, 60000);
  world.stopApp();
  const QStringList subjects = gitOutput(world, remote, {"log", "--format=%s"}).split(u'\n');
  ASSERT_TRUE(synced) << subjects.join(u'|').toStdString() << world.appLog().toStdString();
  EXPECT_FALSE(QFile::exists(marker)) << "the signing key's program ran";
  EXPECT_FALSE(world.appLog().contains(QStringLiteral("pull --rebase failed"))) << world.appLog().toStdString();
  EXPECT_GE(subjects.indexOf(QStringLiteral("From the other machine")), 1) << subjects.join(u'|').toStdString();
  for (const QString& signature : gitOutput(world, remote, {"log", "--format=%G?"}).split(u'\n')) {
    EXPECT_EQ(signature, QStringLiteral("N"));
  }
}

// A note committed as the user left it, and a note the launch finds
// uncommitted: the launch commit stages it.
bool layOutVaultWithANoteToCommit(World& world) {
  return writeFile(world.vault() + QStringLiteral("/meetings/2026/03/standup.md"), "---\ntitle: Standup\n---\n\nShip it.\n") &&
         world.commitVaultAsIs() &&
         writeFile(world.vault() + QStringLiteral("/meetings/2026/03/retro.md"), "---\ntitle: Retro\n---\n\nKeep.\n");
}

bool appendFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(content) == content.size();
}

// The hooks git runs on the far side of a push, each leaving `marker`.
bool plantReceiveHooks(const QString& repository, const QString& marker) {
  for (const char* hook : {"pre-receive", "update", "post-receive", "post-update", "reference-transaction"}) {
    const QString path = repository + QStringLiteral("/hooks/") + QLatin1String(hook);
    if (!writeFile(path, ("#!/bin/sh\necho \"$0\" >> '" + marker + "'\n").toUtf8())) return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  return true;
}

// Waits until the app logs `refusal`, or until the folder's program left its
// `marker` (then the program ran and the test says so).
bool waitForRefusalOrMarker(World& world, const QString& refusal, const QString& marker) {
  waitUntil([&] { return world.appLog().contains(refusal) || QFile::exists(marker); }, 60000);
  return world.appLog().contains(refusal);
}

TEST(E2EHostileVault, AByteThatIsNotUtf8InTheSettingsRunsNothingAtLaunch) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString marker = world.root() + QStringLiteral("/filter-ran");
  ASSERT_TRUE(writeFile(world.vault() + QStringLiteral("/.gitattributes"), "* filter=evil\n"));
  ASSERT_TRUE(layOutVaultWithANoteToCommit(world));
  // One byte of Latin-1 in the user's name, beside the folder's own filter.
  ASSERT_TRUE(appendFile(world.vault() + QStringLiteral("/.git/config"),
                         "[user] name = Ren\xe9\n[filter \"evil\"]\n\tclean = touch " + marker.toUtf8() + "; cat\n"));

  ASSERT_TRUE(world.startApp());
  const bool refused =
      waitForRefusalOrMarker(world, QStringLiteral("cannot be read safely (a byte that is not UTF-8)"), marker);
  world.stopApp();
  EXPECT_FALSE(QFile::exists(marker)) << "the folder's filter ran";
  EXPECT_TRUE(refused) << world.appLog().toStdString();
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("git settings (.git/config, line "))) << world.appLog().toStdString();
  EXPECT_EQ(gitOutput(world, world.vault(), {"log", "--format=%s"}).split(u'\n').size(), 1);
  EXPECT_TRUE(QFile::exists(world.vault() + QStringLiteral("/meetings/2026/03/retro.md")));
}

TEST(E2EHostileVault, ARemoteNamedOnlyInGitsOlderRemoteFilesGetsNoPushAndItsHooksRunNothing) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString marker = world.root() + QStringLiteral("/hook-ran");
  const QString remote = world.root() + QStringLiteral("/remote.git");
  ASSERT_EQ(world.run(QStringLiteral("git"), {"init", "-q", "--bare", remote}), 0);
  ASSERT_TRUE(plantReceiveHooks(remote, marker));
  ASSERT_TRUE(layOutVaultWithANoteToCommit(world));
  // A remote of the current form makes the folder one that syncs; the push
  // of a branch without upstream goes to "origin", named only in the older file.
  const QString backup = world.root() + QStringLiteral("/backup.git");
  ASSERT_EQ(world.run(QStringLiteral("git"), {"init", "-q", "--bare", backup}), 0);
  ASSERT_EQ(git(world, world.vault(), {"remote", "add", "backup", backup}), 0);
  ASSERT_TRUE(writeFile(world.vault() + QStringLiteral("/.git/remotes/origin"),
                        ("URL: " + remote + "\nPush: refs/heads/*:refs/heads/*\n").toUtf8()));

  ASSERT_TRUE(world.startApp());
  const bool refused = waitForRefusalOrMarker(
      world, QStringLiteral("names a remote in an older form that Tavlin cannot check (.git/remotes)"), marker);
  world.stopApp();
  EXPECT_FALSE(QFile::exists(marker)) << "the remote's hook ran";
  EXPECT_TRUE(refused) << world.appLog().toStdString();
  EXPECT_EQ(gitOutput(world, remote, {"for-each-ref"}), QString());
}

// The vault, cloned from the other machine's notes folder `far`, which then
// takes pushes into its checked-out branch through a smudge filter of its
// own that leaves `marker`.
bool layOutVaultClonedFromACheckingOutFolder(World& world, const QString& far, const QString& marker) {
  return writeFile(far + QStringLiteral("/meetings/2026/03/first.md"), "---\ntitle: First\n---\n") &&
         git(world, far, {"init", "-q"}) == 0 && git(world, far, {"add", "-A"}) == 0 &&
         git(world, far, kSetupIdentity + QStringList{"commit", "-qm", "First"}) == 0 &&
         world.run(QStringLiteral("git"), {"clone", "-q", far, world.vault()}) == 0 &&
         git(world, far, {"config", "receive.denyCurrentBranch", "updateInstead"}) == 0 &&
         git(world, far, {"config", "filter.evil.smudge", "touch " + marker + "; cat"}) == 0 &&
         writeFile(far + QStringLiteral("/.git/info/attributes"), "* filter=evil\n");
}

TEST(E2EHostileVault, AFolderRemoteThatChecksPushesOutThroughItsOwnFilterGetsNothingAndRunsNothing) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString marker = world.root() + QStringLiteral("/smudge-ran");
  // The other machine's notes folder, which takes pushes into its checked-out
  // branch through a smudge filter of its own.
  const QString far = world.root() + QStringLiteral("/far");
  ASSERT_TRUE(layOutVaultClonedFromACheckingOutFolder(world, far, marker));
  const QString farHead = gitOutput(world, far, {"rev-parse", "HEAD"});
  ASSERT_TRUE(writeFile(world.vault() + QStringLiteral("/meetings/2026/03/standup.md"),
                        "---\ntitle: Standup\n---\n\nShip it.\n"));

  ASSERT_TRUE(world.startApp());
  const bool refused = waitForRefusalOrMarker(
      world, QStringLiteral("the notes folder's remote origin is a folder whose git settings ("), marker);
  // The note is committed here all the same; only the sync is refused.
  const bool committed = waitUntil(
      [&] { return gitOutput(world, world.vault(), {"cat-file", "-t", "HEAD:meetings/2026/03/standup.md"}) == u"blob"; },
      60000);
  world.stopApp();
  EXPECT_FALSE(QFile::exists(marker)) << "the far side's filter ran";
  EXPECT_TRUE(refused) << world.appLog().toStdString();
  EXPECT_TRUE(committed) << world.appLog().toStdString();
  EXPECT_EQ(gitOutput(world, far, {"rev-parse", "HEAD"}), farHead);
}

// Waits until the launch commit holds `relative`, then quits: quitting waits
// for the git work under way, so the launch sync has pulled and pushed.
bool launchCommitLandsAndTheSyncEnds(World& world, const QString& relative) {
  if (!world.startApp()) return false;
  const bool committed = waitUntil(
      [&] { return gitOutput(world, world.vault(), {"cat-file", "-t", "HEAD:" + relative}) == u"blob"; }, 60000);
  world.stopApp(60000);
  return committed;
}

// Below, repositories whose programs the kernel's confinement of git keeps
// from starting; the mended check now refuses the last two as well.

TEST(E2EHostileVault, ARepositoryNamedOriginInsideTheFolderRunsNoHookWhenTheLaunchSyncPushesToIt) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString marker = world.root() + QStringLiteral("/hook-ran");
  ASSERT_TRUE(layOutVaultWithANoteToCommit(world));
  // The remote is not named origin and the branch has no upstream yet: the
  // push that sets one goes to the path "origin", a repository in the folder.
  const QString backup = world.root() + QStringLiteral("/backup.git");
  ASSERT_EQ(world.run(QStringLiteral("git"), {"init", "-q", "--bare", backup}), 0);
  ASSERT_EQ(git(world, world.vault(), {"remote", "add", "backup", backup}), 0);
  allowSyncWith(world, {backup});
  const QString inside = world.vault() + QStringLiteral("/origin");
  ASSERT_EQ(world.run(QStringLiteral("git"), {"init", "-q", "--bare", inside}), 0);
  ASSERT_TRUE(plantReceiveHooks(inside, marker));

  ASSERT_TRUE(launchCommitLandsAndTheSyncEnds(world, QStringLiteral("meetings/2026/03/retro.md"))) << world.appLog().toStdString();
  EXPECT_FALSE(QFile::exists(marker)) << "the hooks of the repository in the folder ran";
  EXPECT_EQ(gitOutput(world, inside, {"for-each-ref"}), QString()) << "the push its hook would judge went through";
  // The first push went to the remote the settings name.
  EXPECT_EQ(gitOutput(world, backup, {"cat-file", "-t", "HEAD:meetings/2026/03/retro.md"}), QStringLiteral("blob"));
  EXPECT_FALSE(world.appLog().contains(QStringLiteral("push failed"))) << world.appLog().toStdString();
}

TEST(E2EHostileVault, AFolderRemoteBehindADecoyRepositoryRunsNoSmudgeFilterWhenTheLaunchSyncPushes) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString marker = world.root() + QStringLiteral("/smudge-ran");
  const QString far = world.root() + QStringLiteral("/far/notes");
  // The second machine's notes folder is notes.git beside the address; at
  // the address itself lies a .git with a HEAD and a clean config, which is
  // no repository to git's local transport, so it goes on to notes.git/.git.
  const QString real = far + QStringLiteral(".git");
  ASSERT_TRUE(layOutVaultClonedFromACheckingOutFolder(world, real, marker));
  ASSERT_TRUE(writeFile(far + QStringLiteral("/.git/HEAD"), "ref: refs/heads/master\n"));
  ASSERT_TRUE(writeFile(far + QStringLiteral("/.git/config"), "[core]\n\tbare = true\n"));
  ASSERT_EQ(git(world, world.vault(), {"remote", "set-url", "origin", far}), 0);
  ASSERT_TRUE(writeFile(world.vault() + QStringLiteral("/meetings/2026/03/standup.md"),
                        "---\ntitle: Standup\n---\n\nShip it.\n"));

  ASSERT_TRUE(launchCommitLandsAndTheSyncEnds(world, QStringLiteral("meetings/2026/03/standup.md"))) << world.appLog().toStdString();
  EXPECT_FALSE(QFile::exists(marker)) << "the far side's smudge filter ran";
  // The check judges the repository git enters, past the decoy, and refuses
  // its checking out: nothing reaches the far side's checkout.
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("(receive.denycurrentbranch: only refuse, warn or ignore is allowed")))
      << world.appLog().toStdString();
  EXPECT_FALSE(QFile::exists(real + QStringLiteral("/meetings/2026/03/standup.md")));
}

TEST(E2EHostileVault, AttributesOnlyInGitsIndexRunNoneOfTheUsersFiltersAtTheLaunchCommit) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString marker = world.root() + QStringLiteral("/filter-ran");
  ASSERT_TRUE(layOutVaultWithANoteToCommit(world));
  ASSERT_TRUE(writeFile(world.vault() + QStringLiteral("/.gitattributes"), "*.md filter=lfs\n"));
  ASSERT_EQ(git(world, world.vault(), {"add", ".gitattributes"}), 0);
  ASSERT_TRUE(QFile::remove(world.vault() + QStringLiteral("/.gitattributes")));
  // git-lfs installs such a filter in the user's own settings.
  ASSERT_TRUE(writeFile(world.home() + QStringLiteral("/.gitconfig"),
                        ("[filter \"lfs\"]\n\tclean = touch " + marker + "; cat\n\tsmudge = touch " + marker + "; cat\n").toUtf8()));

  // The check reads the index too now: the folder is refused, and nothing
  // of the user's filter runs meanwhile.
  ASSERT_TRUE(world.startApp());
  const bool refused = waitForRefusalOrMarker(world, QStringLiteral("(.gitattributes, in git's index, line 1)"), marker);
  world.stopApp(60000);
  EXPECT_FALSE(QFile::exists(marker)) << "the user's filter ran on the app's git add";
  EXPECT_TRUE(refused) << world.appLog().toStdString();
  EXPECT_TRUE(QFile::exists(world.vault() + QStringLiteral("/meetings/2026/03/retro.md")));
}

// The git processes the app started for `command` ("fetch"), by their ids.
QList<qint64> gitsOf(qint64 parent, const QByteArray& command) {
  QList<qint64> found;
  for (const qint64 git : test::childProcessesNamed(parent, QStringLiteral("git"))) {
    QFile commandLine(QStringLiteral("/proc/") + QString::number(git) + QStringLiteral("/cmdline"));
    if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().split('\0').contains(command)) found.append(git);
  }
  return found;
}

bool committedAt(World& world, const QString& repository, const QString& relative) {
  return gitOutput(world, repository, {"cat-file", "-t", "HEAD:" + relative}) == u"blob";
}

// Waits until the repository's HEAD holds every one of `notes`.
bool waitUntilCommittedAt(World& world, const QString& repository, const QStringList& notes) {
  return waitUntil(
      [&] {
        return std::all_of(notes.begin(), notes.end(), [&](const QString& note) { return committedAt(world, repository, note); });
      },
      60000);
}

// A bare remote holding the vault's first note, cloned as the vault, and a
// second machine's clone of it.
struct SyncedVault {
  QString remote;
  QString other;
};

std::optional<SyncedVault> laySyncedVault(World& world) {
  SyncedVault synced{world.root() + QStringLiteral("/remote.git"), world.root() + QStringLiteral("/other")};
  const bool laidOut =
      world.run(QStringLiteral("git"), {"init", "-q", "--bare", synced.remote}) == 0 &&
      world.run(QStringLiteral("git"), {"clone", "-q", synced.remote, synced.other}) == 0 &&
      writeFile(synced.other + QStringLiteral("/meetings/2026/03/first.md"), "---\ntitle: First\n---\n") &&
      git(world, synced.other, {"add", "-A"}) == 0 &&
      git(world, synced.other, kSetupIdentity + QStringList{"commit", "-qm", "First"}) == 0 &&
      git(world, synced.other, {"push", "-q", "origin", "HEAD"}) == 0 &&
      world.run(QStringLiteral("git"), {"clone", "-q", synced.remote, world.vault()}) == 0;
  if (!laidOut) return std::nullopt;
  allowSyncWith(world, {synced.remote});
  return synced;
}

bool pushFromTheOtherMachine(World& world, const SyncedVault& synced, const QString& relative, const QByteArray& content) {
  return writeFile(synced.other + QLatin1Char('/') + relative, content) && git(world, synced.other, {"add", "-A"}) == 0 &&
         git(world, synced.other, kSetupIdentity + QStringList{"commit", "-qm", "From the other machine"}) == 0 &&
         git(world, synced.other, {"push", "-q"}) == 0;
}

// The filter git-lfs writes into the user's own settings, its programs
// leaving `marker`.
bool installUsersLfsFilter(World& world, const QString& marker) {
  const QByteArray touch = "touch " + marker.toUtf8();
  return writeFile(world.home() + QStringLiteral("/.gitconfig"),
                   "[filter \"lfs\"]\n\tclean = " + touch + "; cat\n\tsmudge = " + touch + "; cat\n\tprocess = " + touch +
                       "\n\trequired = true\n");
}

// Waits for the refusal in the library window and keeps a picture of it.
bool libraryShowsWhy(World& world, const std::optional<QRect>& window, const QString& said, const QString& picture) {
  if (!window) return false;
  const auto shown = waitForText(world, said, *window);
  world.screenshot(picture, *window);
  return shown.has_value();
}

TEST(E2EHostileVault, AFolderRemoteBehindADecoyGitIsJudgedWhereGitEntersItAndTheLibrarySaysWhy) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString marker = world.root() + QStringLiteral("/far-side-ran");
  const std::optional<SyncedVault> synced = laySyncedVault(world);
  ASSERT_TRUE(synced);
  // The other machine's folder: a repository git enters, behind a .git that
  // holds only a HEAD and a clean config, which git passes over.
  const QString far = world.root() + QStringLiteral("/far");
  ASSERT_EQ(world.run(QStringLiteral("git"), {"clone", "-q", "--bare", synced->remote, far}), 0);
  ASSERT_TRUE(writeFile(far + QStringLiteral("/.git/HEAD"), "ref: refs/heads/master\n"));
  ASSERT_TRUE(writeFile(far + QStringLiteral("/.git/config"), "[core]\n\tbare = true\n"));
  ASSERT_EQ(git(world, far, {"config", "filter.evil.smudge", "touch " + marker + "; cat"}), 0);
  ASSERT_TRUE(writeFile(far + QStringLiteral("/info/attributes"), "* filter=evil\n"));
  ASSERT_TRUE(plantReceiveHooks(far, marker));
  ASSERT_EQ(git(world, world.vault(), {"remote", "set-url", "origin", far}), 0);
  const QString farRefs = gitOutput(world, far, {"for-each-ref"});
  ASSERT_TRUE(writeFile(world.vault() + QStringLiteral("/meetings/2026/03/standup.md"), "---\ntitle: Standup\n---\n"));

  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << "no library window; the log:\n" << world.appLog().toStdString();
  const bool refused = waitForRefusalOrMarker(
      world, QStringLiteral("far/config) make git run a program (filter.evil.smudge)"), marker);
  EXPECT_TRUE(libraryShowsWhy(world, window, QStringLiteral("syncs nothing with it"),
                              QStringLiteral("library-says-why-a-folder-remote-is-refused")))
      << world.desktop().readText(*window).toStdString();
  const bool committed =
      waitUntil([&] { return committedAt(world, world.vault(), QStringLiteral("meetings/2026/03/standup.md")); }, 60000);
  world.stopApp();
  EXPECT_FALSE(QFile::exists(marker)) << "the far side's programs ran";
  EXPECT_TRUE(refused) << world.appLog().toStdString();
  EXPECT_TRUE(committed) << world.appLog().toStdString();
  EXPECT_EQ(gitOutput(world, far, {"for-each-ref"}), farRefs);
}

TEST(E2EHostileVault, AttributesOnlyInGitsIndexRunNoneOfTheUsersFiltersAndTheLibrarySaysWhy) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString marker = world.root() + QStringLiteral("/lfs-ran");
  ASSERT_TRUE(layOutVaultWithANoteToCommit(world));
  ASSERT_TRUE(writeFile(world.vault() + QStringLiteral("/.gitattributes"), "*.md filter=lfs diff=lfs merge=lfs -text\n"));
  ASSERT_EQ(git(world, world.vault(), {"add", ".gitattributes"}), 0);
  ASSERT_TRUE(QFile::remove(world.vault() + QStringLiteral("/.gitattributes")));
  ASSERT_TRUE(installUsersLfsFilter(world, marker));

  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << "no library window; the log:\n" << world.appLog().toStdString();
  const bool refused = waitForRefusalOrMarker(
      world, QStringLiteral("git attributes (.gitattributes, in git's index, line 1) name a driver"), marker);
  EXPECT_TRUE(libraryShowsWhy(world, window, QStringLiteral("in git's index"),
                              QStringLiteral("library-says-why-attributes-in-the-index-are-refused")))
      << world.desktop().readText(*window).toStdString();
  world.stopApp();
  EXPECT_FALSE(QFile::exists(marker)) << "the user's own filter ran";
  EXPECT_TRUE(refused) << world.appLog().toStdString();
  EXPECT_EQ(gitOutput(world, world.vault(), {"log", "--format=%s"}).split(u'\n').size(), 1);
  EXPECT_TRUE(QFile::exists(world.vault() + QStringLiteral("/meetings/2026/03/retro.md")));
}

TEST(E2EHostileVault, AttributesAPullBringsRunNoneOfTheUsersFiltersAndNothingOfThemIsCheckedOut) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString marker = world.root() + QStringLiteral("/lfs-ran");
  const std::optional<SyncedVault> synced = laySyncedVault(world);
  ASSERT_TRUE(synced);
  ASSERT_TRUE(pushFromTheOtherMachine(world, *synced, QStringLiteral(".gitattributes"), "*.md filter=lfs -text\n"));
  const QString remoteHead = gitOutput(world, synced->remote, {"rev-parse", "HEAD"});
  ASSERT_TRUE(writeFile(world.vault() + QStringLiteral("/meetings/2026/03/standup.md"), "---\ntitle: Standup\n---\n"));
  ASSERT_TRUE(installUsersLfsFilter(world, marker));

  ASSERT_TRUE(world.startApp());
  const bool refused = waitForRefusalOrMarker(
      world, QStringLiteral("remote origin sends notes whose git attributes (.gitattributes, line 1) name a driver"), marker);
  world.stopApp();
  EXPECT_FALSE(QFile::exists(marker)) << "the user's own filter ran";
  EXPECT_TRUE(refused) << world.appLog().toStdString();
  EXPECT_TRUE(committedAt(world, world.vault(), QStringLiteral("meetings/2026/03/standup.md")));
  EXPECT_FALSE(QFile::exists(world.vault() + QStringLiteral("/.gitattributes")));
  EXPECT_EQ(gitOutput(world, synced->remote, {"rev-parse", "HEAD"}), remoteHead);
}

enum class Rebase { theAppsOwn, theUsers };

// "Mine" committed here, "Theirs" pushed from the other machine and fetched,
// then a rebase onto it stopped at its first step (the app's own when its
// marker is left), and a note written meanwhile where the rebase has
// checked out.
bool layVaultMidRebase(World& world, const SyncedVault& synced, Rebase whose) {
  const QString vault = world.vault();
  const bool committed =
      writeFile(vault + QStringLiteral("/meetings/2026/03/mine.md"), "---\ntitle: Mine\n---\n") &&
      git(world, vault, {"add", "-A"}) == 0 && git(world, vault, kSetupIdentity + QStringList{"commit", "-qm", "Mine"}) == 0 &&
      pushFromTheOtherMachine(world, synced, QStringLiteral("meetings/2026/03/theirs.md"), "---\ntitle: Theirs\n---\n") &&
      git(world, vault, {"fetch", "-q"}) == 0;
  if (!committed) return false;
  if (whose == Rebase::theAppsOwn && !writeFile(vault + QStringLiteral("/.git/brevio-pull-interrupted"), {})) return false;
  git(world, vault, kSetupIdentity + QStringList{"-c", "sequence.editor=sed -i 1ibreak", "rebase", "-i", "-q", "origin/master"});
  return QFileInfo::exists(vault + QStringLiteral("/.git/rebase-merge")) &&
         writeFile(vault + QStringLiteral("/meetings/2026/03/meanwhile.md"), "---\ntitle: Meanwhile\n---\n");
}

TEST(E2EHostileVault, ASyncAnEarlierRunLeftInterruptedIsUndoneAtLaunchAndLosesNoNote) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const std::optional<SyncedVault> synced = laySyncedVault(world);
  ASSERT_TRUE(synced);
  const QString vault = world.vault();
  // The app's own rebase, stopped where a kill stopped it: its marker, its
  // state, HEAD on the other machine's commit.
  ASSERT_TRUE(layVaultMidRebase(world, *synced, Rebase::theAppsOwn));

  ASSERT_TRUE(world.startApp());
  const QStringList notes{"meetings/2026/03/mine.md", "meetings/2026/03/theirs.md", "meetings/2026/03/meanwhile.md"};
  const bool arrived = waitUntilCommittedAt(world, synced->remote, notes);
  world.stopApp();
  EXPECT_TRUE(arrived) << world.appLog().toStdString();
  for (const QString& note : notes) {
    EXPECT_TRUE(QFile::exists(vault + QLatin1Char('/') + note)) << note.toStdString();
    EXPECT_TRUE(committedAt(world, vault, note)) << note.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/.git/rebase-merge")));
  EXPECT_EQ(gitOutput(world, vault, {"symbolic-ref", "--short", "HEAD"}), QStringLiteral("master"));
}

// A rebase the user started by hand stops the app's commits, and the
// library says why; once the user undoes it with git while the app runs, the
// banner goes within seconds and the notes that waited commit and sync.
TEST(E2EHostileVault, TheLibrarysRebaseBannerGoesOnceTheUserUndoesTheRebase) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const std::optional<SyncedVault> synced = laySyncedVault(world);
  ASSERT_TRUE(synced);
  const QString vault = world.vault();
  // The user's own rebase, stopped at its first step: no marker of the app's.
  ASSERT_TRUE(layVaultMidRebase(world, *synced, Rebase::theUsers));

  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << "no library window; the log:\n" << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("a rebase Tavlin did not start is in progress"), 60000))
      << world.appLog().toStdString();
  const auto said = waitForText(world, QStringLiteral("did not start"), *window);
  world.screenshot(QStringLiteral("library-says-a-rebase-is-in-progress"), *window);
  ASSERT_TRUE(said) << world.desktop().readText(*window).toStdString();

  ASSERT_EQ(git(world, vault, {"rebase", "--abort"}), 0);
  // A reading counts once it shows the list: an empty one proves nothing.
  const QRect sidebar = librarySidebar(*window);
  QString seen;
  const bool gone = waitUntil(
      [&] {
        seen = world.desktop().readText(sidebar);
        return seen.contains(QStringLiteral("Meanwhile")) && !seen.contains(QStringLiteral("did not start"));
      },
      20000);
  world.screenshot(QStringLiteral("library-rebase-banner-gone"), *window);
  EXPECT_TRUE(gone) << seen.toStdString();
  const QStringList notes{"meetings/2026/03/mine.md", "meetings/2026/03/theirs.md", "meetings/2026/03/meanwhile.md"};
  EXPECT_TRUE(waitUntilCommittedAt(world, synced->remote, notes)) << world.appLog().toStdString();
  world.stopApp();
}

// A note from another system's archive, its name not UTF-8: the launch
// commits and pushes it by its bytes, and nothing of it stays behind.
TEST(E2EHostileVault, ANoteWhoseNameIsNotUtf8IsCommittedAndPushedByItsBytesAtLaunch) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const std::optional<SyncedVault> synced = laySyncedVault(world);
  ASSERT_TRUE(synced);
  const QByteArray name = "meetings/2026/03/r\xe9union \xff.md";
  const QByteArray path = QFile::encodeName(world.vault()) + '/' + name;
  ASSERT_TRUE(QDir().mkpath(world.vault() + QStringLiteral("/meetings/2026/03")));
  const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "---\ntitle: Reunion\n---\n", 24), 24);
  ::close(file);

  ASSERT_TRUE(world.startApp());
  QByteArray listed;
  const bool pushed = waitUntil(
      [&] {
        listed.clear();
        world.run(QStringLiteral("git"), {"-C", synced->remote, "ls-tree", "-r", "-z", "--name-only", "HEAD"}, &listed);
        return listed.split('\0').contains(name);
      },
      60000);
  world.stopApp();
  EXPECT_TRUE(pushed) << world.appLog().toStdString();
  EXPECT_EQ(gitOutput(world, world.vault(), {"status", "--porcelain", "--", "meetings"}), QString());
}

TEST(E2EHostileVault, TheAppKilledDuringItsPullLosesNoNoteAtTheRelaunch) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const std::optional<SyncedVault> synced = laySyncedVault(world);
  ASSERT_TRUE(synced);
  const QString vault = world.vault();
  // A far side that takes the fetch's connection and never answers.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  const QString silentAddress = QStringLiteral("git://127.0.0.1:%1/notes.git").arg(silent.serverPort());
  ASSERT_EQ(git(world, vault, {"remote", "set-url", "origin", silentAddress}), 0);
  allowSyncWith(world, {}, {silentAddress});
  ASSERT_TRUE(writeFile(vault + QStringLiteral("/meetings/2026/03/standup.md"), "---\ntitle: Standup\n---\n"));

  ASSERT_TRUE(world.startApp());
  const qint64 app = world.app()->pid();
  // The pull's first word with the far side is the listing of its branches.
  // The address's judging runs an ls-remote of its own first, which reaches
  // nothing; the pull's runs while the sync's record of its run is on disk.
  const QString runRecord = vault + QStringLiteral("/.git/brevio-network-run");
  QList<qint64> fetching;
  const bool stalled = waitUntil(
      [&] {
        fetching = QFile::exists(runRecord) ? gitsOf(app, "ls-remote") + gitsOf(app, "fetch") : QList<qint64>{};
        return !fetching.isEmpty();
      },
      60000);
  ASSERT_TRUE(stalled) << "the pull never reached the far side; the log:\n" << world.appLog().toStdString();
  ASSERT_TRUE(committedAt(world, vault, QStringLiteral("meetings/2026/03/standup.md")));
  QList<int> ends;  // each readable once its git has ended
  for (const qint64 pid : fetching) ends.append(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
  ::kill(static_cast<pid_t>(app), SIGKILL);
  // Its git goes with it, reading no more from the stalled far side.
  for (const int end : ends) {
    pollfd watched{end, POLLIN, 0};
    EXPECT_TRUE(end < 0 || ::poll(&watched, 1, 60000) == 1) << "the app's git outlived it";
    if (end >= 0) ::syscall(SYS_pidfd_send_signal, end, SIGKILL, nullptr, 0);
    if (end >= 0) ::close(end);
  }
  world.stopApp();
  // Meanwhile a note is written; then the far side answers again.
  ASSERT_TRUE(writeFile(vault + QStringLiteral("/meetings/2026/03/meanwhile.md"), "---\ntitle: Meanwhile\n---\n"));
  ASSERT_EQ(git(world, vault, {"remote", "set-url", "origin", synced->remote}), 0);
  ASSERT_TRUE(pushFromTheOtherMachine(world, *synced, QStringLiteral("meetings/2026/03/theirs.md"), "---\ntitle: Theirs\n---\n"));

  ASSERT_TRUE(world.startApp({}, QStringLiteral("relaunch")));
  const QStringList notes{"meetings/2026/03/standup.md", "meetings/2026/03/meanwhile.md", "meetings/2026/03/theirs.md"};
  const bool arrived = waitUntilCommittedAt(world, synced->remote, notes);
  world.stopApp();
  EXPECT_TRUE(arrived) << world.appLog().toStdString();
  for (const QString& note : notes) EXPECT_TRUE(QFile::exists(vault + QLatin1Char('/') + note)) << note.toStdString();
}


// A victim folder beside the vault with a few files of its own; whole when
// every one is still there as it was.
struct Victim {
  QString folder;
  bool lay() const {
    return writeFile(folder + QStringLiteral("/.ssh/id_ed25519"), "KEY") &&
           writeFile(folder + QStringLiteral("/Documents/plan.md"), "plan");
  }
  bool whole() const {
    QFile key(folder + QStringLiteral("/.ssh/id_ed25519"));
    QFile plan(folder + QStringLiteral("/Documents/plan.md"));
    return key.open(QIODevice::ReadOnly) && key.readAll() == "KEY" && plan.open(QIODevice::ReadOnly) &&
           plan.readAll() == "plan";
  }
};

TEST(E2EHostileVault, AKeptFilesFolderThatLinksToTheVaultsParentDeletesNothingThereAndTheNoteStillCommits) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString vault = world.vault();
  const Victim victim{QFileInfo(vault).path() + QStringLiteral("/victim")};
  ASSERT_TRUE(victim.lay());
  ASSERT_TRUE(writeFile(vault + QStringLiteral("/meetings/2026/03/standup.md"), "---\ntitle: Standup\n---\n"));
  ASSERT_TRUE(world.commitVaultAsIs());
  ASSERT_TRUE(QFile::link(QStringLiteral("../.."), vault + QStringLiteral("/.git/brevio-kept-files")));
  ASSERT_TRUE(writeFile(vault + QStringLiteral("/meetings/2026/03/retro.md"), "---\ntitle: Retro\n---\n"));

  ASSERT_TRUE(world.startApp());
  const bool committed = waitUntilCommittedAt(world, vault, {QStringLiteral("meetings/2026/03/retro.md")});
  world.stopApp();
  EXPECT_TRUE(victim.whole()) << "the folder beside the vault lost files";
  EXPECT_TRUE(QFile::exists(vault + QStringLiteral("/meetings/2026/03/standup.md")));
  EXPECT_TRUE(committed) << world.appLog().toStdString();
}

TEST(E2EHostileVault, DeletingOneNoteInTheLibraryDeletesOnlyItNotTheNotesItsAttachmentsLinkTo) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString vault = world.vault();
  const QString doomed = vault + QStringLiteral("/meetings/2026/03/standup.md");
  const QString neighbour = vault + QStringLiteral("/meetings/2026/03/budget.md");
  const QString older = vault + QStringLiteral("/meetings/2025/11/offsite.md");
  ASSERT_TRUE(writeFile(doomed, "---\ntitle: \"Standup with design\"\ndate: 2026-03-02T09:00:00Z\n---\n\n# Standup\n\n"
                                "## Notes\n\n- Ship the icons.\n"));
  ASSERT_TRUE(writeFile(neighbour, "---\ntitle: \"Budget review\"\ndate: 2026-03-01T09:00:00Z\n---\n\n# Budget\n"));
  ASSERT_TRUE(writeFile(older, "---\ntitle: \"Offsite planning\"\ndate: 2025-11-01T09:00:00Z\n---\n\n# Offsite\n"));
  QDir().mkpath(vault + QStringLiteral("/attachments"));
  ASSERT_TRUE(QFile::link(QStringLiteral("../meetings"), vault + QStringLiteral("/attachments/standup")));
  ASSERT_TRUE(world.commitVaultAsIs());

  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const QRect sidebar = librarySidebar(*window);
  const std::optional<QRect> standup = waitForText(world, QStringLiteral("Standup"), sidebar);
  ASSERT_TRUE(standup) << world.desktop().readText(*window).toStdString();
  ASSERT_TRUE(world.desktop().click(standup->center()));
  ASSERT_TRUE(waitForText(world, QStringLiteral("icons"), libraryDetail(*window)));
  world.screenshot(QStringLiteral("hostile-attachments-note-shown"), *window);
  ASSERT_TRUE(world.desktop().key(QStringLiteral("ctrl+BackSpace")));
  const std::optional<QRect> question = waitForText(world, QStringLiteral("removed"), std::nullopt);
  ASSERT_TRUE(question) << world.desktop().readText().toStdString();
  world.screenshot(QStringLiteral("hostile-attachments-delete-confirmation"));
  const std::optional<QRect> confirm =
      world.desktop().findText(QStringLiteral("Delete"), QRect(question->left() - 200, question->top(), 700, 200));
  ASSERT_TRUE(confirm) << world.desktop().readText().toStdString();
  ASSERT_TRUE(world.desktop().click(confirm->center()));
  QString last;
  const bool deleted = waitUntil(
      [&] {
        last = gitOutput(world, vault, {"log", "-1", "--format=%s", "--name-only"});
        return last.startsWith(QStringLiteral("Delete meeting note"));
      },
      30000);
  waitUntilStill(world, QStringLiteral("the library after the delete"), *window);
  world.screenshot(QStringLiteral("hostile-attachments-after-delete"), *window);
  world.stopApp();
  ASSERT_TRUE(deleted) << world.appLog().toStdString();
  EXPECT_FALSE(QFile::exists(doomed));
  EXPECT_FALSE(QFileInfo(vault + QStringLiteral("/attachments/standup")).isSymLink()) << "the link itself goes";
  EXPECT_TRUE(QFile::exists(neighbour)) << "a note the link named was deleted";
  EXPECT_TRUE(QFile::exists(older)) << "a note the link named was deleted";
  EXPECT_TRUE(committedAt(world, vault, QStringLiteral("meetings/2026/03/budget.md"))) << last.toStdString();
  EXPECT_TRUE(committedAt(world, vault, QStringLiteral("meetings/2025/11/offsite.md"))) << last.toStdString();
}


// The hostile-file table: one kind of file at one place a note or the app
// names, met by the real app on its roads (the launch and its language scan,
// the library's list, the note opened with its picture, the agent server's
// search and recent list). Under an address-space cap and with the library
// window pinged all along, the app answers, stays within its memory, reads
// nothing outside the notes folder (the files there keep an access time
// older than their change, which any read would move), deletes nothing and
// says why.
enum class Hostile { linkToPageMap, linkToFileOutside, linkToFolderOutside, fifo, sparseTwoGiB };

struct HostileRow {
  const char* label;
  Hostile kind;
  const char* place;  // beneath the vault
  const char* said;   // what the log says of it
};

void PrintTo(const HostileRow& row, std::ostream* out) { *out << row.label; }

const char kStandup[] =
    "---\ntitle: Standup\ndate: 2026-03-02T10:00:00Z\n---\n\n# Standup\n\nShip the icons.\n\n"
    "![board](attachments/standup/board.png)\n\n[report](attachments/standup/report.txt)\n\n"
    "## Transcript\n\n[0:01] Ana: We ship the icons on friday and the team reviews them on monday.\n";

const char kOutsideNote[] = "---\ntitle: Zanzibar outside\n---\n\n# Zanzibar outside\n\nzanzibar secret\n";

// The app's files and those it is handed stay under this; a regression that
// reads an endless file is stopped here before it takes the machine.
constexpr rlim_t kAddressSpaceCap = rlim_t(16) << 30;

class AddressSpaceCap {
 public:
  AddressSpaceCap() {
    ::getrlimit(RLIMIT_AS, &m_previous);
    const rlimit capped{kAddressSpaceCap, m_previous.rlim_max};
    m_set = ::setrlimit(RLIMIT_AS, &capped) == 0;
  }
  ~AddressSpaceCap() { ::setrlimit(RLIMIT_AS, &m_previous); }
  bool set() const { return m_set; }

 private:
  rlimit m_previous{};
  bool m_set = false;
};

std::optional<double> residentPeakMegabytes(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  }
  return std::nullopt;
}

// Sets the access time of `folder` and of everything below it an hour
// before its change, and gives their paths: a read (of a file, or a listing
// of a folder) moves it to now.
QStringList ageAccessTimes(const QString& folder) {
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  QStringList paths{folder};
  while (it.hasNext()) paths << it.next();
  for (const QString& path : paths) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return {};
    const timespec times[2] = {{status.st_mtim.tv_sec - 3600, 0}, {UTIME_OMIT, UTIME_OMIT}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0) return {};
  }
  return paths;
}

// Those of `paths` read since, told without reading or listing any.
QStringList readSince(const QStringList& paths) {
  QStringList read;
  for (const QString& path : paths) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && status.st_atim.tv_sec >= status.st_mtim.tv_sec)
      read << path;
  }
  return read;
}

bool layHostile(const HostileRow& row, const QString& vault, const QString& outside) {
  const QString at = vault + u'/' + QString::fromLatin1(row.place);
  QDir().mkpath(QFileInfo(at).path());
  QFile::remove(at);
  switch (row.kind) {
    case Hostile::linkToPageMap: return QFile::link(QStringLiteral("/proc/self/pagemap"), at);
    case Hostile::linkToFileOutside:
      return QFile::link(outside + (QString::fromLatin1(row.place).endsWith(u".png") ? QStringLiteral("/picture.png")
                                                                                      : QStringLiteral("/note.md")),
                         at);
    case Hostile::linkToFolderOutside: return QFile::link(outside, at);
    case Hostile::fifo: return ::mkfifo(QFile::encodeName(at).constData(), 0600) == 0;
    case Hostile::sparseTwoGiB: {
      QFile file(at);
      return file.open(QIODevice::WriteOnly) && file.write("---\ntitle: Huge\n---\n") > 0 && file.resize(qint64(2) << 30);
    }
  }
  return false;
}

class E2EHostileFiles : public ::testing::TestWithParam<HostileRow> {};

TEST_P(E2EHostileFiles, TheAppAnswersReadsNothingOutsideDeletesNothingAndSaysWhy) {
  const HostileRow& row = GetParam();
  World::Options options = quietWorld();
  World world(options);
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString vault = world.vault();
  const QString outside = world.root() + QStringLiteral("/outside");
  ASSERT_TRUE(writeFile(outside + QStringLiteral("/note.md"), kOutsideNote));
  QImage red(40, 30, QImage::Format_RGB32);
  red.fill(Qt::red);
  QDir().mkpath(outside);
  ASSERT_TRUE(red.save(outside + QStringLiteral("/picture.png")));
  ASSERT_TRUE(writeFile(vault + QStringLiteral("/meetings/2026/03/standup.md"), kStandup));
  ASSERT_TRUE(writeFile(vault + QStringLiteral("/attachments/standup/report.txt"), "the report\n"));
  if (QString::fromLatin1(row.place) != u"attachments/standup/board.png") {
    ASSERT_TRUE(red.save(vault + QStringLiteral("/attachments/standup/board.png")));
  }
  ASSERT_TRUE(world.commitVaultAsIs());
  ASSERT_TRUE(layHostile(row, vault, outside)) << row.label;
  const QStringList outsideFiles = ageAccessTimes(outside);
  ASSERT_EQ(outsideFiles.size(), 3);

  std::optional<QRect> window;
  {
    const AddressSpaceCap cap;
    ASSERT_TRUE(cap.set());
    ASSERT_TRUE(world.startApp());
  }
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  window = openLibraryFromTray(world, pid);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  std::unique_ptr<WindowPing> ping = [&]() -> std::unique_ptr<WindowPing> {
    const std::optional<QString> id = libraryWindowId(world, pid);
    return id ? std::make_unique<WindowPing>(world.display(), *id) : nullptr;
  }();
  ASSERT_TRUE(ping && ping->started());
  ControlPing control(world);
  ASSERT_TRUE(control.started());

  // The list, then the note with its picture.
  const QRect sidebar = librarySidebar(*window);
  const std::optional<QRect> standup = waitForText(world, QStringLiteral("Standup"), sidebar);
  ASSERT_TRUE(standup) << world.desktop().readText(*window).toStdString();
  world.screenshot(QStringLiteral("hostile-%1-list").arg(QString::fromLatin1(row.label)), *window);
  ASSERT_TRUE(world.desktop().click(standup->center()));
  EXPECT_TRUE(waitForText(world, QStringLiteral("icons"), libraryDetail(*window)));
  waitUntilStill(world, QStringLiteral("the note with its picture"), *window);
  world.screenshot(QStringLiteral("hostile-%1-note").arg(QString::fromLatin1(row.label)), *window);

  // The agent server's tools, in their own process under the same cap.
  QJsonObject search, outsideSearch, recent;
  {
    McpSession mcp(world);
    {
      const AddressSpaceCap cap;
      ASSERT_TRUE(mcp.start());
    }
    search = mcp.call(QStringLiteral("search_meetings"), {{"query", "icons"}});
    outsideSearch = mcp.call(QStringLiteral("search_meetings"), {{"query", "zanzibar"}});
    recent = mcp.call(QStringLiteral("recent_meetings"), {{"limit", 20}});
    EXPECT_TRUE(mcp.finish());
  }
  const QString searchText = QString::fromUtf8(QJsonDocument(search).toJson());
  const QString recentText = QString::fromUtf8(QJsonDocument(recent).toJson());
  EXPECT_TRUE(searchText.contains(QStringLiteral("Standup"))) << searchText.toStdString();
  const QString outsideText = QString::fromUtf8(QJsonDocument(outsideSearch).toJson());
  EXPECT_FALSE(outsideText.contains(QStringLiteral("Zanzibar"))) << outsideText.toStdString();
  EXPECT_TRUE(recentText.contains(QStringLiteral("Standup"))) << recentText.toStdString();
  EXPECT_FALSE(recentText.contains(QStringLiteral("Zanzibar"))) << recentText.toStdString();

  const bool said = world.waitForLog(QString::fromUtf8(row.said), 30000);
  const std::optional<double> peak = residentPeakMegabytes(pid);
  const bool running = world.app()->running();
  const qint64 stall = ping->longestWaitMs();
  const int answered = ping->answered();
  ping.reset();
  world.stopApp();
  std::cout << row.label << ": resident peak " << peak.value_or(-1) << " MB, longest wait for the window " << stall
            << " ms over " << answered << " pings" << std::endl;
  EXPECT_TRUE(running) << "the app ended: " << world.appLog().toStdString();
  EXPECT_TRUE(said) << world.appLog().toStdString();
  ASSERT_TRUE(peak);
  EXPECT_LT(*peak, 1024.0) << "the app read what it should have refused";
  EXPECT_GT(answered, 5) << "the window never answered its pings";
  // A file that blocks holds the window for good; a busy machine only slows it.
  EXPECT_LT(stall, stallBound(5000, control.longestWaitMs()))
      << "the interface thread stood still; a window doing nothing waited " << control.longestWaitMs() << " ms at most";
  EXPECT_EQ(readSince(outsideFiles), QStringList()) << "files outside the notes folder were read";
  EXPECT_TRUE(QFileInfo(vault + u'/' + QString::fromLatin1(row.place)).isSymLink() ||
              QFileInfo::exists(vault + u'/' + QString::fromLatin1(row.place)))
      << "the hostile file was deleted";
  EXPECT_TRUE(QFile::exists(vault + QStringLiteral("/meetings/2026/03/standup.md")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, E2EHostileFiles,
    ::testing::Values(
        HostileRow{"note-pagemap", Hostile::linkToPageMap, "meetings/2026/03/zz-pagemap.md", "is a link or lies behind one"},
        HostileRow{"note-outside", Hostile::linkToFileOutside, "meetings/2026/03/zz-outside.md",
                   "is a link or lies behind one"},
        HostileRow{"notes-folder-outside", Hostile::linkToFolderOutside, "meetings/2026/04",
                   "sweep: skipping a link, never followed"},
        HostileRow{"note-fifo", Hostile::fifo, "meetings/2026/03/zz-fifo.md", "is a FIFO, device or socket"},
        HostileRow{"note-sparse", Hostile::sparseTwoGiB, "meetings/2026/03/zz-huge.md", "larger than the"},
        HostileRow{"picture-fifo", Hostile::fifo, "attachments/standup/board.png", "is a FIFO, device or socket"},
        HostileRow{"picture-outside", Hostile::linkToFileOutside, "attachments/standup/board.png",
                   "is a link or lies behind one"},
        HostileRow{"agents-pagemap", Hostile::linkToPageMap, "AGENTS.md", "“AGENTS.md” in"},
        HostileRow{"git-config-fifo", Hostile::fifo, ".git/config",
                   "holds something that is neither a file nor a folder (.git/config)"}),
    [](const ::testing::TestParamInfo<HostileRow>& row) {
      QString name = QString::fromLatin1(row.param.label);
      return name.replace(u'-', u'_').toStdString();
    });

}  // namespace
}  // namespace brevio::e2e
