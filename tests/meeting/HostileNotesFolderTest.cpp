// Hostile entries at every place the app reads, writes, lists or deletes in
// the notes folder, through the real store, git runner, guide writer and the
// library's delete.

#include "meeting/NoteFile.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"
#include "vault/VaultDoc.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace brevio {
namespace {

constexpr char kSecret[] = "SECRET KEY never to be read";
constexpr char kEnvironmentMarker[] = "environment-marker-never-to-be-read";

enum class Hostile { linkToOutsideFolder, linkToVaultFolder, linkToSecret, linkToEnviron, fifo, device };

const char* nameOf(Hostile kind) {
  switch (kind) {
    case Hostile::linkToOutsideFolder: return "LinkToOutsideFolder";
    case Hostile::linkToVaultFolder: return "LinkToVaultFolder";
    case Hostile::linkToSecret: return "LinkToSecret";
    case Hostile::linkToEnviron: return "LinkToEnviron";
    case Hostile::fifo: return "Fifo";
    case Hostile::device: return "Device";
  }
  return "";
}

void put(const QString& path, const QByteArray& bytes) { ASSERT_TRUE(test::putFile(path, bytes)) << qPrintable(path); }

QByteArray contentOf(const QString& path) { return test::fileBytes(path); }

QString gitOut(const QString& folder, const QStringList& arguments) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(QStringLiteral("/usr/bin/git"), arguments);
  process.waitForFinished(60000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

// Every file beneath `folder` with its bytes, links as their targets (a
// pipe or device is named, never opened).
QMap<QString, QByteArray> snapshot(const QString& folder) {
  QMap<QString, QByteArray> files;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    const bool plainFile = info.isFile() && !info.isSymLink();
    files.insert(info.filePath(), info.isSymLink() ? info.symLinkTarget().toUtf8()
                                  : plainFile      ? contentOf(info.filePath())
                                                   : QByteArray());
  }
  return files;
}

// A home with the vault and a victim folder beside it.
struct Home {
  QString root = test::makeTempFolder(QStringLiteral("home"));
  QString vault = root + QStringLiteral("/vault");
  QString victim = root + QStringLiteral("/victim");

  QString note(const QString& relative) const { return vault + u'/' + relative; }

  void lay() const {
    put(victim + QStringLiteral("/id_ed25519"), kSecret);
    put(victim + QStringLiteral("/Documents/plan.md"), "the victim's own note");
    put(note(QStringLiteral("meetings/2026/01/2026-01-05-standup.md")),
        "---\ntitle: Standup\ntags: [work]\n---\n# Standup\n\nSee attachments/2026-01-05-standup/x.png\n");
    put(note(QStringLiteral("meetings/2026/01/2026-01-06-review.md")), "---\ntitle: Review\ntags: [work]\n---\n# Review\n");
    put(note(QStringLiteral("meetings/2025/12/2025-12-01-kickoff.md")), "---\ntitle: Kickoff\ntags: [work]\n---\n# Kickoff\n");
    put(note(QStringLiteral("attachments/2026-01-05-standup/x.png")), "png");
  }

  // Puts `kind` at `relative` in place of whatever was there.
  void plant(Hostile kind, const QString& relative) const {
    const QString at = note(relative);
    QFile::remove(at);
    QDir(at).removeRecursively();
    QDir().mkpath(QFileInfo(at).absolutePath());
    const auto link = [&](const QString& target) {
      ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    };
    switch (kind) {
      case Hostile::linkToOutsideFolder: return link(victim);
      case Hostile::linkToVaultFolder: return link(note(QStringLiteral("meetings/2025")));
      case Hostile::linkToSecret: return link(victim + QStringLiteral("/id_ed25519"));
      case Hostile::linkToEnviron: return link(QStringLiteral("/proc/self/environ"));
      case Hostile::fifo: ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0); return;
      case Hostile::device:
        // /dev/zero itself where the kernel lets us make one, else a link to it.
        if (::mknod(QFile::encodeName(at).constData(), S_IFCHR | 0600, makedev(1, 5)) != 0) link(QStringLiteral("/dev/zero"));
        return;
    }
  }
};

