#include "platform/core/BeneathOpen.h"
#include "platform/core/Log.h"
#include "platform/core/RootedFolder.h"
#include "support/LandlockLayers.h"
#include "support/OrdinaryUser.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brevio {
namespace {

void put(const QString& path, const QByteArray& bytes) { ASSERT_TRUE(test::putFile(path, bytes)) << qPrintable(path); }

QByteArray contentOf(const QString& path) { return test::fileBytes(path); }

void link(const QString& target, const QString& at) {
  QDir().mkpath(QFileInfo(at).absolutePath());
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

// A vault beside a victim folder it must never reach, with a secret and a
// note of its own.
struct Layout {
  QString home = test::makeTempFolder();
  QString vault = home + QStringLiteral("/vault");
  QString victim = home + QStringLiteral("/victim");
  Layout() {
    put(victim + QStringLiteral("/id_ed25519"), "SECRET KEY");
    put(victim + QStringLiteral("/deep/keep.txt"), "keep");
    put(vault + QStringLiteral("/meetings/2026/a.md"), "note a");
    put(vault + QStringLiteral("/meetings/2026/b.md"), "note b");
  }
  bool victimWhole() const {
    return contentOf(victim + QStringLiteral("/id_ed25519")) == "SECRET KEY" &&
           contentOf(victim + QStringLiteral("/deep/keep.txt")) == "keep";
  }
  bool notesWhole() const {
    return contentOf(vault + QStringLiteral("/meetings/2026/a.md")) == "note a" &&
           contentOf(vault + QStringLiteral("/meetings/2026/b.md")) == "note b";
  }
};

TEST(RootedFolder, ReadsWritesListsAndRemovesPlainFiles) {
  Layout layout;
  const RootedFolder room(layout.vault);
  ASSERT_TRUE(room.isOpen());
  EXPECT_EQ(room.read(QStringLiteral("meetings/2026/a.md")).bytes, QByteArray("note a"));
  ASSERT_TRUE(room.write(QStringLiteral("attachments/x/new.md"), "fresh", 0600).ok);
  EXPECT_EQ(contentOf(layout.vault + QStringLiteral("/attachments/x/new.md")), "fresh");
  EXPECT_EQ(room.entry(QStringLiteral("attachments/x/new.md")).permissions, 0600);
  const auto entries = room.list(QStringLiteral("attachments/x"));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1) << "no temporary file may be left behind";
  EXPECT_EQ(entries->first().name, QStringLiteral("new.md"));
  ASSERT_TRUE(room.rename(QStringLiteral("attachments/x/new.md"), QStringLiteral("attachments/moved.md")).ok);
  EXPECT_FALSE(room.rename(QStringLiteral("meetings/2026/a.md"), QStringLiteral("meetings/2026/b.md")).ok)
      << "a rename keeps what is at its target unless told to replace it";
  ASSERT_TRUE(room.removeTree(QStringLiteral("attachments")).ok);
  EXPECT_FALSE(QFileInfo::exists(layout.vault + QStringLiteral("/attachments")));
  EXPECT_TRUE(room.read(QStringLiteral("attachments/moved.md")).missing);
  EXPECT_TRUE(layout.notesWhole());
}

// A new file takes only a free name: a file that took it between the
// caller's look and the write (the user's editor saving a note there) stays,
// and nothing of the write is left beside it.
TEST(RootedFolder, ANewFileNeverReplacesWhatTookItsName) {
  Layout layout;
  const RootedFolder room(layout.vault);
  ASSERT_TRUE(room.writeNew(QStringLiteral("meetings/2026/c.md"), "the app's copy").ok);
  EXPECT_EQ(contentOf(layout.vault + QStringLiteral("/meetings/2026/c.md")), "the app's copy");
  const WriteOutcome over = room.writeNew(QStringLiteral("meetings/2026/a.md"), "the app's copy");
  EXPECT_FALSE(over.ok);
  EXPECT_TRUE(over.error.contains(QStringLiteral("what is there now is kept"))) << over.error.toStdString();
  EXPECT_TRUE(layout.notesWhole());
  const auto entries = room.list(QStringLiteral("meetings/2026"));
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 3) << "no temporary file may be left behind";
}

