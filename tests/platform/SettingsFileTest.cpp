#include "ReusedInodeNumbers.h"

#include "platform/core/FileSafety.h"
#include "platform/core/SettingsFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using Kind = SettingsFileRead::Kind;
using Outcome = SettingsFileReplace::Outcome;

const QByteArray kByHand = R"({"userAddedByHand": "kept", "vaultPath": "/notes"})";

QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rewrites the file through the same inode, as an editor that saves in place.
void writeInPlace(const QString& path, const QByteArray& bytes) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.constData(), bytes.size()), bytes.size());
  ::close(fd);
}

// Which file is at a path, as the file system the test runs against numbers it.
using Numbering = std::function<SettingsFileIdentity(const QString& path)>;

SettingsFileIdentity asThisFileSystemNumbersIt(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

// Renames a new copy holding `bytes` over `path`, as an editor saves, on
// the file number `wanted` if the file system gives that one out again
// within a few hundred new files (ext4 gives a freed inode out at once),
// else on another.
void renameInOn(const QString& path, const QByteArray& bytes, SettingsFileIdentity wanted,
                const Numbering& numberOf) {
  QStringList made;
  for (int n = 0; n < 500; ++n) {
    made.append(path + QStringLiteral(".copy%1").arg(n));
    const int fd = ::open(QFile::encodeName(made.last()).constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), bytes.size()), bytes.size());
    ::close(fd);
    if (numberOf(made.last()) == wanted) break;
  }
  const QString copy = made.takeLast();
  for (const QString& other : made) QFile::remove(other);
  ASSERT_EQ(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()), 0);
}

struct ReadCase {
  const char* name;
  // Puts something at `path` inside `folder`.
  std::function<void(const QString& folder, const QString& path)> place;
  Kind kind;
  bool writable;
};

TEST(SettingsFile, ReadsOnlyWhatCanBeASettingsFileAndSaysWhatMayBeWrittenOver) {
  const std::vector<ReadCase> cases = {
      {"missing", [](const QString&, const QString&) {}, Kind::missing, true},
      {"settings", [](const QString&, const QString& p) { ASSERT_TRUE(writeFileAtomically(p, kByHand).ok); },
       Kind::settings, true},
      {"empty", [](const QString&, const QString& p) { ASSERT_TRUE(writeFileAtomically(p, " \n").ok); }, Kind::empty,
       true},
      {"malformed", [](const QString&, const QString& p) { ASSERT_TRUE(writeFileAtomically(p, "{\"userAddedByHand\": 1,").ok); },
       Kind::malformed, true},
      {"a JSON array", [](const QString&, const QString& p) { ASSERT_TRUE(writeFileAtomically(p, "[1]").ok); },
       Kind::malformed, true},
      {"FIFO", [](const QString&, const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
       Kind::notRegular, false},
      {"folder", [](const QString&, const QString& p) { ASSERT_EQ(::mkdir(QFile::encodeName(p).constData(), 0700), 0); },
       Kind::notRegular, false},
      {"link to /dev/zero", [](const QString&, const QString& p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); },
       Kind::notSettings, false},
      {"300 MB sparse file",
       [](const QString&, const QString& p) {
         QFile file(p);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         ASSERT_TRUE(file.resize(300LL * 1024 * 1024));
       },
       Kind::tooLarge, false},
      {"link to a shell profile",
       [](const QString& f, const QString& p) {
         ASSERT_TRUE(writeFileAtomically(f + "/.bashrc", "export PATH=$HOME/bin:$PATH\n").ok);
         ASSERT_TRUE(QFile::link(f + "/.bashrc", p));
       },
       Kind::notSettings, false},
      {"dangling link", [](const QString& f, const QString& p) { ASSERT_TRUE(QFile::link(f + "/gone.json", p)); },
       Kind::notSettings, false},
      {"link to a settings copy",
       [](const QString& f, const QString& p) {
         ASSERT_TRUE(writeFileAtomically(f + "/dotfiles.json", kByHand).ok);
         ASSERT_TRUE(QFile::link(f + "/dotfiles.json", p));
       },
       Kind::settings, true},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = test::makeTempFolder(QStringLiteral("settings-read"));
    const QString path = folder + QStringLiteral("/defaults.json");
    c.place(folder, path);
    const SettingsFileRead read = readSettingsFile(path);
    EXPECT_EQ(read.kind, c.kind);
    EXPECT_EQ(whyNotWritable(read).isEmpty(), c.writable) << whyNotWritable(read).toStdString();
    EXPECT_LE(read.bytes.size(), kMaxSettingsFileBytes);
    if (c.kind == Kind::settings) {
      EXPECT_EQ(read.object.value("userAddedByHand").toString(), QStringLiteral("kept"));
    }
  }
}

