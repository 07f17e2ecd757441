// Names beneath a rooted folder are bytes: one that is not UTF-8 is listed
// escaped and is reached again by that text, never dropped and never taken
// for the file whose name looks like its escape.
#include "platform/core/RootedFolder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace brevio {
namespace {

// Made by its bytes, as another program (a sync client, an unzip of an
// old archive) leaves it.
void putByBytes(const QByteArray& path, const QByteArray& bytes) {
  const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0) << path.toHex().toStdString();
  ASSERT_EQ(::write(file, bytes.constData(), size_t(bytes.size())), bytes.size());
  ::close(file);
}

QStringList namesIn(const RootedFolder& room, const QString& folder, RootedFolder::Listing listing) {
  QStringList names;
  const auto entries = room.list(folder, nullptr, listing);
  if (entries) {
    for (const RootedEntry& entry : *entries) names << entry.name;
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RootedFolderNames, ANameThatIsNotUtf8IsListedEscapedAndReadBackByThatText) {
  const QString vault = test::makeTempFolder(QStringLiteral("vault"));
  ASSERT_TRUE(QDir().mkpath(vault + QStringLiteral("/meetings/café")));
  const QByteArray folder = QFile::encodeName(vault) + "/meetings";
  putByBytes(folder + "/caf\xe9-latin.md", "the Latin-1 note");
  putByBytes(folder + "/caf\\xE9-latin.md", "the note whose name is its look-alike");
  putByBytes(folder + "/caf\xc3\xa9/plain.md", "the UTF-8 folder's note");
  const RootedFolder room(vault);

  for (const auto listing : {RootedFolder::Listing::withStatus, RootedFolder::Listing::kindsOnly}) {
    EXPECT_EQ(namesIn(room, QStringLiteral("meetings"), listing),
              (QStringList{QStringLiteral("caf\\\\xE9-latin.md"), QStringLiteral("caf\\xE9-latin.md"),
                           QStringLiteral("café")}));
  }
  EXPECT_EQ(room.read(QStringLiteral("meetings/caf\\xE9-latin.md")).bytes, QByteArray("the Latin-1 note"));
  EXPECT_EQ(room.read(QStringLiteral("meetings/caf\\\\xE9-latin.md")).bytes,
            QByteArray("the note whose name is its look-alike"));
  EXPECT_EQ(room.read(QStringLiteral("meetings/café/plain.md")).bytes, QByteArray("the UTF-8 folder's note"));
  EXPECT_EQ(room.entry(QStringLiteral("meetings/caf\\xE9-latin.md")).name, QStringLiteral("caf\\xE9-latin.md"));

  // Written back by its text, the file of those bytes changes, and no other.
  ASSERT_TRUE(room.write(QStringLiteral("meetings/caf\\xE9-latin.md"), "edited").ok);
  EXPECT_EQ(test::fileBytes(QFile::decodeName(folder) + QStringLiteral("/caf\\xE9-latin.md")),
            QByteArray("the note whose name is its look-alike"));
  EXPECT_EQ(room.read(QStringLiteral("meetings/caf\\xE9-latin.md")).bytes, QByteArray("edited"));
  EXPECT_EQ(namesIn(room, QStringLiteral("meetings"), RootedFolder::Listing::kindsOnly).size(), 3);
}

TEST(RootedFolderNames, AFolderNamedOutsideUtf8IsMadeAndWalkedByItsBytes) {
  const QString vault = test::makeTempFolder(QStringLiteral("vault"));
  const RootedFolder room(vault);
  ASSERT_TRUE(room.write(QStringLiteral("meetings/\\xFF/note.md"), "inside").ok);
  const QByteArray made = QFile::encodeName(vault) + "/meetings/\xff/note.md";
  EXPECT_EQ(::access(made.constData(), R_OK), 0) << "the escape was not made as the byte it stands for";
  EXPECT_EQ(namesIn(room, QStringLiteral("meetings"), RootedFolder::Listing::withStatus), QStringList{"\\xFF"});
}

}  // namespace
}  // namespace brevio
