#include "platform/core/Clock.h"
#include "platform/core/FileSafety.h"
#include "platform/desktop/Trash.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace brevio {
namespace {

QString trashFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Trash, AFolderGoesToTheHomeTrashWithWhereItCameFrom) {
  ScopedVirtualClock clock;
  const QString apps = test::makeTempFolder(QStringLiteral("apps"));
  const QString bundle = apps + QStringLiteral("/My Apps/Brevio Notes.app");
  ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/bin")));
  ASSERT_TRUE(writeFileAtomically(bundle + QStringLiteral("/bin/tavlin"), "old").ok);

  ASSERT_EQ(moveToTrash(bundle), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(bundle));
  EXPECT_EQ(readAll(trashFolder() + QStringLiteral("/files/Brevio Notes.app/bin/tavlin")), QByteArray("old"));
  const QByteArray info = readAll(trashFolder() + QStringLiteral("/info/Brevio Notes.app.trashinfo"));
  const QByteArray expectedDate =
      clock->now().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8();
  EXPECT_EQ(info, "[Trash Info]\nPath=" + QFile::encodeName(apps).replace(" ", "%20") +
                      "/My%20Apps/Brevio%20Notes.app\nDeletionDate=" + expectedDate + "\n");

  // A second item of the same name keeps both.
  ASSERT_TRUE(QDir().mkpath(bundle));
  ASSERT_EQ(moveToTrash(bundle), std::nullopt);
  EXPECT_TRUE(QFileInfo(trashFolder() + QStringLiteral("/files/Brevio Notes.app.2")).isDir());
  EXPECT_TRUE(readAll(trashFolder() + QStringLiteral("/info/Brevio Notes.app.2.trashinfo")).contains("Notes.app\n"));
  EXPECT_TRUE(QFileInfo::exists(trashFolder() + QStringLiteral("/files/Brevio Notes.app/bin/tavlin")));
}

TEST(Trash, AMissingItemIsAnErrorAndLeavesNoRecord) {
  const QString missing = test::makeTempFolder() + QStringLiteral("/Brevio.app");
  const std::optional<QString> error = moveToTrash(missing);
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->contains(missing));
  EXPECT_FALSE(QFileInfo::exists(trashFolder() + QStringLiteral("/info/Brevio.app.trashinfo")));
}

}  // namespace
}  // namespace brevio