TEST(SettingsFile, AReplaceWritesThroughALinkToASettingsCopyAndKeepsTheLink) {
  const QString folder = test::makeTempFolder(QStringLiteral("settings-link"));
  const QString copy = folder + QStringLiteral("/dotfiles.json");
  const QString path = folder + QStringLiteral("/defaults.json");
  ASSERT_TRUE(writeFileAtomically(copy, kByHand, false).ok);
  ASSERT_TRUE(QFile::link(copy, path));
  const SettingsFileReplace done = replaceSettingsFile(readSettingsFile(path), R"({"written": true})");
  ASSERT_EQ(done.outcome, Outcome::replaced) << done.error.toStdString();
  EXPECT_TRUE(isSymbolicLink(path));
  EXPECT_EQ(contentOf(copy), QByteArray(R"({"written": true})"));
  EXPECT_EQ(permissionBits(copy), 0600);
  // Nothing else is left in the copy's folder.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

struct RaceCase {
  const char* name;
  std::function<void(const QString& path)> edit;
  bool editTaken;  // whether the edit is one to take in (an emptied file holds nothing)
};

// Whatever another program does to the file between the app's read and its
// write, the edit is not lost. A new copy renamed over it stays in place: the
// swap that took it out is undone at once, before another writer could read
// the app's copy, which lacks it. An edit written into the file in place,
// before the swap or just after through a file opened before it, is found in
// the file the swap took out of place, to be merged.
TEST(SettingsFile, AnEditMadeAsTheFileIsReplacedStaysInPlaceOrIsFoundInTheFormerFile) {
  const QByteArray edited = R"({"userAddedByHand": "edit", "vaultPath": "/notes"})";  // same size as before
  const std::vector<RaceCase> cases = {
      {"written in place, same size", [&](const QString& p) { writeInPlace(p, edited); }, true},
      {"a new copy renamed over it", [&](const QString& p) { ASSERT_TRUE(writeFileAtomically(p, edited).ok); }, true},
      {"emptied in place", [&](const QString& p) { writeInPlace(p, {}); }, false},
  };
  for (const bool afterTheSwap : {false, true}) {
    for (const RaceCase& c : cases) {
      if (afterTheSwap && std::string(c.name) != "written in place, same size") continue;
      SCOPED_TRACE(std::string(c.name) + (afterTheSwap ? " through a file opened before the swap" : ""));
      const QString folder = test::makeTempFolder(QStringLiteral("settings-race"));
      const QString path = folder + QStringLiteral("/defaults.json");
      ASSERT_TRUE(writeFileAtomically(path, kByHand).ok);
      const SettingsFileRead read = readSettingsFile(path);
      // An editor's descriptor, opened before the swap, written after it.
      const int editor = ::open(QFile::encodeName(path).constData(), O_WRONLY);
      ASSERT_GE(editor, 0);
      FormerSettingsFile former;
      if (!afterTheSwap) c.edit(path);
      if (!afterTheSwap && std::string(c.name) == "a new copy renamed over it") {
        const QByteArray left = contentOf(path);
        const SettingsFileReplace result = replaceSettingsFile(read, R"({"app": 1})", &former);
        ASSERT_EQ(result.outcome, Outcome::moved);
        EXPECT_EQ(contentOf(path), left) << "the edit is back in place";
        // Our copy stood in its place for a moment: the edit is handed back
        // too, for a writer that read ours then and puts a file without it in place.
        ASSERT_TRUE(result.renamedIn);
        EXPECT_EQ(result.renamedIn->before.value("userAddedByHand").toString(), QStringLiteral("kept"));
        EXPECT_EQ(result.renamedIn->after.value("userAddedByHand").toString(), QStringLiteral("edit"));
        EXPECT_EQ(result.renamedInFile, readSettingsFile(path).identity()) << "the copy in place";
        EXPECT_FALSE(former.takeLateEdit()) << "the app's copy, out of place again, holds no edit";
        ::close(editor);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
        continue;
      }
      ASSERT_EQ(replaceSettingsFile(read, R"({"app": 1})", &former).outcome, Outcome::replaced);
      EXPECT_EQ(contentOf(path), QByteArray(R"({"app": 1})"));
      if (afterTheSwap) {
        EXPECT_FALSE(former.takeLateEdit()) << "nothing written yet";
        ASSERT_EQ(::ftruncate(editor, 0), 0);
        ASSERT_EQ(::pwrite(editor, edited.constData(), edited.size(), 0), edited.size());
      }
      ::close(editor);
      const std::optional<LateSettingsEdit> late = former.takeLateEdit();
      ASSERT_EQ(late.has_value(), c.editTaken);
      if (late) {
        EXPECT_EQ(late->before.value("userAddedByHand").toString(), QStringLiteral("kept"));
        EXPECT_EQ(late->after.value("userAddedByHand").toString(), QStringLiteral("edit"));
      }
      EXPECT_FALSE(former.takeLateEdit()) << "taken once";
      // Only the settings file is left in the folder.
      EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
    }
  }

  // A file that appeared where none was read is not written over.
  const QString path = test::makeTempFolder(QStringLiteral("settings-race")) + QStringLiteral("/defaults.json");
  const SettingsFileRead none = readSettingsFile(path);
  ASSERT_TRUE(writeFileAtomically(path, edited).ok);
  EXPECT_EQ(replaceSettingsFile(none, R"({"app": 1})").outcome, Outcome::moved);
  EXPECT_EQ(contentOf(path), edited);
}

// A copy renamed in since the read, which the swap gives way to; in that
// moment another copy lands in place of the app's. That newest copy goes back
// in place, and is handed back as an edit of the first one, which stood in
// front of it while it was swapped back: a writer that read the file then
// builds on a copy that lacks that edit.
TEST(SettingsFile, ACopyThatTookTheAppsPlaceInThatMomentGoesBackInAndIsHandedBack) {
  const QString folder = test::makeTempFolder(QStringLiteral("settings-put-back"));
  const QString path = folder + QStringLiteral("/defaults.json");
  ASSERT_TRUE(writeFileAtomically(path, R"({"gone": 1})").ok);
  const SettingsFileRead read = readSettingsFile(path);
  ASSERT_TRUE(writeFileAtomically(path, R"({"gone": 1, "first": 1})").ok);
  QByteArray readInThatMoment;
  setSettingsReplaceHookForTesting([&](SettingsReplaceMoment moment) {
    if (moment == SettingsReplaceMoment::afterSwap) {
      EXPECT_TRUE(writeFileAtomically(path, R"({"first": 1, "mine": 2})").ok);
    }
    if (moment == SettingsReplaceMoment::beforeSwapBack) readInThatMoment = contentOf(path);
  });
  FormerSettingsFile former;
  const SettingsFileReplace result = replaceSettingsFile(read, R"({"app": 1})", &former);
  setSettingsReplaceHookForTesting({});
  ASSERT_EQ(result.outcome, Outcome::replaced);
  EXPECT_EQ(contentOf(path), QByteArray(R"({"first": 1, "mine": 2})")) << "the newest copy is in place";
  EXPECT_EQ(readInThatMoment, QByteArray(R"({"gone": 1, "first": 1})")) << "the first copy stood in front of it";
  ASSERT_TRUE(result.putBack);
  EXPECT_EQ(result.putBack->before, (QJsonObject{{"gone", 1}, {"first", 1}}));
  EXPECT_EQ(result.putBack->after, (QJsonObject{{"first", 1}, {"mine", 2}}));
  EXPECT_EQ(result.putBack->file, readSettingsFile(path).identity()) << "the copy in place";
  // The first copy, out of place, is an edit of the file read.
  const std::optional<LateSettingsEdit> late = former.takeLateEdit();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->before, (QJsonObject{{"gone", 1}}));
  EXPECT_EQ(late->after, (QJsonObject{{"gone", 1}, {"first", 1}}));
  EXPECT_FALSE(result.renamedIn);
}

