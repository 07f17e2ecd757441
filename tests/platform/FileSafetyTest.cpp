#include "platform/core/FileSafety.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace brevio {
namespace {

void touch(const QString& path, mode_t mode = 0644) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("x");
  file.close();
  ::chmod(QFile::encodeName(path).constData(), mode);
}

TEST(FileSafety, AtomicWriteReplacesContentOwnerOnly) {
  const QString path = test::makeTempFolder() + QStringLiteral("/note.md");
  ASSERT_TRUE(writeFileAtomically(path, "first").ok);
  ASSERT_TRUE(writeFileAtomically(path, "second").ok);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("second"));
  EXPECT_EQ(permissionBits(path), 0600);
  EXPECT_TRUE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).size() == 1)
      << "no temporary file may be left behind";
}

TEST(FileSafety, AtomicWriteIntoMissingFolderFailsWithReason) {
  const WriteOutcome outcome = writeFileAtomically(test::makeTempFolder() + QStringLiteral("/no/such/file"), "x");
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(outcome.error.isEmpty());
}

TEST(FileSafety, RestrictToOwnerTightensAWholeTree) {
  const QString root = test::makeTempFolder(QStringLiteral("tree"));
  touch(root + QStringLiteral("/a.txt"));
  touch(root + QStringLiteral("/deep/er/b.txt"), 0777);
  ::chmod(QFile::encodeName(root + QStringLiteral("/deep")).constData(), 0755);
  restrictToOwner(root);
  EXPECT_EQ(permissionBits(root), 0700);
  EXPECT_EQ(permissionBits(root + QStringLiteral("/deep")), 0700);
  EXPECT_EQ(permissionBits(root + QStringLiteral("/deep/er")), 0700);
  EXPECT_EQ(permissionBits(root + QStringLiteral("/a.txt")), 0600);
  EXPECT_EQ(permissionBits(root + QStringLiteral("/deep/er/b.txt")), 0600);
}

TEST(FileSafety, RestrictToOwnerNeverChangesWhatALinkLeadsTo) {
  const QString outside = test::makeTempFolder(QStringLiteral("outside"));
  touch(outside + QStringLiteral("/theirs.txt"), 0644);
  ::chmod(QFile::encodeName(outside).constData(), 0755);
  const QString root = test::makeTempFolder(QStringLiteral("tree"));
  const QString linkedFolder = root + QStringLiteral("/linked");
  ASSERT_TRUE(QFile::link(outside, linkedFolder));
  ASSERT_TRUE(QFile::link(outside + QStringLiteral("/theirs.txt"), root + QStringLiteral("/file-link")));

  restrictToOwner(linkedFolder);  // the path itself a link
  restrictToOwner(root);          // links inside the tree
  EXPECT_EQ(permissionBits(outside), 0755);
  EXPECT_EQ(permissionBits(outside + QStringLiteral("/theirs.txt")), 0644);
  EXPECT_EQ(permissionBits(root), 0700);
}

TEST(FileSafety, RestrictToOwnerLeavesHardLinkedFilesAlone) {
  const QString outside = test::makeTempFolder(QStringLiteral("outside"));
  touch(outside + QStringLiteral("/theirs.md"), 0644);
  const QString root = test::makeTempFolder(QStringLiteral("tree"));
  const QString linked = root + QStringLiteral("/note.md");
  ASSERT_EQ(::link(QFile::encodeName(outside + QStringLiteral("/theirs.md")).constData(),
                   QFile::encodeName(linked).constData()),
            0);
  touch(root + QStringLiteral("/own.md"), 0644);
  restrictToOwner(root);
  restrictToOwner(linked);
  EXPECT_EQ(permissionBits(outside + QStringLiteral("/theirs.md")), 0644);
  EXPECT_EQ(permissionBits(root + QStringLiteral("/own.md")), 0600);
}

TEST(FileSafety, RestrictToOwnerOnAFileOrNothing) {
  const QString file = test::makeTempFolder() + QStringLiteral("/single");
  touch(file);
  restrictToOwner(file);
  EXPECT_EQ(permissionBits(file), 0600);
  restrictToOwner(file + QStringLiteral("-missing"));  // must not create anything
  EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("-missing")));
}

TEST(FileSafety, MakeOwnerOnlyFolderCreatesParents0700) {
  const QString base = test::makeTempFolder();
  ASSERT_TRUE(makeOwnerOnlyFolder(base + QStringLiteral("/x/y")));
  EXPECT_EQ(permissionBits(base + QStringLiteral("/x")), 0700);
  EXPECT_EQ(permissionBits(base + QStringLiteral("/x/y")), 0700);
}

