// The kept copies' way back never replaces what it did not read: a note
// saved between the write-back's read and its rename stays, and the kept
// copy goes beside it.

#include "platform/core/RootedFolder.h"
#include "support/TestSupport.h"
#include "vault/KeptFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace brevio {
namespace {

std::string readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

bool writeWhole(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The user's editor saving the note, as editors do: in place, or a new file
// renamed over it.
enum class Save { inPlace, renamedOver };

void save(Save how, const QString& path, const QByteArray& bytes) {
  if (how == Save::inPlace) {
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(file);
  } else {
    ASSERT_TRUE(writeWhole(path + ".new", bytes));
    ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
  }
}

TEST(KeptFiles, ANoteSavedBetweenTheWriteBacksReadAndItsRenameStaysAndTheKeptCopyGoesBeside) {
  for (const Save how : {Save::inPlace, Save::renamedOver}) {
    const QString root = test::makeTempFolder(QStringLiteral("vault"));
    ASSERT_TRUE(QDir().mkpath(root + "/.git") && QDir().mkpath(root + "/meetings"));
    const QString note = root + "/meetings/a.md";
    const RootedFolder vault(root);
    const KeptFiles kept(vault, QStringLiteral(".git/kept"));
    ASSERT_TRUE(writeWhole(note, "the app's edit\n"));
    ASSERT_TRUE(kept.keep({QStringLiteral("meetings/a.md")}));
    // git undoes the edit; its bytes are its own, so the write-back may go
    // over them, until the user saves just then.
    ASSERT_TRUE(writeWhole(note, "git's version\n"));
    QStringList seen;
    const KeptFiles::WriteBack back = kept.writeBack([&](const QString& path, const QByteArray& bytes) {
      seen << path;
      save(how, note, "the user's save\n");
      return bytes == "git's version\n";
    });
    const std::string said = how == Save::inPlace ? "saved in place" : "saved by a rename";
    ASSERT_EQ(seen, QStringList{"meetings/a.md"}) << said;
    EXPECT_EQ(readAll(note), "the user's save\n") << said;
    const QStringList besides = QDir(root + "/meetings").entryList({"a (kept copy *).md"}, QDir::Files);
    ASSERT_EQ(besides.size(), 1) << said << ": " << QDir(root + "/meetings").entryList().join(u' ').toStdString();
    EXPECT_EQ(readAll(root + "/meetings/" + besides.first()), "the app's edit\n") << said;
    EXPECT_EQ(back.written, QStringList{"meetings/" + besides.first()}) << said;
    EXPECT_TRUE(back.whole) << said;
    // Nothing of the write is left behind.
    EXPECT_EQ(QDir(root + "/meetings").entryList(QDir::Files | QDir::Hidden).size(), 2) << said;
    EXPECT_FALSE(kept.present()) << said;
  }
}

}  // namespace
}  // namespace brevio
