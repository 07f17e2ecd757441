// The settings file as other programs leave it: hand edits that do not
// parse, things that are no settings file in its place, and editors saving
// in the same moment as the app.

#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"
#include "platform/core/SettingsFile.h"
#include "platform/core/UserDefaults.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <functional>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace brevio {
namespace {

const QString kByHand = QStringLiteral("userAddedByHand");

QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(UserDefaultsOutsideEdit, AMalformedEditIsKeptAsideAndSaidAsSoonAsItIsRead) {
  const QString folder = test::makeTempFolder(QStringLiteral("defaults"));
  const QString path = folder + QStringLiteral("/defaults.json");
  UserDefaults defaults(path);
  defaults.set(QStringLiteral("vaultPath"), QStringLiteral("/home/me/notes"));
  // The user's edit, one comma short.
  const QByteArray edit = "{\n  \"vaultPath\": \"/home/me/notes\"\n  \"userAddedByHand\": \"mine\"\n}\n";
  ASSERT_TRUE(writeFileAtomically(path, edit).ok);

  QSignalSpy keptAside(&defaults, &UserDefaults::unreadableEditKeptAside);
  LogCapture log;
  defaults.takeOutsideEdits();
  ASSERT_EQ(keptAside.count(), 1) << "said when the edit is read, not at the app's next write";
  const QString kept = keptAside.first().first().toString();
  EXPECT_TRUE(kept.startsWith(path + QStringLiteral(".unreadable-"))) << kept.toStdString();
  EXPECT_EQ(contentOf(kept), edit);
  EXPECT_TRUE(log.contains(QStringLiteral("settings file could not be read after it was edited; it was kept as ") + kept))
      << log.lines().join(u'\n').toStdString();
  // The file holds what the app knew.
  const QJsonObject written = QJsonDocument::fromJson(contentOf(path)).object();
  EXPECT_EQ(written.value("vaultPath").toString(), QStringLiteral("/home/me/notes"));
  EXPECT_FALSE(written.contains(kByHand));
  EXPECT_EQ(permissionBits(path), 0600);
  defaults.set(QStringLiteral("appearance"), QStringLiteral("dark"));
  EXPECT_EQ(keptAside.count(), 1) << "said once";

  // The watcher reads it the same way while the app runs.
  ASSERT_TRUE(writeFileAtomically(path, edit).ok);
  ASSERT_TRUE(test::pumpUntil([&] { return keptAside.count() == 2; }, 10000));
  EXPECT_EQ(contentOf(keptAside.last().first().toString()), edit);
}

struct HostileCase {
  const char* name;
  // Puts something in place of `path` (inside `folder`).
  std::function<void(const QString& folder, const QString& path)> place;
  // Whether the write goes through (to what a link leads to).
  bool written;
};

const QByteArray kShellProfile = "export PATH=$HOME/bin:$PATH\nalias ll='ls -l'\n";

std::vector<HostileCase> hostileCases() {
  return {
      {"FIFO", [](const QString&, const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
       false},
      {"link to /dev/zero", [](const QString&, const QString& p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); }, false},
      {"300 MB sparse file",
       [](const QString&, const QString& p) {
         QFile file(p);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         ASSERT_TRUE(file.write(R"({"userAddedByHand": "head"})") > 0);
         ASSERT_TRUE(file.resize(300LL * 1024 * 1024));
       },
       false},
      {"link to a shell profile",
       [](const QString& f, const QString& p) {
         ASSERT_TRUE(writeFileAtomically(f + "/.bashrc", kShellProfile, false).ok);
         ASSERT_TRUE(QFile::link(f + "/.bashrc", p));
       },
       false},
      {"folder", [](const QString&, const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }, false},
      {"link to a settings copy",
       [](const QString& f, const QString& p) {
         ASSERT_TRUE(writeFileAtomically(f + "/dotfiles.json", R"({"userAddedByHand": "from the copy"})").ok);
         ASSERT_TRUE(QFile::link(f + "/dotfiles.json", p));
       },
       true},
  };
}

// What a case left at `path`, to see that a refused write changed none of it.
QString fingerprint(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("gone");
  QString print = QStringLiteral("%1 %2 %3").arg(st.st_mode).arg(st.st_ino).arg(st.st_size);
  if (S_ISLNK(st.st_mode)) {
    const QString target = QFileInfo(path).symLinkTarget();
    print += u' ' + target;
    if (QFileInfo(target).isFile()) print += u' ' + QString::fromLatin1(contentOf(target).toBase64());
  } else if (S_ISREG(st.st_mode)) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) print += u' ' + QString::fromLatin1(file.read(64).toBase64());
  }
  return print;
}

