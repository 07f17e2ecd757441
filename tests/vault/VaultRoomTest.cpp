#include "vault/VaultRoom.h"

#include "platform/core/FileSafety.h"
#include "platform/core/NotificationCenter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace brevio {
namespace {

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

TEST(VaultRoom, AMissingNotesFolderIsMadeOwnerOnlyAndOpened) {
  const QString vault = test::makeTempFolder(QStringLiteral("home")) + QStringLiteral("/vault");
  const VaultRoom opened = openVaultRoom(vault);
  EXPECT_TRUE(opened.problem.isEmpty()) << opened.problem.toStdString();
  EXPECT_TRUE(opened.made);
  ASSERT_TRUE(opened.room.isOpen());
  EXPECT_EQ(permissionBits(vault), 0700);
  EXPECT_TRUE(opened.room.write(QStringLiteral("meetings/a.md"), "a", 0600).ok);

  const VaultRoom again = openVaultRoom(vault);
  EXPECT_FALSE(again.made);
  EXPECT_TRUE(again.room.isOpen());
}

TEST(VaultRoom, AFolderThatCannotBeMadeIsNamedWithWhyAndWhatToDoAndAnnounced) {
  const QString home = test::makeTempFolder(QStringLiteral("home"));
  ASSERT_TRUE(test::putFile(home + QStringLiteral("/vault"), "mine"));
  QStringList announced;
  QObject context;
  NotificationCenter::shared().observe(QLatin1String(kVaultFolderUnavailable), &context,
                                       [&](const QVariant& sentence) { announced << sentence.toString(); });
  const VaultRoom opened = openVaultRoom(home + QStringLiteral("/vault"));
  EXPECT_FALSE(opened.room.isOpen());
  EXPECT_FALSE(opened.problem.isEmpty());
  EXPECT_EQ(announced, QStringList{opened.problem});
  EXPECT_EQ(test::fileBytes(home + QStringLiteral("/vault")), QByteArray("mine"));
}

TEST(VaultRoom, TheSentenceNamesTheFolderWhatStandsInItsWayAndWhatToDo) {
  const QString home = QStringLiteral("/home/ana");
  const QString vault = home + QStringLiteral("/vault");
  struct Case {
    MadeFolder made;
    QStringList says;
  };
  const QList<Case> cases = {
      {{MadeFolder::State::failed, ENOTDIR, vault}, {"~/vault", "a file stands in its place", reason(ENOTDIR), "Move it aside"}},
      {{MadeFolder::State::failed, ENOTDIR, home}, {"“~” above it is a file", reason(ENOTDIR)}},
      {{MadeFolder::State::failed, ENOENT, vault, true}, {"a link to nothing", reason(ENOENT), "Move it aside"}},
      {{MadeFolder::State::failed, ENOENT, vault, false}, {"~/vault: " + reason(ENOENT), "Choose another folder"}},
      {{MadeFolder::State::failed, EACCES, home}, {"“~” can't be written to", reason(EACCES), "Give yourself access"}},
      {{MadeFolder::State::failed, EROFS, vault}, {"a drive that can't be written to", reason(EROFS), "a drive you can write to"}},
      {{MadeFolder::State::failed, ENOSPC, vault}, {reason(ENOSPC), "Free some space"}},
  };
  for (const Case& c : cases) {
    const QString sentence = vaultFolderProblem(vault, c.made, home);
    for (const QString& part : c.says) EXPECT_TRUE(sentence.contains(part)) << sentence.toStdString() << " / " << part.toStdString();
    EXPECT_TRUE(sentence.startsWith(QStringLiteral("Tavlin can't keep notes in ~/vault: "))) << sentence.toStdString();
    EXPECT_TRUE(sentence.endsWith(QStringLiteral("then try again."))) << sentence.toStdString();
    EXPECT_TRUE(sentence.contains(QStringLiteral("Settings › Notes"))) << sentence.toStdString();
  }
}

}  // namespace
}  // namespace brevio