struct Place {
  const char* name;
  const char* relative;  // where the hostile entry sits
  // The app's work there; notes it removes on purpose are left out of `kept`.
  std::function<void(const Home&)> act;
  QStringList kept;
  bool refusalLogged;  // a delete removes what stands in its place instead
};

const QString kStandup = QStringLiteral("meetings/2026/01/2026-01-05-standup.md");
const QString kReview = QStringLiteral("meetings/2026/01/2026-01-06-review.md");
const QString kKickoff = QStringLiteral("meetings/2025/12/2025-12-01-kickoff.md");

const Place kPlaces[] = {
    {"AttachmentsOfANote", "attachments/2026-01-05-standup",
     [](const Home& home) { VaultStore::deleteNotes({home.note(kStandup)}); }, {kReview, kKickoff}, false},
    {"ANoteFile", "meetings/2026/01/2026-01-06-review.md",
     [](const Home& home) {
       VaultStore::allNotes();
       VaultStore::removeTag(QStringLiteral("work"), QStringLiteral("Delete tag: work"));
       VaultStore::editNote(home.note(kReview), QStringLiteral("Mine"), QStringLiteral("S"));
       VaultStore::noteTextsOfKnownVaults();
     },
     {kStandup, kKickoff}, true},
    {"AYearFolder", "meetings/2027",
     [](const Home& home) {
       VaultStore::allNotes();
       writeNewNote(QStringLiteral("---\ntitle: New\n---\n"), QDateTime(QDate(2027, 3, 1), QTime(10, 0)),
                    QStringLiteral("New"), home.vault);
     },
     {kStandup, kReview, kKickoff}, true},
    {"TheAgentGuide", "AGENTS.md", [](const Home& home) { VaultDoc::ensure(home.vault); },
     {kStandup, kReview, kKickoff}, true},
    {"TheGuidePointer", "CLAUDE.md", [](const Home& home) { VaultDoc::ensure(home.vault); },
     {kStandup, kReview, kKickoff}, true},
    {"TheInbox", "inbox",
     [](const Home& home) {
       VaultStore::fileInboxNote(QStringLiteral("a capture"), QStringLiteral("capture"), home.vault, QStringLiteral("inbox"));
     },
     {kStandup, kReview, kKickoff}, true},
    {"TheTrash", ".trash",
     [](const Home& home) {
       VaultGit::queue().post([&home] {
         VaultGit::trash(kStandup, home.vault, {}, QStringLiteral(".trash/2026-01-07/2026-01-05-standup.md"),
                         QStringLiteral("Deleted on iPhone"));
       });
       VaultGit::queue().drain();
     },
     {kStandup, kReview, kKickoff}, true},
};

using Row = std::tuple<Place, Hostile>;

class HostileNotesFolder : public ::testing::TestWithParam<Row> {
 protected:
  HostileNotesFolder() : defaults(test::makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json")) {
    ::setenv("HOSTILE_ROW_MARKER", kEnvironmentMarker, 1);
    UserDefaults::overrideStandard(&defaults);
    defaults.set(QStringLiteral("vaultPath"), home.vault);
    VaultGit::resetForTesting();
    VaultStore::setAttachmentsFolderLocator(&noteAttachmentsFolder);
  }
  ~HostileNotesFolder() override {
    VaultGit::queue().drain();
    VaultStore::setAttachmentsFolderLocator({});
    UserDefaults::overrideStandard(nullptr);
  }

  Home home;
  UserDefaults defaults;
};