// Whether placed before the launch or while the app runs (its watcher
// looking), the thing is neither opened to block nor read whole, and only a
// link to a settings copy is written through.
TEST(UserDefaultsOutsideEdit, WhatCannotBeASettingsFileIsNeverWrittenOverAndTheValueIsKept) {
  for (const bool whileRunning : {false, true}) {
    for (const HostileCase& c : hostileCases()) {
      SCOPED_TRACE(std::string(c.name) + (whileRunning ? " while running" : " at launch"));
      const QString folder = test::makeTempFolder(QStringLiteral("defaults"));
      const QString path = folder + QStringLiteral("/defaults.json");
      std::unique_ptr<UserDefaults> defaults;
      if (whileRunning) {
        defaults = std::make_unique<UserDefaults>(path);
        defaults->set(QStringLiteral("vaultPath"), QStringLiteral("/notes"));
        ASSERT_TRUE(QFile::remove(path));
      }
      c.place(folder, path);
      if (!whileRunning) defaults = std::make_unique<UserDefaults>(path);
      // The watcher has seen it (on the interface thread, this one).
      QTest::qWait(300);
      defaults->takeOutsideEdits();
      const QString before = fingerprint(path);

      QSignalSpy refused(defaults.get(), &UserDefaults::savingRefused);
      LogCapture log;
      defaults->set(QStringLiteral("appearance"), QStringLiteral("dark"));
      defaults->set(QStringLiteral("appearance"), QStringLiteral("light"));
      EXPECT_EQ(defaults->string(QStringLiteral("appearance")), QStringLiteral("light"));
      if (c.written) {
        EXPECT_TRUE(isSymbolicLink(path));
        const QJsonObject copy = QJsonDocument::fromJson(contentOf(path)).object();
        EXPECT_EQ(copy.value(kByHand).toString(), QStringLiteral("from the copy"));
        EXPECT_EQ(copy.value("appearance").toString(), QStringLiteral("light"));
        EXPECT_EQ(defaults->string(kByHand), QStringLiteral("from the copy"));
        EXPECT_EQ(refused.count(), 0);
        continue;
      }
      EXPECT_EQ(fingerprint(path), before);
      EXPECT_FALSE(defaults->hasStoredValue(kByHand));
      EXPECT_TRUE(log.contains(QStringLiteral("settings could not be saved, changes last only until Tavlin quits:")))
          << log.lines().join(u'\n').toStdString();
      ASSERT_EQ(refused.count(), 1) << "said once, however often it is refused";
      EXPECT_FALSE(refused.first().first().toString().isEmpty());
    }
  }
}

// An editor (a thread of its own, as fast as it can) editing the file while
// the app keeps writing its own keys: each edit must still be in the file
// once both have written, and in the app's memory at the end. An edit
// changes one value, or adds one key and removes another the file held
// from the start.
enum class EditorWrites { inPlace, byRename };
enum class EditorChanges { aValue, aKeyForAnother };

struct RaceCount {
  int edits = 0;
  int lost = 0;
  int appWrites = 0;
  int appWritesWhileEditing = 0;
};

bool writeInPlace(const QString& path, const QByteArray& bytes) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const bool whole = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
  ::close(fd);
  return whole;
}