TEST(RootedFolder, RefusesPathsThatAreNotPlainlyInside) {
  Layout layout;
  const RootedFolder room(layout.vault);
  for (const QString& path : {QStringLiteral("../victim/id_ed25519"), QStringLiteral("/etc/passwd"),
                              QStringLiteral("meetings/../../victim/id_ed25519"), QStringLiteral("meetings//2026/a.md"),
                              QStringLiteral("./meetings/2026/a.md"), QString()}) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_FALSE(room.read(path).bytes);
    EXPECT_FALSE(room.write(path, "x").ok);
    EXPECT_FALSE(room.removeTree(path).ok);
    EXPECT_FALSE(room.makeFolders(path + QStringLiteral("/sub")).ok);
  }
  EXPECT_TRUE(layout.victimWhole());
  EXPECT_TRUE(layout.notesWhole());
}

// Each row plants one hostile entry in the vault; whatever the room is asked
// to do through it, nothing outside the vault and no note is read, changed or
// lost, and the refusal names the path.
struct HostileRow {
  const char* name;
  void (*plant)(const Layout&);
  const char* path;  // what the room is asked to read, write into and delete
};

const HostileRow kHostileRows[] = {
    {"a link to a folder outside",
     [](const Layout& l) { link(l.victim, l.vault + QStringLiteral("/.git/brevio-kept-files")); },
     ".git/brevio-kept-files"},
    {"a link to the vault's parent",
     [](const Layout& l) { link(QStringLiteral("../.."), l.vault + QStringLiteral("/.git/kept")); }, ".git/kept"},
    {"a link to a folder of the vault",
     [](const Layout& l) { link(QStringLiteral("../meetings"), l.vault + QStringLiteral("/attachments/a")); },
     "attachments/a"},
    {"a link to a secret file",
     [](const Layout& l) { link(l.victim + QStringLiteral("/id_ed25519"), l.vault + QStringLiteral("/AGENTS.md")); },
     "AGENTS.md"},
    {"a link to the process's environment",
     [](const Layout& l) { link(QStringLiteral("/proc/self/environ"), l.vault + QStringLiteral("/inbox/1.md")); },
     "inbox/1.md"},
    {"a link on the way",
     [](const Layout& l) { link(l.victim, l.vault + QStringLiteral("/meetings/2025")); }, "meetings/2025"},
};

class RootedFolderHostile : public ::testing::TestWithParam<HostileRow> {};

TEST_P(RootedFolderHostile, NothingOutsideOrElsewhereIsReachedThroughALink) {
  Layout layout;
  GetParam().plant(layout);
  const QString path = QString::fromUtf8(GetParam().path);
  const RootedFolder room(layout.vault);
  LogCapture log;

  const RootedRead read = room.read(path);
  EXPECT_FALSE(read.bytes);
  EXPECT_TRUE(read.error.contains(path)) << read.error.toStdString();
  EXPECT_FALSE(room.read(path + QStringLiteral("/id_ed25519")).bytes);
  EXPECT_FALSE(room.list(path));
  EXPECT_FALSE(room.write(path + QStringLiteral("/planted"), "x").ok);
  EXPECT_FALSE(room.write(path, "x").ok) << "a link is never replaced by a write";
  EXPECT_FALSE(room.makeFolders(path + QStringLiteral("/sub")).ok);
  EXPECT_FALSE(room.removeTree(path + QStringLiteral("/deep")).ok);
  EXPECT_TRUE(room.removeTree(path).ok) << "the link itself goes";
  EXPECT_FALSE(QFileInfo(layout.vault + u'/' + path).isSymLink());

  EXPECT_TRUE(layout.victimWhole());
  EXPECT_TRUE(layout.notesWhole());
  EXPECT_FALSE(QFileInfo::exists(layout.victim + QStringLiteral("/planted")));
  EXPECT_TRUE(log.contains(path)) << "the log names the refused path";
}

