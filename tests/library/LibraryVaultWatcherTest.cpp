// The library's watch takes only what the notes are read from: a meetings
// folder that is a link, or a link below it, is never walked, and the count
// of folders it takes is bounded.
#include "library/window/LibraryVaultWatcher.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace brevio {
namespace {

void link(const QString& target, const QString& at) {
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

// A tree outside the vault, many folders deep and wide, as /usr is.
QString wideTree() {
  const QString tree = test::makeTempFolder(QStringLiteral("tree"));
  for (int a = 0; a < 30; ++a) {
    for (int b = 0; b < 10; ++b) EXPECT_TRUE(QDir().mkpath(tree + QStringLiteral("/%1/%2").arg(a).arg(b)));
  }
  return tree;
}

TEST(LibraryVaultWatcher, AMeetingsFolderThatIsALinkIsNotWalked) {
  const QString vault = test::makeTempFolder(QStringLiteral("vault"));
  link(wideTree(), vault + QStringLiteral("/meetings"));
  EXPECT_EQ(foldersToWatch(vault, LibraryVaultWatcher::kMaxFolders).folders, QStringList{vault});

  LibraryVaultWatcher watcher;
  watcher.watch(vault);
  EXPECT_EQ(watcher.watchedFolders(), QStringList{vault});
}

TEST(LibraryVaultWatcher, MonthFoldersAreWatchedAndALinkAmongThemIsNot) {
  const QString vault = test::makeTempFolder(QStringLiteral("vault"));
  const QString meetings = vault + QStringLiteral("/meetings");
  ASSERT_TRUE(QDir().mkpath(meetings + QStringLiteral("/2026/03")));
  ASSERT_TRUE(QDir().mkpath(meetings + QStringLiteral("/2026/04")));
  link(wideTree(), meetings + QStringLiteral("/2026/elsewhere"));
  const WatchedFolders watched = foldersToWatch(vault, LibraryVaultWatcher::kMaxFolders);
  EXPECT_FALSE(watched.cut);
  QStringList expected{vault, meetings, meetings + QStringLiteral("/2026"), meetings + QStringLiteral("/2026/03"),
                       meetings + QStringLiteral("/2026/04")};
  QStringList got = watched.folders;
  expected.sort();
  got.sort();
  EXPECT_EQ(got, expected);
}

TEST(LibraryVaultWatcher, TheCountIsBoundedAndSaysSo) {
  const QString vault = test::makeTempFolder(QStringLiteral("vault"));
  for (int year = 0; year < 8; ++year) {
    for (int month = 1; month <= 12; ++month)
      ASSERT_TRUE(QDir().mkpath(vault + QStringLiteral("/meetings/%1/%2").arg(2000 + year).arg(month)));
  }
  const WatchedFolders watched = foldersToWatch(vault, 40);
  EXPECT_TRUE(watched.cut);
  EXPECT_EQ(watched.folders.size(), 40);
  EXPECT_FALSE(foldersToWatch(vault, 200).cut);
}

}  // namespace
}  // namespace brevio