std::optional<QJsonObject> wholeObject(const QString& path) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(contentOf(path), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

ino_t inodeAt(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QString addedKey(int edit) { return QStringLiteral("added%1").arg(edit, 4, 10, QLatin1Char('0')); }
QString removedKey(int edit) { return QStringLiteral("removed%1").arg(edit, 4, 10, QLatin1Char('0')); }

void applyEdit(QJsonObject& object, EditorChanges what, int edit) {
  if (what == EditorChanges::aValue) {
    object.insert(kByHand, edit);
    return;
  }
  object.insert(addedKey(edit), edit);
  object.remove(removedKey(edit));
}

bool showsEdit(const QJsonObject& object, EditorChanges what, int edit) {
  if (what == EditorChanges::aValue) return object.value(kByHand).toInt() == edit;
  return object.value(addedKey(edit)).toInt() == edit && !object.contains(removedKey(edit));
}

// Once an edit is written, the file settles at it by the app's next write
// but one, however long those take on a busy machine: the write under way
// may have taken the edit out of place, and the next one takes it in from
// the file it put aside. A few more are allowed; if the file still does
// not show the edit after them, the edit was lost.
bool settlesAt(const QString& path, EditorChanges what, int edit, const std::atomic<int>& appWrites) {
  constexpr int kAppWritesToSettle = 4;
  const int written = appWrites;
  for (;;) {
    const int since = appWrites - written;
    if (const auto object = wholeObject(path); object && showsEdit(*object, what, edit)) return true;
    if (since >= kAppWritesToSettle) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The keys whose edit the file or the app's memory no longer shows.
QStringList undoneEdits(const QJsonObject& file, const UserDefaults& defaults, EditorChanges what, int edits) {
  QStringList undone;
  if (what == EditorChanges::aValue) {
    if (file.value(kByHand).toInt() != edits) undone << QStringLiteral("file: ") + kByHand;
    if (defaults.integer(kByHand) != edits) undone << QStringLiteral("memory: ") + kByHand;
    return undone;
  }
  for (int edit = 1; edit <= edits; ++edit) {
    if (file.value(addedKey(edit)).toInt() != edit) undone << QStringLiteral("file lacks ") + addedKey(edit);
    if (file.contains(removedKey(edit))) undone << QStringLiteral("file holds ") + removedKey(edit);
    if (defaults.integer(addedKey(edit)) != edit) undone << QStringLiteral("memory lacks ") + addedKey(edit);
    if (defaults.hasStoredValue(removedKey(edit))) undone << QStringLiteral("memory holds ") + removedKey(edit);
  }
  return undone;
}

// The editor does not run ahead of the app by more than `edits /
// fewestAppWrites` edits, so that the app writes at least that many times
// while the editor edits, however the machine shares its time between them.
RaceCount raceAnEditor(EditorWrites how, EditorChanges what, int edits, int fewestAppWrites) {
  const QString path = test::makeTempFolder(QStringLiteral("defaults-race")) + QStringLiteral("/defaults.json");
  QJsonObject seed{{QStringLiteral("app"), 0}};
  if (what == EditorChanges::aKeyForAnother)
    for (int edit = 1; edit <= edits; ++edit) seed.insert(removedKey(edit), edit);
  EXPECT_TRUE(writeFileAtomically(path, QJsonDocument(seed).toJson()).ok);
  UserDefaults defaults(path);
  RaceCount count;
  count.edits = edits;
  std::atomic<bool> done{false};
  std::atomic<int> appWrites{0};
  std::thread editor([&] {
    for (int edit = 1; edit <= edits; ++edit) {
      while (appWrites < fewestAppWrites * edit / edits) std::this_thread::yield();
      std::optional<QJsonObject> object;
      while (!(object = wholeObject(path))) std::this_thread::yield();
      applyEdit(*object, what, edit);
      const QByteArray bytes = QJsonDocument(*object).toJson();
      if (how == EditorWrites::inPlace)
        writeInPlace(path, bytes);
      else
        writeFileAtomically(path, bytes);
      if (!settlesAt(path, what, edit, appWrites)) ++count.lost;
    }
    count.appWritesWhileEditing = appWrites;
    done = true;
  });
  // Only a set that put a new copy of the file in place counts as a write:
  // one whose write waits its turn (the app's own writer thread holds the
  // lock, or an editor is half-way through its write) writes nothing yet,
  // and a busy machine makes many of those in a row.
  for (int set = 1; !done; ++set) {
    const ino_t before = inodeAt(path);
    defaults.set(QStringLiteral("app"), set);
    if (inodeAt(path) != before) ++appWrites;
  }
  editor.join();
  count.appWrites = appWrites;
  defaults.takeOutsideEdits();
  defaults.set(QStringLiteral("app"), -1);
  // A save that caught the file half-written waits on the writer's thread.
  EXPECT_TRUE(defaults.waitForWrites(120000));
  const auto last = wholeObject(path);
  EXPECT_TRUE(last);
  if (last) {
    const QStringList undone = undoneEdits(*last, defaults, what, edits);
    EXPECT_TRUE(undone.isEmpty()) << undone.size() << " undone: " << undone.mid(0, 40).join(u' ').toStdString();
    EXPECT_EQ(last->value("app").toInt(), -1);
  }
  return count;
}

TEST(UserDefaultsOutsideEdit, NoEditIsLostToAnAppWriteInTheSameMoment) {
  for (const EditorChanges what : {EditorChanges::aValue, EditorChanges::aKeyForAnother}) {
    for (const EditorWrites how : {EditorWrites::inPlace, EditorWrites::byRename}) {
      const std::string name = std::string(how == EditorWrites::inPlace ? "in place" : "by rename") +
                               (what == EditorChanges::aValue ? ", a value" : ", a key added and another removed");
      SCOPED_TRACE(name);
      // Fewer edits where each adds to what the file holds: every write of
      // the app's grows with them.
      const int edits = what == EditorChanges::aValue ? 1500 : 800;
      const int fewestAppWrites = what == EditorChanges::aValue ? edits / 100 + 1 : 4;
      const RaceCount count = raceAnEditor(how, what, edits, fewestAppWrites);
      std::cout << "edits written " << name << ": " << count.lost << " of " << count.edits << " lost, against "
                << count.appWrites << " app writes\n";
      EXPECT_EQ(count.lost, 0);
      EXPECT_GE(count.appWritesWhileEditing, fewestAppWrites) << "the app hardly wrote: no race was run";
    }
  }
}

// The race rebuilt step by step: a copy renamed in between the app's read
// and its swap, which the app gives way to, then edited in place where it
// stands again. Whoever edited it had seen the key it added: when the user
// then removes that key, it stays removed.
TEST(UserDefaultsOutsideEdit, AKeyFromACopyTheAppGaveWayToStaysRemovedOnceTheUserRemovesIt) {
  const QString path = test::makeTempFolder(QStringLiteral("defaults-gave-way")) + QStringLiteral("/defaults.json");
  ASSERT_TRUE(writeFileAtomically(path, R"({"app": 0})").ok);
  UserDefaults defaults(path);
  int swaps = 0;
  int undone = 0;
  setSettingsReplaceHookForTesting([&](SettingsReplaceMoment moment) {
    if (moment == SettingsReplaceMoment::beforeSwap && swaps++ == 0) {
      EXPECT_TRUE(writeFileAtomically(path, R"({"app": 0, "mine": "a"})").ok);
    }
    if (moment == SettingsReplaceMoment::afterUndo && undone++ == 0) {
      EXPECT_TRUE(writeInPlace(path, R"({"app": 0, "mine": "a", "other": "b"})"));
    }
  });
  defaults.set(QStringLiteral("app"), 1);
  setSettingsReplaceHookForTesting({});
  ASSERT_EQ(undone, 1) << "the app did not give way to the copy renamed in";
  const auto merged = wholeObject(path);
  ASSERT_TRUE(merged);
  EXPECT_EQ(QJsonDocument(*merged).toJson(QJsonDocument::Compact), R"({"app":1,"mine":"a","other":"b"})");

  // The user removes the key by a new copy of that file, as an editor saves.
  ASSERT_TRUE(writeFileAtomically(path, R"({"app": 1, "other": "b"})").ok);
  defaults.takeOutsideEdits();
  EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("mine")));
  defaults.set(QStringLiteral("app"), 2);
  const auto last = wholeObject(path);
  ASSERT_TRUE(last);
  EXPECT_EQ(QJsonDocument(*last).toJson(QJsonDocument::Compact), R"({"app":2,"other":"b"})");
}

// The race rebuilt step by step: a copy renamed in between the app's read
// and its swap, which the app gives way to; in that moment the user's next
// copy (a key added, another removed) lands in place of the app's, and goes
// back in place once the first is out again. An editor that reads the file
// just then gets the first copy, and renames in one built on it later: it
// lacks the edit the file had shown, which must not be undone by it.
TEST(UserDefaultsOutsideEdit, ACopyBuiltOnTheFileThatStoodInForAMomentUndoesNoEdit) {
  const QString path = test::makeTempFolder(QStringLiteral("defaults-stood-in")) + QStringLiteral("/defaults.json");
  ASSERT_TRUE(writeFileAtomically(path, R"({"app": 0, "gone": 1})").ok);
  UserDefaults defaults(path);
  std::optional<QJsonObject> readInThatMoment;
  int swaps = 0;
  int swappedBack = 0;
  setSettingsReplaceHookForTesting([&](SettingsReplaceMoment moment) {
    if (moment == SettingsReplaceMoment::beforeSwap && swaps++ == 0) {
      EXPECT_TRUE(writeFileAtomically(path, R"({"app": 0, "gone": 1, "first": 1})").ok);
    }
    if (moment == SettingsReplaceMoment::afterSwap && swaps == 1) {
      EXPECT_TRUE(writeFileAtomically(path, R"({"app": 0, "first": 1, "mine": 2})").ok);
    }
    if (moment == SettingsReplaceMoment::beforeSwapBack && swappedBack++ == 0) readInThatMoment = wholeObject(path);
  });
  defaults.set(QStringLiteral("app"), 1);
  setSettingsReplaceHookForTesting({});
  ASSERT_EQ(swappedBack, 1) << "the user's copy did not take the place of the app's in that moment";
  ASSERT_TRUE(readInThatMoment);
  ASSERT_EQ(QJsonDocument(*readInThatMoment).toJson(QJsonDocument::Compact), R"({"app":0,"first":1,"gone":1})")
      << "the file read in that moment is not the first copy";
  const auto merged = wholeObject(path);
  ASSERT_TRUE(merged);
  EXPECT_EQ(QJsonDocument(*merged).toJson(QJsonDocument::Compact), R"({"app":1,"first":1,"mine":2})");

  // The editor's next copy, built on what it read in that moment.
  QJsonObject next = *readInThatMoment;
  next.insert(QStringLiteral("later"), 3);
  ASSERT_TRUE(writeFileAtomically(path, QJsonDocument(next).toJson()).ok);
  defaults.takeOutsideEdits();
  EXPECT_EQ(defaults.integer(QStringLiteral("mine")), 2);
  EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("gone")));
  EXPECT_EQ(defaults.integer(QStringLiteral("later")), 3);
  defaults.set(QStringLiteral("app"), 2);
  const auto last = wholeObject(path);
  ASSERT_TRUE(last);
  EXPECT_EQ(QJsonDocument(*last).toJson(QJsonDocument::Compact), R"({"app":2,"first":1,"later":3,"mine":2})");
}

