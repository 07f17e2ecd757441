// What a git command leaves, as git 2.39 names it: a push's quarantine goes
// with the other temporaries the command made, and the refs a fetch writes
// are counted, loose refs and reflogs alike.

#include "GitFixtures.h"

#include "support/TestSupport.h"
#include "vault/GitTemporaries.h"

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

}  // namespace
}  // namespace brevio