TEST(FileSafety, ResolvedInsideKeepsPathsInTheirFolder) {
  const QString vault = test::makeTempFolder(QStringLiteral("vault"));
  const QString outside = test::makeTempFolder(QStringLiteral("outside"));
  touch(vault + QStringLiteral("/meetings/a.md"));
  touch(outside + QStringLiteral("/secret.txt"));
  ASSERT_TRUE(QFile::link(outside, vault + QStringLiteral("/escape")));

  struct Case {
    QString candidate;
    bool inside;
  };
  const Case cases[] = {
      {QStringLiteral("meetings/a.md"), true},
      {QStringLiteral("meetings/not-yet.md"), true},
      {QStringLiteral("meetings/../meetings/a.md"), true},
      {QStringLiteral("../outside/secret.txt"), false},
      {QStringLiteral("escape/secret.txt"), false},
      {outside + QStringLiteral("/secret.txt"), false},
      {QStringLiteral("."), false},
      {QStringLiteral(""), false},
      {vault + QStringLiteral("/meetings/a.md"), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolvedInside(vault, c.candidate).has_value(), c.inside) << c.candidate.toStdString();
  // A sibling whose name only starts like the folder's is outside it.
  touch(vault + QStringLiteral("2/x.md"));
  EXPECT_FALSE(resolvedInside(vault, vault + QStringLiteral("2/x.md")));
}

QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(FileSafety, WriteInsideRefusesLinksAndPathsThatLeaveTheFolder) {
  const QString vault = test::makeTempFolder(QStringLiteral("vault"));
  const QString outside = test::makeTempFolder(QStringLiteral("outside"));
  const QString victim = outside + QStringLiteral("/bashrc");
  touch(victim, 0644);
  ASSERT_TRUE(QFile::link(victim, vault + QStringLiteral("/AGENTS.md")));
  ASSERT_TRUE(QFile::link(outside + QStringLiteral("/not-yet"), vault + QStringLiteral("/dangling.md")));
  ASSERT_TRUE(QFile::link(outside, vault + QStringLiteral("/escape")));
  QDir().mkpath(vault + QStringLiteral("/folder.md"));

  for (const QString& target : {vault + QStringLiteral("/AGENTS.md"), vault + QStringLiteral("/dangling.md"),
                                vault + QStringLiteral("/escape/new.md"), vault + QStringLiteral("/../outside-x.md"),
                                vault + QStringLiteral("/folder.md")}) {
    const WriteOutcome outcome = writeFileInside(vault, target, "overwritten");
    EXPECT_FALSE(outcome.ok) << target.toStdString();
    EXPECT_FALSE(outcome.error.isEmpty());
  }
  EXPECT_EQ(contentOf(victim), QByteArray("x"));
  EXPECT_EQ(permissionBits(victim), 0644);
  EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/not-yet")));
  EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/new.md")));
  EXPECT_TRUE(isSymbolicLink(vault + QStringLiteral("/AGENTS.md")));

  EXPECT_FALSE(makeOwnerOnlyFolderInside(vault, vault + QStringLiteral("/escape/made")));
  EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/made")));
  ASSERT_TRUE(makeOwnerOnlyFolderInside(vault, vault + QStringLiteral("/meetings/2026")));
  ASSERT_TRUE(writeFileInside(vault, vault + QStringLiteral("/meetings/2026/a.md"), "note").ok);
  EXPECT_EQ(contentOf(vault + QStringLiteral("/meetings/2026/a.md")), QByteArray("note"));
}

// Run only as a child process of the test below.
TEST(FileSafetyChild, DISABLED_AFailedReplaceKeepsTheOldContent) {
  const QString folder = test::makeTempFolder(QStringLiteral("full-disk"));
  const QString path = folder + QStringLiteral("/note.md");
  ASSERT_TRUE(writeFileAtomically(path, "the old note").ok);
  test::limitFileSizeTo(64);
  const WriteOutcome outcome = writeFileAtomically(path, QByteArray(4096, 'n'));
  test::limitFileSizeTo(-1);
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(outcome.error.isEmpty());
  EXPECT_EQ(contentOf(path), QByteArray("the old note"));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("note.md")})
      << "no temporary file may be left behind";
}

TEST(FileSafety, AWriteThatFailsOverAnExistingFileKeepsTheOldContent) {
  const test::ChildRun run = test::runTestInChild(QStringLiteral("FileSafetyChild.DISABLED_AFailedReplaceKeepsTheOldContent"));
  EXPECT_TRUE(run.passed) << run.output.toStdString();
}

}  // namespace
}  // namespace brevio