// The app reads the file to take in outside edits, and before it merges
// what it read, a write of its own (another thread's, or one that waited
// for the lock) merges a user's edit written in place meanwhile and puts a
// new copy in. What was read is then the copy that write replaced: taken
// as an edit, it would undo both the user's edit and the app's change.
TEST(UserDefaultsOutsideEdit, AReadOvertakenByAnAppWriteUndoesNeitherSide) {
  const QString path = test::makeTempFolder(QStringLiteral("defaults-overtaken")) + QStringLiteral("/defaults.json");
  ASSERT_TRUE(writeFileAtomically(path, R"({"app": 0, "mine": 1})").ok);
  UserDefaults defaults(path);
  int reads = 0;
  UserDefaults::setOutsideEditReadHookForTesting([&] {
    if (reads++ > 0) return;
    EXPECT_TRUE(writeInPlace(path, R"({"app": 0, "mine": 2})"));
    defaults.set(QStringLiteral("app"), 1);
  });
  defaults.takeOutsideEdits();
  UserDefaults::setOutsideEditReadHookForTesting({});
  ASSERT_GE(reads, 1) << "the app's write did not come between the read and the merge";
  EXPECT_EQ(defaults.integer(QStringLiteral("app")), 1);
  EXPECT_EQ(defaults.integer(QStringLiteral("mine")), 2);
  // What memory holds is what the app's next write puts in the file.
  defaults.set(QStringLiteral("theme"), QStringLiteral("dark"));
  const auto file = wholeObject(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(QJsonDocument(*file).toJson(QJsonDocument::Compact), R"({"app":1,"mine":2,"theme":"dark"})");
}

// An editor that held the file open since before an app write saves into
// it, out of place by then, and another edit lands in the file in place;
// the app looks at both only afterwards: it takes the edit in the file in
// place first, and finds the other in the file it put aside after. Of the
// two edits of one key, the one written last stands, whichever is found
// first.
TEST(UserDefaultsOutsideEdit, OfTwoEditsOfAKeyTheOneWrittenLastStandsWhereverItWasFound) {
  struct Case {
    const char* name;
    bool putAsideWrittenLast;
    int mine;
  };
  const Case cases[] = {
      {"the file in place written last", false, 3},
      {"the file put aside written last", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = test::makeTempFolder(QStringLiteral("defaults-two-edits")) + QStringLiteral("/defaults.json");
    ASSERT_TRUE(writeFileAtomically(path, R"({"app": 0, "mine": 1})").ok);
    UserDefaults defaults(path);
    // Opened before the app's write, which puts this file out of place.
    const int editor = ::open(QFile::encodeName(path).constData(), O_WRONLY);
    ASSERT_GE(editor, 0);
    defaults.set(QStringLiteral("app"), 1);
    const auto writeAside = [&] {
      const QByteArray edit = R"({"app": 0, "mine": 2})";
      ASSERT_EQ(::ftruncate(editor, 0), 0);
      ASSERT_EQ(::pwrite(editor, edit.constData(), edit.size(), 0), edit.size());
    };
    if (!c.putAsideWrittenLast) writeAside();
    ASSERT_TRUE(writeInPlace(path, R"({"app": 1, "mine": 3})"));
    if (c.putAsideWrittenLast) {
      writeAside();
      // Written later, as a clock with coarse ticks may not show.
      struct stat inPlace {};
      ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &inPlace), 0);
      const timespec times[2] = {{0, UTIME_OMIT}, {inPlace.st_mtim.tv_sec + 1, inPlace.st_mtim.tv_nsec}};
      ASSERT_EQ(::futimens(editor, times), 0);
    }
    ::close(editor);
    defaults.takeOutsideEdits();
    EXPECT_EQ(defaults.integer(QStringLiteral("mine")), c.mine);
    defaults.set(QStringLiteral("app"), 2);
    const auto file = wholeObject(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->value("mine").toInt(), c.mine);
  }
}