// Whether a file at `path`, removed, leaves its number to the next new file.
bool givesAFreedNumberOutAgain(const QString& path, const Numbering& numberOf) {
  if (!writeFileAtomically(path, "{}").ok) return false;
  const SettingsFileIdentity freed = numberOf(path);
  if (!QFile::remove(path)) return false;
  renameInOn(path, "{}", freed, numberOf);
  const bool again = numberOf(path) == freed;
  QFile::remove(path);
  return again;
}

// The file read was replaced by another copy, and the next copy renamed in
// got its number, as a file system may give a freed inode out at once: that
// copy is still another writer's, and the swap gives way to it.
void renamedInOnTheNumberOfTheFileReadIsGivenWay(const QString& path, const Numbering& numberOf) {
  ASSERT_TRUE(writeFileAtomically(path, kByHand).ok);
  const SettingsFileRead read = readSettingsFile(path);
  ASSERT_EQ(read.identity(), numberOf(path));
  ASSERT_TRUE(writeFileAtomically(path, kByHand).ok);
  const QByteArray edited = R"({"userAddedByHand": "edit", "vaultPath": "/notes"})";
  renameInOn(path, edited, read.identity(), numberOf);
  FormerSettingsFile former;
  const SettingsFileReplace result = replaceSettingsFile(read, R"({"app": 1})", &former);
  ASSERT_EQ(result.outcome, Outcome::moved);
  EXPECT_EQ(contentOf(path), edited);
  ASSERT_TRUE(result.renamedIn);
  EXPECT_EQ(result.renamedIn->after.value("userAddedByHand").toString(), QStringLiteral("edit"));
  EXPECT_EQ(result.renamedInFile, readSettingsFile(path).identity()) << "the copy in place";
}

// Run where files are numbered as a file system that gives a freed inode out
// at once numbers them, on every file system (tmpfs never gives one out
// again), and also on this file system's own numbers where it does.
TEST(SettingsFile, ACopyRenamedInOnTheInodeOfTheFileReadIsGivenWay) {
  {
    SCOPED_TRACE("numbered as a file system that reuses a freed inode at once");
    const QString folder = test::makeTempFolder(QStringLiteral("settings-inode"));
    test::ReusedInodeNumbers numbers(folder);
    const Numbering numberOf = [&](const QString& path) { return numbers.of(path); };
    const QString path = folder + QStringLiteral("/defaults.json");
    ASSERT_TRUE(givesAFreedNumberOutAgain(path, numberOf));
    renamedInOnTheNumberOfTheFileReadIsGivenWay(path, numberOf);
  }
  const QString path = test::makeTempFolder(QStringLiteral("settings-inode")) + QStringLiteral("/defaults.json");
  if (givesAFreedNumberOutAgain(path, asThisFileSystemNumbersIt)) {
    SCOPED_TRACE("numbered by this file system");
    renamedInOnTheNumberOfTheFileReadIsGivenWay(path, asThisFileSystemNumbersIt);
  }
}

}  // namespace
}  // namespace brevio