TEST_P(HostileNotesFolder, NothingOutsideIsReachedNoNoteIsLostAndTheQueueStillCommits) {
  const auto& [place, kind] = GetParam();
  home.lay();
  VaultGit::commit({QStringLiteral("meetings"), QStringLiteral("attachments")}, QStringLiteral("Set-up"), home.vault);
  VaultGit::queue().drain();
  home.plant(kind, QString::fromUtf8(place.relative));
  const QMap<QString, QByteArray> victimBefore = snapshot(home.victim);

  LogCapture log;
  place.act(home);
  VaultGit::queue().drain();

  EXPECT_EQ(snapshot(home.victim), victimBefore) << "nothing outside the vault changes";
  for (const QString& note : place.kept) {
    const QFileInfo kept(home.note(note));
    EXPECT_TRUE(kept.isFile() && !kept.isSymLink() && contentOf(kept.filePath()).startsWith("---\ntitle: "))
        << "no note of the vault is lost: " << qPrintable(note);
  }
  const QMap<QString, QByteArray> vaultFiles = snapshot(home.vault);
  for (auto it = vaultFiles.cbegin(); it != vaultFiles.cend(); ++it) {
    if (it.key().contains(QStringLiteral("/.git/"))) continue;
    EXPECT_FALSE(it.value().contains(kSecret)) << qPrintable(it.key());
    EXPECT_FALSE(it.value().contains(kEnvironmentMarker)) << qPrintable(it.key());
  }
  const QString history = gitOut(home.vault, {"log", "--all", "-p"});
  EXPECT_FALSE(history.contains(QString::fromUtf8(kSecret))) << "nothing read through a link is committed";
  EXPECT_FALSE(history.contains(QString::fromUtf8(kEnvironmentMarker)));
  if (place.refusalLogged) {
    EXPECT_TRUE(log.contains(QStringLiteral("“%1”").arg(QString::fromUtf8(place.relative))))
        << "the log names the refused path:\n"
        << qPrintable(log.lines().join(u'\n'));
  }

  ASSERT_TRUE(VaultStore::editNote(home.note(kKickoff), QStringLiteral("Kickoff, edited"), QStringLiteral("S")));
  VaultGit::queue().drain();
  EXPECT_EQ(gitOut(home.vault, {"log", "-1", "--format=%s"}).trimmed(), QStringLiteral("Edit meeting note"))
      << "the queue still commits";
  EXPECT_EQ(gitOut(home.vault, {"status", "--porcelain", "--", kKickoff}).trimmed(), QString());
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileNotesFolder,
                         ::testing::Combine(::testing::ValuesIn(kPlaces),
                                            ::testing::Values(Hostile::linkToOutsideFolder, Hostile::linkToVaultFolder,
                                                              Hostile::linkToSecret, Hostile::linkToEnviron,
                                                              Hostile::fifo, Hostile::device)),
                         [](const ::testing::TestParamInfo<Row>& row) {
                           return std::string(std::get<0>(row.param).name) + nameOf(std::get<1>(row.param));
                         });

// The library's delete of one note whose attachments folder is a link into
// the notes: the note and the link go, every note the link names stays.
TEST_F(HostileNotesFolder, DeletingOneNoteDeletesOnlyItAndTheLinkInItsAttachments) {
  home.lay();
  home.plant(Hostile::linkToVaultFolder, QStringLiteral("attachments/2026-01-05-standup"));
  VaultGit::commit({QStringLiteral("meetings"), QStringLiteral("attachments")}, QStringLiteral("Set-up"), home.vault);
  VaultGit::queue().drain();
  VaultStore::deleteNotes({home.note(kStandup)});
  VaultGit::queue().drain();
  EXPECT_FALSE(QFileInfo::exists(home.note(kStandup)));
  EXPECT_FALSE(QFileInfo(home.note(QStringLiteral("attachments/2026-01-05-standup"))).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(home.note(kKickoff)));
  EXPECT_TRUE(QFileInfo::exists(home.note(kReview)));
  const QString committed = gitOut(home.vault, {"show", "--name-status", "--format=%s", "HEAD"});
  EXPECT_TRUE(committed.startsWith(QStringLiteral("Delete meeting note"))) << qPrintable(committed);
  EXPECT_FALSE(committed.contains(kKickoff)) << "no note the link named is deleted in git either";
  EXPECT_EQ(gitOut(home.vault, {"ls-files", "--", kKickoff}).trimmed(), kKickoff);
}

}  // namespace
}  // namespace brevio