// An editor writing in place has emptied the file and not yet written it
// when the app saves: the app finds it empty and puts its own copy in. The
// edit then lands in the file the app took out of place; what it removed
// from the last whole file stays removed, as what it added is kept.
TEST(UserDefaultsOutsideEdit, AnEditWrittenInPlaceAfterTheAppFoundTheFileEmptyKeepsItsRemovals) {
  const QString path = test::makeTempFolder(QStringLiteral("defaults-half-written")) + QStringLiteral("/defaults.json");
  ASSERT_TRUE(writeFileAtomically(path, R"({"app": 0, "gone": 1})").ok);
  UserDefaults defaults(path);
  const int editor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC);
  ASSERT_GE(editor, 0);
  defaults.set(QStringLiteral("app"), 1);
  const QByteArray edit = R"({"app": 0, "mine": 2})";
  ASSERT_EQ(::write(editor, edit.constData(), edit.size()), edit.size());
  ::close(editor);
  defaults.takeOutsideEdits();
  // The save that found the file empty waits on the writer's thread, never
  // on the caller's.
  ASSERT_TRUE(defaults.waitForWrites(120000));
  const auto merged = wholeObject(path);
  ASSERT_TRUE(merged);
  EXPECT_EQ(QJsonDocument(*merged).toJson(QJsonDocument::Compact), R"({"app":1,"mine":2})");
  EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("gone")));
  EXPECT_EQ(defaults.integer(QStringLiteral("mine")), 2);
}

