// What a git command leaves, as git 2.39 names it: a push's quarantine goes
// with the other temporaries the command made, never a ref; and the refs a
// fetch writes are counted, loose refs and reflogs alike.

#include "GitFixtures.h"

#include "support/TestSupport.h"
#include "vault/GitTemporaries.h"
#include "vault/NetworkCommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace test;

TEST(GitTemporaries, APushsQuarantineMadeAfterwardsIsRemovedAndOneThatWasThereStays) {
  const QString repository = makeTempFolder(QStringLiteral("far")) + "/notes.git";
  git(QDir::tempPath(), {"init", "-q", "--bare", repository});
  const QString objects = repository + "/objects";
  ASSERT_TRUE(QDir().mkpath(objects + "/tmp_objdir-incoming-Before"));
  const GitTemporaries temporaries(repository);
  for (const char* name : {"tmp_objdir-incoming-AbC123", "incoming-XyZ789"}) {
    ASSERT_TRUE(QDir().mkpath(objects + "/" + name + "/pack"));
    QFile pack(objects + "/" + name + "/pack/tmp_pack_q");
    ASSERT_TRUE(pack.open(QIODevice::WriteOnly));
    pack.write(QByteArray(4096, 'p'));
  }
  temporaries.removeNew();
  EXPECT_EQ(QDir(objects).entryList({"*incoming*"}, QDir::Dirs).join(u' ').toStdString(), "tmp_objdir-incoming-Before");
}

TEST(GitTemporaries, CountsTheRefsWrittenSinceAsLooseRefsOrReflogs) {
  const QString repository = committedRepository(makeTempFolder(QStringLiteral("vault")) + "/notes");
  const GitTemporaries temporaries(repository + "/.git");
  EXPECT_EQ(temporaries.refsWrittenSince(), 0);
  const QString tip = git(repository, {"rev-parse", "HEAD"});
  for (int branch = 0; branch < 12; ++branch) {
    git(repository, {"update-ref", "--create-reflog", "refs/remotes/origin/b" + QString::number(branch), tip});
  }
  EXPECT_EQ(temporaries.refsWrittenSince(), 12);
  // Packed away, the refs are counted by their reflogs still.
  git(repository, {"pack-refs", "--all"});
  EXPECT_EQ(temporaries.refsWrittenSince(), 12);
}

// A fetch updates its refs in one transaction, so one cut short wrote none:
// what is new among the refs is someone else's, the user's tag or fetch
// from a terminal, and stays. Only the locks and temporaries go.
TEST(GitTemporaries, RefsAndReflogsMadeMeanwhileStayAndOnlyLocksAndTemporariesGo) {
  const QString repository = committedRepository(makeTempFolder(QStringLiteral("vault")) + "/notes");
  const QString tip = git(repository, {"rev-parse", "HEAD"});
  const GitTemporaries temporaries(repository + "/.git");
  git(repository, {"-c", "user.name=U", "-c", "user.email=u@example.invalid", "tag", "-a", "v1", "-m", "v1"});
  git(repository, {"update-ref", "--create-reflog", "refs/remotes/mine/ideas", tip});
  git(repository, {"update-ref", "--create-reflog", "refs/heads/the-users-own", tip});
  ASSERT_TRUE(writeFile(repository + "/.git/refs/remotes/origin/main.lock", tip.toLatin1() + "\n"));
  ASSERT_TRUE(writeFile(repository + "/.git/objects/pack/tmp_pack_cut", QByteArray(4096, 'p')));
  temporaries.removeNew();
  EXPECT_EQ(git(repository, {"for-each-ref", "--format=%(refname)", "refs/remotes", "refs/tags"}),
            "refs/remotes/mine/ideas\nrefs/tags/v1");
  EXPECT_TRUE(QFile::exists(repository + "/.git/logs/refs/remotes/mine/ideas"));
  EXPECT_EQ(git(repository, {"rev-parse", "refs/heads/the-users-own"}), tip);
  EXPECT_FALSE(QFile::exists(repository + "/.git/refs/remotes/origin/main.lock"));
  EXPECT_FALSE(QFile::exists(repository + "/.git/objects/pack/tmp_pack_cut"));
}

// The ledger a fetch or push keeps while it runs is what a relaunch after the
// app was killed (kill -9) mid-sync goes by: the far side's quarantine goes,
// and so does the ledger; the refs made here while the app was down are the
// user's and stay, also by a ledger an older version wrote for a fetch.
TEST(GitTemporaries, WhatASyncKilledWithTheAppLeftIsRemovedAtTheNextLaunchAndNoRef) {
  const QString vault = committedRepository(makeTempFolder(QStringLiteral("vault")) + "/notes");
  const QString far = makeTempFolder(QStringLiteral("far")) + "/notes.git";
  git(QDir::tempPath(), {"init", "-q", "--bare", far});
  git(vault, {"remote", "add", "origin", far});
  const GitTemporaries here(vault + "/.git");
  const GitTemporaries farSide(far);
  const QJsonObject ledger{{"receives", true}, {"here", here.toJson()}, {"farSide", QJsonArray{farSide.toJson()}}};
  ASSERT_TRUE(writeFile(vault + "/.git/" + kNetworkRunLedger, QJsonDocument(ledger).toJson()));
  // What the killed commands left.
  ASSERT_TRUE(QDir().mkpath(far + "/objects/tmp_objdir-incoming-Killed/pack"));
  ASSERT_TRUE(writeFile(far + "/objects/tmp_objdir-incoming-Killed/pack/tmp_pack_x", QByteArray(4096, 'p')));
  ASSERT_TRUE(writeFile(vault + "/.git/objects/pack/tmp_pack_killed", QByteArray(4096, 'p')));
  // What the user made while the app was down.
  git(vault, {"update-ref", "--create-reflog", "refs/remotes/origin/theirs", git(vault, {"rev-parse", "HEAD"})});
  git(vault, {"-c", "user.name=U", "-c", "user.email=u@example.invalid", "tag", "-a", "v1", "-m", "v1"});
  removeWhatAnInterruptedNetworkRunLeft(vault);
  EXPECT_FALSE(QFile::exists(far + "/objects/tmp_objdir-incoming-Killed"));
  EXPECT_FALSE(QFile::exists(vault + "/.git/objects/pack/tmp_pack_killed"));
  EXPECT_EQ(git(vault, {"for-each-ref", "--format=%(refname)", "refs/remotes", "refs/tags"}),
            "refs/remotes/origin/theirs\nrefs/tags/v1");
  EXPECT_TRUE(QFile::exists(vault + "/.git/logs/refs/remotes/origin/theirs"));
  EXPECT_FALSE(QFile::exists(vault + "/.git/" + kNetworkRunLedger));
}

}  // namespace
}  // namespace brevio