INSTANTIATE_TEST_SUITE_P(Rows, RootedFolderHostile, ::testing::ValuesIn(kHostileRows),
                         [](const ::testing::TestParamInfo<HostileRow>& row) {
                           QString name = QString::fromUtf8(row.param.name);
                           name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QString());
                           return name.toStdString();
                         });

TEST(RootedFolder, SpecialFilesAreRefusedNeverWaitedOn) {
  Layout layout;
  const QString fifo = layout.vault + QStringLiteral("/.git/brevio-kept-files/0");
  QDir().mkpath(QFileInfo(fifo).absolutePath());
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString socketPath = layout.vault + QStringLiteral("/inbox.sock");
  const RootedFolder room(layout.vault);

  const RootedRead read = room.read(QStringLiteral(".git/brevio-kept-files/0"));
  EXPECT_FALSE(read.bytes) << "a FIFO with no writer would block a plain read for good";
  EXPECT_TRUE(read.error.contains(QStringLiteral("FIFO"))) << read.error.toStdString();
  EXPECT_EQ(room.entry(QStringLiteral(".git/brevio-kept-files/0")).kind, EntryKind::other);
  EXPECT_FALSE(room.write(QStringLiteral(".git/brevio-kept-files/0"), "x").ok);
  EXPECT_FALSE(room.read(QStringLiteral("meetings/2026")).bytes) << "a folder is not read as a file";
  EXPECT_TRUE(room.removeTree(QStringLiteral(".git/brevio-kept-files")).ok);
  EXPECT_FALSE(QFileInfo::exists(fifo));
}

QByteArray kindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::missing: return "missing";
    case EntryKind::regularFile: return "file";
    case EntryKind::folder: return "folder";
    case EntryKind::symbolicLink: return "link";
    case EntryKind::other: return "other";
    case EntryKind::unreachable: return "unreachable";
  }
  return "?";
}

// As an ordinary user, where modes hold: a folder that cannot be searched
// hides what is in it, which is out of reach, never missing; only the
// kernel's "nothing there" (ENOENT, ENOTDIR) is.
TEST(RootedFolder, WhatCannotBeLookedAtIsUnreachableNotMissing) {
  const std::optional<QByteArray> seen = test::asOrdinaryUser([](const QString& folder) {
    const QString vault = folder + QStringLiteral("/vault");
    if (!test::putFile(vault + QStringLiteral("/meetings/2026/a.md"), "note a") ||
        !test::putFile(vault + QStringLiteral("/meetings/plain.md"), "plain"))
      return QByteArray("setup failed");
    ::chmod(QFile::encodeName(vault + QStringLiteral("/meetings/2026")).constData(), 0);
    const RootedFolder room(vault);
    QByteArray answer;
    for (const char* path : {"meetings/2026", "meetings/2026/a.md", "meetings/2026/x/y.md", "meetings/gone.md",
                             "meetings/plain.md/x"}) {
      const RootedEntry entry = room.entry(QString::fromLatin1(path));
      answer += QByteArray(path) + '=' + kindName(entry.kind) + (entry.error == EACCES ? "(EACCES)" : "") + ';';
    }
    const RootedRead behind = room.read(QStringLiteral("meetings/2026/a.md"));
    answer += behind.missing ? "read:missing;" : behind.bytes ? "read:bytes;" : "read:refused;";
    answer += room.read(QStringLiteral("meetings/plain.md/x")).missing ? "under-a-file:missing;" : "under-a-file:?;";
    answer += room.list(QStringLiteral("meetings/2026")) ? "listed" : "not-listed";
    return answer;
  });
  ASSERT_TRUE(seen) << "the child could not run as an ordinary user";
  EXPECT_EQ(*seen, QByteArray("meetings/2026=folder;"
                              "meetings/2026/a.md=unreachable(EACCES);"
                              "meetings/2026/x/y.md=unreachable(EACCES);"
                              "meetings/gone.md=missing;"
                              "meetings/plain.md/x=missing;"
                              "read:refused;under-a-file:missing;not-listed"));
}