// An editor that writes in place read the file before the user's last edit
// came (a new copy renamed in, which the app took in) and opens the path
// after it; its write lands once the app has put that copy aside. The key
// the user's edit added, which the editor never saw, stays; what the
// editor added is taken in.
TEST(UserDefaultsOutsideEdit, AnEditWrittenInPlaceOnAnOlderReadKeepsAKeyItNeverSaw) {
  const QString path = test::makeTempFolder(QStringLiteral("defaults-older-read")) + QStringLiteral("/defaults.json");
  ASSERT_TRUE(writeFileAtomically(path, R"({"app": 1})").ok);
  UserDefaults defaults(path);
  const QByteArray editorsEdit = R"({"app": 1, "other": 2})";  // on {"app": 1}
  ASSERT_TRUE(writeFileAtomically(path, R"({"app": 1, "mine": 1})").ok);
  defaults.takeOutsideEdits();
  ASSERT_EQ(defaults.integer(QStringLiteral("mine")), 1);
  const int editor = ::open(QFile::encodeName(path).constData(), O_WRONLY);
  ASSERT_GE(editor, 0);
  defaults.set(QStringLiteral("app"), 2);
  ASSERT_EQ(::ftruncate(editor, 0), 0);
  ASSERT_EQ(::pwrite(editor, editorsEdit.constData(), editorsEdit.size(), 0), editorsEdit.size());
  ::close(editor);
  defaults.takeOutsideEdits();
  const auto merged = wholeObject(path);
  ASSERT_TRUE(merged);
  EXPECT_EQ(QJsonDocument(*merged).toJson(QJsonDocument::Compact), R"({"app":2,"mine":1,"other":2})");
  EXPECT_EQ(defaults.integer(QStringLiteral("mine")), 1);
  EXPECT_EQ(defaults.integer(QStringLiteral("other")), 2);
}

// An editor writing in place opens the file and is held up before it
// writes, while the app saves again and again: every save puts the file
// that was in place aside. However many saves come before the editor's
// write, the edit it then writes into the file it holds open is taken in.
TEST(UserDefaultsOutsideEdit, AnEditWrittenInPlaceLongAfterTheEditorOpenedTheFileIsTakenIn) {
  const QString path = test::makeTempFolder(QStringLiteral("defaults-held-open")) + QStringLiteral("/defaults.json");
  ASSERT_TRUE(writeFileAtomically(path, R"({"app": 0})").ok);
  UserDefaults defaults(path);
  const int editor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC);
  ASSERT_GE(editor, 0);
  constexpr int kSaves = 100;
  for (int save = 1; save <= kSaves; ++save) defaults.set(QStringLiteral("app"), save);
  const QByteArray edit = R"({"app": 0, "mine": 2})";
  ASSERT_EQ(::write(editor, edit.constData(), edit.size()), edit.size());
  ::close(editor);
  defaults.set(QStringLiteral("app"), kSaves + 1);
  ASSERT_TRUE(defaults.waitForWrites(120000));
  const auto merged = wholeObject(path);
  ASSERT_TRUE(merged);
  EXPECT_EQ(QJsonDocument(*merged).toJson(QJsonDocument::Compact), R"({"app":101,"mine":2})");
  EXPECT_EQ(defaults.integer(QStringLiteral("mine")), 2);
}

// The race rebuilt step by step: an editor opens the file just before the
// app swaps in its own copy and writes into it just after, an edit one brace
// short. It is written into the copy taken out of place, where no read of
// the file finds it: it is kept aside and said, as one saved in place is.
TEST(UserDefaultsOutsideEdit, AnUnreadableEditWrittenAsTheAppSwapsTheFileOutIsKeptAsideAndSaid) {
  const QString path = test::makeTempFolder(QStringLiteral("defaults-swapped-out")) + QStringLiteral("/defaults.json");
  ASSERT_TRUE(writeFileAtomically(path, R"({"app": 0})").ok);
  UserDefaults defaults(path);
  QSignalSpy keptAside(&defaults, &UserDefaults::unreadableEditKeptAside);
  int editor = -1;
  setSettingsReplaceHookForTesting([&](SettingsReplaceMoment moment) {
    if (moment == SettingsReplaceMoment::beforeSwap && editor < 0)
      editor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  });
  defaults.set(QStringLiteral("app"), 1);
  setSettingsReplaceHookForTesting({});
  ASSERT_GE(editor, 0);
  const QByteArray edit = "{\n  \"app\": 0,\n  \"userAddedByHand\": \"mine\"\n";
  ASSERT_EQ(::write(editor, edit.constData(), edit.size()), edit.size());
  ::close(editor);

  LogCapture log;
  ASSERT_TRUE(test::pumpUntil([&] { return keptAside.count() == 1; }, 10000)) << "the edit was lost";
  const QString kept = keptAside.first().first().toString();
  EXPECT_TRUE(kept.startsWith(path + QStringLiteral(".unreadable-"))) << kept.toStdString();
  EXPECT_EQ(contentOf(kept), edit);
  EXPECT_TRUE(log.contains(QStringLiteral("settings file could not be read after it was edited; it was kept as ") + kept))
      << log.lines().join(u'\n').toStdString();
  const auto written = wholeObject(path);
  ASSERT_TRUE(written);
  EXPECT_EQ(QJsonDocument(*written).toJson(QJsonDocument::Compact), R"({"app":1})");
  EXPECT_FALSE(defaults.hasStoredValue(kByHand));
  // Said once, however often the app writes after.
  defaults.set(QStringLiteral("app"), 2);
  ASSERT_TRUE(defaults.waitForWrites(10000));
  QTest::qWait(1000);
  EXPECT_EQ(keptAside.count(), 1);
}