TEST(RootedFolder, ReadsStayWithinTheirBound) {
  Layout layout;
  put(layout.vault + QStringLiteral("/big.md"), QByteArray(4096, 'x'));
  const RootedFolder room(layout.vault);
  const RootedRead over = room.read(QStringLiteral("big.md"), 1024);
  EXPECT_FALSE(over.bytes);
  EXPECT_TRUE(over.tooLarge);
  EXPECT_EQ(over.size, 4096);
  EXPECT_EQ(room.read(QStringLiteral("big.md"), 4096).bytes->size(), 4096);
  const RootedRead head = room.read(QStringLiteral("big.md"), 4096, 100);
  ASSERT_TRUE(head.bytes);
  EXPECT_EQ(head.bytes->size(), 100) << "a head read stops at its head";
  EXPECT_EQ(head.size, 4096);
  EXPECT_TRUE(room.read(QStringLiteral("big.md"), 1024, 100).tooLarge) << "the bound holds for a head read too";
}

TEST(RootedFolder, ARecursiveDeleteRemovesLinksInsideAndNeverWhatTheyName) {
  Layout layout;
  put(layout.vault + QStringLiteral("/attachments/n/image.png"), "png");
  link(layout.victim, layout.vault + QStringLiteral("/attachments/n/outside"));
  link(QStringLiteral("../../meetings"), layout.vault + QStringLiteral("/attachments/n/notes"));
  link(layout.victim + QStringLiteral("/id_ed25519"), layout.vault + QStringLiteral("/attachments/n/sub/key"));
  const RootedFolder room(layout.vault);
  ASSERT_TRUE(room.removeTree(QStringLiteral("attachments/n")).ok);
  EXPECT_FALSE(QFileInfo::exists(layout.vault + QStringLiteral("/attachments/n")));
  EXPECT_TRUE(layout.victimWhole());
  EXPECT_TRUE(layout.notesWhole());
}

TEST(RootedFolder, FoldersAreMadeALevelAtATimeAndNeverThroughALink) {
  Layout layout;
  link(layout.victim, layout.vault + QStringLiteral("/inbox"));
  const RootedFolder room(layout.vault);
  const WriteOutcome made = room.makeFolders(QStringLiteral("inbox/phone/today"));
  EXPECT_FALSE(made.ok);
  EXPECT_TRUE(made.error.contains(QStringLiteral("inbox"))) << made.error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(layout.victim + QStringLiteral("/phone")));
  EXPECT_TRUE(room.makeFolders(QStringLiteral("trash/a/b")).ok);
  EXPECT_TRUE(room.isFolder(QStringLiteral("trash/a/b")));
}

// Kernels before openat2, and processes a seccomp filter refuses it, walk
// the path a component at a time; both ways answer alike, to the errno, for
// every flag the room opens with.
struct BeneathCase {
  const char* path;
  int flags;
  int answer;  // 0: opens; else the errno both ways give
};