// An editor read the file, the app then changed a value and added a key,
// and the editor saves its copy in place with an edit of its own. The copy
// was made on the file the app's first save put out of place: what the
// editor changed in it is taken (over the app's change to the same key
// too), what it merely still holds from then is not, and nothing the app
// wrote since is lost.
TEST(UserDefaultsOutsideEdit, AnEditorsCopyReadBeforeTheAppsSavesLosesNeitherSide) {
  struct Case {
    const char* name;
    const char* editorsEdit;  // of the copy it read, {"app": 0, "theme": "light"}
    const char* merged;
  };
  const Case cases[] = {
      {"another key", R"({"app": 0, "theme": "dark"})", R"({"added":true,"app":1,"theme":"dark"})"},
      {"the key the app changed", R"({"app": 5, "theme": "light"})", R"({"added":true,"app":5,"theme":"light"})"},
      {"a key removed, one added", R"({"app": 0, "mine": 2})", R"({"added":true,"app":1,"mine":2})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = test::makeTempFolder(QStringLiteral("defaults-stale-copy")) + QStringLiteral("/defaults.json");
    ASSERT_TRUE(writeFileAtomically(path, R"({"app": 0, "theme": "light"})").ok);
    UserDefaults defaults(path);
    defaults.set(QStringLiteral("app"), 1);
    defaults.set(QStringLiteral("added"), true);
    ASSERT_TRUE(writeInPlace(path, c.editorsEdit));
    defaults.takeOutsideEdits();
    const auto file = wholeObject(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(QJsonDocument(*file).toJson(QJsonDocument::Compact), QByteArray(c.merged));
    QVariantMap memory;
    for (const QString& key : file->keys()) memory.insert(key, defaults.value(key));
    EXPECT_EQ(QJsonDocument(QJsonObject::fromVariantMap(memory)).toJson(QJsonDocument::Compact), QByteArray(c.merged));
    EXPECT_EQ(defaults.hasStoredValue(QStringLiteral("theme")), file->contains(QStringLiteral("theme")));
  }
}

// Another copy of the app in the middle of its write: a process of its own
// that holds the file's lock until it is told to let go.
class LockHolder {
 public:
  explicit LockHolder(const QString& settingsPath) {
    m_process.start(QStringLiteral("python3"),
                    {QStringLiteral("-c"),
                     QStringLiteral("import fcntl, sys\n"
                                    "lock = open(sys.argv[1], 'a')\n"
                                    "fcntl.flock(lock, fcntl.LOCK_EX)\n"
                                    "print('held', flush=True)\n"
                                    "sys.stdin.read()\n"),
                     settingsPath + QStringLiteral(".lock")});
    while (m_process.waitForReadyRead(30000))
      if (m_process.readAll().contains("held")) {
        m_held = true;
        break;
      }
  }
  ~LockHolder() { letGo(); }
  bool held() const { return m_held; }
  void letGo() {
    m_process.closeWriteChannel();
    m_process.waitForFinished(30000);
  }

 private:
  QProcess m_process;
  bool m_held = false;
};

// A setting changed while another copy holds the lock is in memory at once;
// its write waits its turn off the caller's thread and goes ahead only once
// the lock is free, never without it.
TEST(UserDefaultsOutsideEdit, AWriteThatFindsTheLockTakenWaitsItsTurnElsewhereAndNeverWritesWithoutIt) {
  const QString path = test::makeTempFolder(QStringLiteral("defaults-lock")) + QStringLiteral("/defaults.json");
  UserDefaults defaults(path);
  defaults.set(QStringLiteral("vaultPath"), QStringLiteral("/notes"));
  const QByteArray before = contentOf(path);
  {
    LockHolder otherCopy(path);
    ASSERT_TRUE(otherCopy.held());
    QSignalSpy changed(&defaults, &UserDefaults::changed);
    // Returns while the other copy holds the lock, however long it does.
    defaults.set(QStringLiteral("appearance"), QStringLiteral("dark"));
    defaults.set(QStringLiteral("appearance"), QStringLiteral("light"));
    EXPECT_EQ(defaults.string(QStringLiteral("appearance")), QStringLiteral("light"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(defaults.waitForWrites(500)) << "the write does not go ahead while the lock is held";
    EXPECT_EQ(contentOf(path), before) << "written without the lock";
    otherCopy.letGo();
    ASSERT_TRUE(defaults.waitForWrites(30000));
  }
  const QJsonObject written = QJsonDocument::fromJson(contentOf(path)).object();
  EXPECT_EQ(written.value("appearance").toString(), QStringLiteral("light"));
  EXPECT_EQ(written.value("vaultPath").toString(), QStringLiteral("/notes"));

  // An app that ends while the other copy still holds it gives the write up.
  LockHolder otherCopy(path);
  ASSERT_TRUE(otherCopy.held());
  LogCapture log;
  {
    UserDefaults quitting(path);
    quitting.set(QStringLiteral("appearance"), QStringLiteral("dark"));
  }
  EXPECT_EQ(QJsonDocument::fromJson(contentOf(path)).object().value("appearance").toString(), QStringLiteral("light"));
  EXPECT_TRUE(log.contains(QStringLiteral("another copy of Tavlin held the settings file's lock until this one ended")))
      << log.lines().join(u'\n').toStdString();
}

// A user's script adding a key every few milliseconds, each a read of the
// whole file and a new copy renamed over it, while the app writes its own
// now and then: every key the script added is in the file and in the app's
// memory at the end. Run again with each edit also removing a key the file
// held from the start: none of those comes back.
TEST(UserDefaultsOutsideEdit, AScriptAddingKeysAsFastAsItCanLosesNoneToTheAppsWrites) {
  constexpr int kKeys = 1000;
  constexpr int kAppWrites = 14;
  const auto outsideKey = [](int key) { return QStringLiteral("outside%1").arg(key, 4, 10, QLatin1Char('0')); };
  const auto heldKey = [](int key) { return QStringLiteral("held%1").arg(key, 4, 10, QLatin1Char('0')); };
  for (const bool removing : {false, true}) {
    SCOPED_TRACE(removing ? "adding one key and removing another" : "adding keys");
    const QString path = test::makeTempFolder(QStringLiteral("defaults-script")) + QStringLiteral("/defaults.json");
    QJsonObject seed{{QStringLiteral("app"), 0}};
    if (removing)
      for (int key = 1; key <= kKeys; ++key) seed.insert(heldKey(key), key);
    ASSERT_TRUE(writeFileAtomically(path, QJsonDocument(seed).toJson()).ok);
    UserDefaults defaults(path);
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments = {QStringLiteral(BREVIO_SETTINGS_KEY_ADDER), path, QString::number(kKeys),
                             QStringLiteral("rename")};
    if (removing) arguments << QStringLiteral("removing");
    script.start(QStringLiteral("python3"), arguments);
    ASSERT_TRUE(script.waitForStarted(30000));
    // The app writes after every so many keys, spread over the script's run,
    // and follows the file meanwhile, as it does while it runs.
    int appWrites = 0;
    QByteArray pending;
    const auto takeProgress = [&] {
      pending += script.readAllStandardOutput();
      while (pending.contains('\n')) {
        const qsizetype end = pending.indexOf('\n');
        const int added = pending.left(end).toInt();
        pending.remove(0, end + 1);
        if (appWrites < kAppWrites && added >= (appWrites + 1) * kKeys / (kAppWrites + 1))
          defaults.set(QStringLiteral("app"), ++appWrites);
      }
      return script.state() == QProcess::NotRunning;
    };
    ASSERT_TRUE(test::pumpUntil(takeProgress, 300000));
    takeProgress();
    ASSERT_EQ(script.exitCode(), 0);
    EXPECT_EQ(appWrites, kAppWrites);
    // The app's look for edits written into the files it replaced.
    QTest::qWait(700);
    defaults.takeOutsideEdits();
    defaults.set(QStringLiteral("app"), -1);
    const QJsonObject file = QJsonDocument::fromJson(contentOf(path)).object();
    QStringList lostFromFile;
    QStringList lostFromMemory;
    QStringList backInFile;
    QStringList backInMemory;
    for (int key = 1; key <= kKeys; ++key) {
      if (file.value(outsideKey(key)).toInt() != key) lostFromFile.append(outsideKey(key));
      if (defaults.integer(outsideKey(key)) != key) lostFromMemory.append(outsideKey(key));
      if (file.contains(heldKey(key))) backInFile.append(heldKey(key));
      if (defaults.hasStoredValue(heldKey(key))) backInMemory.append(heldKey(key));
    }
    EXPECT_TRUE(lostFromFile.isEmpty()) << lostFromFile.size() << " of " << kKeys
                                        << " keys lost from the file: " << lostFromFile.join(u' ').toStdString();
    EXPECT_TRUE(lostFromMemory.isEmpty()) << lostFromMemory.size() << " of " << kKeys
                                          << " keys lost from the app's memory: "
                                          << lostFromMemory.join(u' ').toStdString();
    EXPECT_TRUE(backInFile.isEmpty()) << backInFile.size() << " of " << kKeys
                                      << " removed keys back in the file: " << backInFile.join(u' ').toStdString();
    EXPECT_TRUE(backInMemory.isEmpty()) << backInMemory.size() << " of " << kKeys
                                        << " removed keys back in the app's memory: "
                                        << backInMemory.join(u' ').toStdString();
    EXPECT_EQ(file.value("app").toInt(), -1);
  }
}

}  // namespace
}  // namespace brevio