const BeneathCase kBeneathCases[] = {
    {"meetings/2026/a.md", O_RDONLY | O_NONBLOCK | O_NOCTTY, 0},
    {"meetings", O_PATH | O_DIRECTORY, 0},
    {"meetings/2026", O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0},
    {".", O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0},
    {"out/id_ed25519", O_RDONLY | O_NONBLOCK | O_NOCTTY, ELOOP},
    {"out", O_PATH | O_DIRECTORY, ELOOP},
    {"out", O_RDONLY | O_DIRECTORY | O_NONBLOCK, ELOOP},
    {"out", O_PATH, ELOOP},
    {"meetings/alias.md", O_RDONLY | O_NONBLOCK | O_NOCTTY, ELOOP},
    {"meetings/alias.md", O_PATH, ELOOP},
    {"meetings/inside", O_PATH | O_DIRECTORY, ELOOP},
    {"meetings/inside/a.md", O_RDONLY | O_NONBLOCK | O_NOCTTY, ELOOP},
    {"meetings/2026/a.md", O_PATH | O_DIRECTORY, ENOTDIR},
    {"meetings/2026/a.md", O_RDONLY | O_DIRECTORY | O_NONBLOCK, ENOTDIR},
    {"meetings/2026/a.md/x", O_RDONLY | O_NONBLOCK | O_NOCTTY, ENOTDIR},
    {"meetings/none.md", O_RDONLY | O_NONBLOCK | O_NOCTTY, ENOENT},
    {"none/a.md", O_PATH | O_DIRECTORY, ENOENT},
    {"meetings/dangling", O_RDONLY | O_NONBLOCK | O_NOCTTY, ELOOP},
    {"../victim/id_ed25519", O_RDONLY, EINVAL},
    {"meetings/../../victim", O_PATH | O_DIRECTORY, EINVAL},
    {"/etc/passwd", O_RDONLY, EINVAL},
};

int answerOf(int descriptor) {
  if (descriptor < 0) return -descriptor;
  ::close(descriptor);
  return 0;
}

void expectBothWaysAgree() {
  Layout layout;
  link(layout.victim, layout.vault + QStringLiteral("/out"));
  link(QStringLiteral("2026/a.md"), layout.vault + QStringLiteral("/meetings/alias.md"));
  link(QStringLiteral("2026"), layout.vault + QStringLiteral("/meetings/inside"));
  link(QStringLiteral("nowhere"), layout.vault + QStringLiteral("/meetings/dangling"));
  const int root = ::open(QFile::encodeName(layout.vault).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  for (const BeneathCase& c : kBeneathCases) {
    SCOPED_TRACE(std::string(c.path) + " flags " + std::to_string(c.flags));
    EXPECT_EQ(answerOf(openBeneath(root, QByteArray(c.path), c.flags, 0)), c.answer);
    EXPECT_EQ(answerOf(openBeneathByComponents(root, QByteArray(c.path), c.flags, 0)), c.answer);
  }
  ::close(root);
  const RootedFolder room(layout.vault);
  EXPECT_EQ(room.read(QStringLiteral("meetings/2026/a.md")).bytes, std::optional<QByteArray>("note a"));
  EXPECT_TRUE(room.write(QStringLiteral("meetings/2026/c.md"), "note c").ok);
  EXPECT_EQ(contentOf(layout.vault + QStringLiteral("/meetings/2026/c.md")), QByteArray("note c"));
  EXPECT_FALSE(room.read(QStringLiteral("out/id_ed25519")).bytes);
  EXPECT_TRUE(layout.victimWhole());
}

TEST(BeneathOpen, TheComponentWalkAnswersAsOpenat2DoesForEveryFlagTheRoomUses) { expectBothWaysAgree(); }

// Run only as a child process of the test below.
TEST(BeneathOpenRefusedChild, DISABLED_TheWalkServesWhereOpenat2IsRefused) {
  const int error = qEnvironmentVariableIntValue("BREVIO_TEST_OPENAT2_ERRNO");
  ASSERT_TRUE(test::refuseSystemCall(SYS_openat2, error));
  expectBothWaysAgree();
}

// Container runtimes' seccomp filters answer EPERM for calls they do not
// know, older kernels ENOSYS.
TEST(BeneathOpen, TheRoomWorksWhereASeccompFilterRefusesOpenat2) {
  for (const int error : {EPERM, ENOSYS}) {
    SCOPED_TRACE(error == EPERM ? "EPERM" : "ENOSYS");
    const test::ChildRun run = test::runTestInChild(QStringLiteral("BeneathOpenRefusedChild.DISABLED_TheWalkServesWhereOpenat2IsRefused"),
                                                    {QStringLiteral("BREVIO_TEST_OPENAT2_ERRNO=%1").arg(error)});
    EXPECT_TRUE(run.passed) << run.output.toStdString();
  }
}

}  // namespace
}  // namespace brevio
