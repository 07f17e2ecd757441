// A rebase of the user's own, stopped on a conflict in the notes folder: the
// library says Tavlin commits nothing until it is finished or undone and
// keeps its edits either way. Edits typed meanwhile stay out of the working
// tree the user's git sees, so "git add -A" and "git rebase --continue" take
// in only the user's work; they survive the user's "git rebase --abort" as
// well, and are committed once the rebase is over.

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

const QStringList kUsersIdentity{"-c", "user.name=t", "-c", "user.email=t@e"};

bool writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QString readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

int git(World& world, const QStringList& arguments) {
  return world.run(QStringLiteral("git"), QStringList{QStringLiteral("-C"), world.vault()} + kUsersIdentity + arguments);
}

QString committed(World& world, const QString& path) {
  QByteArray output;
  if (world.run(QStringLiteral("git"), {"-C", world.vault(), "show", "HEAD:" + path}, &output) != 0) return {};
  return QString::fromUtf8(output);
}

const QString kStandup = QStringLiteral("meetings/2026/03/2026-03-02-0900-standup.md");
const QString kRetro = QStringLiteral("meetings/2026/03/2026-03-03-1000-retro.md");
const QString kPlan = QStringLiteral("meetings/2026/03/2026-03-04-1100-plan.md");

QByteArray note(const QString& title, const QString& date, const QString& body) {
  return QStringLiteral("---\ntitle: \"%1\"\ndate: %2\ntags: [\"team\"]\n---\n\n# %1\n\n## Notes\n\n%3\n")
      .arg(title, date, body)
      .toUtf8();
}

// Two notes in the history of both sides; the plan changed on a branch and,
// differently, on master, whose rebase onto that branch stops there.
bool stopTheUsersRebaseOnAConflict(World& world) {
  const QString vault = world.vault();
  const bool laidOut =
      writeFile(vault + u'/' + kStandup, note("Standup", "2026-03-02T09:00:00Z", "- Ship the icons.")) &&
      writeFile(vault + u'/' + kRetro, note("Retro", "2026-03-03T10:00:00Z", "- Keep the demos short.")) &&
      writeFile(vault + u'/' + kPlan, note("Plan", "2026-03-04T11:00:00Z", "- Plan A.")) && world.commitVaultAsIs() &&
      git(world, {"checkout", "-q", "-b", "other"}) == 0 &&
      writeFile(vault + u'/' + kPlan, note("Plan", "2026-03-04T11:00:00Z", "- Plan B.")) &&
      git(world, {"commit", "-qam", "Plan B"}) == 0 && git(world, {"checkout", "-q", "master"}) == 0 &&
      writeFile(vault + u'/' + kPlan, note("Plan", "2026-03-04T11:00:00Z", "- Plan C.")) &&
      git(world, {"commit", "-qam", "Plan C"}) == 0;
  if (!laidOut) return false;
  git(world, {"rebase", "-q", "other"});
  return QFileInfo::exists(vault + QStringLiteral("/.git/rebase-merge")) ||
         QFileInfo::exists(vault + QStringLiteral("/.git/rebase-apply"));
}

// Whether a copy the app keeps aside during the user's rebase holds `text`.
bool keptCopyHolds(const QString& vault, const QString& text) {
  const QString keptFolder = vault + QStringLiteral("/.git/brevio-kept-during-foreign-rebase");
  for (const QString& copy : QDir(keptFolder).entryList(QDir::Files))
    if (readFile(keptFolder + u'/' + copy).contains(text)) return true;
  return false;
}

// What the user's "git status" lists, one "XY path" a line.
QStringList changedInTheWorkingTree(World& world) {
  QByteArray output;
  if (world.run(QStringLiteral("git"), {"-C", world.vault(), "status", "--porcelain", "--untracked-files=all"},
                &output) != 0)
    return {QStringLiteral("git status failed")};
  return QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
}

// Opens the note titled `title` from the library's list; its card.
std::optional<QRect> openNote(World& world, QRect window, const QString& title) {
  const std::optional<QRect> row = waitForText(world, title, librarySidebar(window));
  if (!row || !world.desktop().click(row->center())) return std::nullopt;
  return libraryDetail(window);
}

// The user's rebase stopped on its conflict, and the library open on it,
// saying so.
class E2EUsersRebase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.ready()) << world.problem().toStdString();
    ASSERT_TRUE(stopTheUsersRebaseOnAConflict(world));
    window = startAppAndOpenLibrary(world);
    ASSERT_TRUE(window) << "no library window; the log:\n" << world.appLog().toStdString();
    const auto said = waitForText(world, QStringLiteral("either way"), *window, 60000);
    world.screenshot(QStringLiteral("library-says-a-rebase-of-the-users-is-in-progress"), *window);
    ASSERT_TRUE(said) << world.desktop().readText(*window).toStdString() << world.appLog().toStdString();
  }

  // The tag "launch" typed on the standup, kept aside by the app.
  void tagTheStandup() {
    const std::optional<QRect> card = openNote(world, *window, QStringLiteral("Standup"));
    ASSERT_TRUE(card) << world.desktop().readText(*window).toStdString();
    // The tag field's placeholder ("Add…") beside the note's tag.
    ASSERT_TRUE(clickText(world, QStringLiteral("Add"), *card)) << world.desktop().readText(*card).toStdString();
    ASSERT_TRUE(world.desktop().typeText(QStringLiteral("launch")));
    ASSERT_TRUE(world.desktop().key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return keptCopyHolds(world.vault(), QStringLiteral("launch")); }, 30000))
        << world.appLog().toStdString();
    EXPECT_FALSE(readFile(world.vault() + u'/' + kStandup).contains(QStringLiteral("launch")));
  }

  World world;
  std::optional<QRect> window;
};

TEST_F(E2EUsersRebase, ATagAndABodyEditTypedDuringTheUsersRebaseSurviveItsAbortAndAreCommitted) {
  const QString vault = world.vault();
  tagTheStandup();
  if (HasFatalFailure()) return;
  world.screenshot(QStringLiteral("library-tag-added-during-the-rebase"), *window);

  // A line typed into the retro's body.
  std::optional<QRect> card = openNote(world, *window, QStringLiteral("Retro"));
  ASSERT_TRUE(card);
  const std::optional<QRect> line = waitForText(world, QStringLiteral("short."), *card);
  ASSERT_TRUE(line) << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(world.desktop().click(QPoint(line->right() + 2, line->center().y())));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("End")));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Return")));
  ASSERT_TRUE(world.desktop().typeText(QStringLiteral("Rotate the host")));
  // The app keeps what it writes aside while the rebase stands.
  ASSERT_TRUE(waitUntil([&] { return keptCopyHolds(vault, QStringLiteral("Rotate the host")); }, 30000))
      << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("keeps its own edits either way"), 30000));
  EXPECT_FALSE(readFile(vault + u'/' + kRetro).contains(QStringLiteral("Rotate the host")));
  EXPECT_EQ(changedInTheWorkingTree(world), QStringList{QStringLiteral("UU ") + kPlan});
  world.screenshot(QStringLiteral("library-body-edited-during-the-rebase"), *window);

  // The user undoes the rebase, as the sentence offers: a hard reset.
  ASSERT_EQ(git(world, {"rebase", "--abort"}), 0);
  EXPECT_TRUE(waitUntil(
      [&] {
        return committed(world, kStandup).contains(QStringLiteral("launch")) &&
               committed(world, kRetro).contains(QStringLiteral("Rotate the host"));
      },
      60000))
      << world.appLog().toStdString();
  // The library shows the note as it is on disk again, the line kept.
  const auto shown = waitForText(world, QStringLiteral("Rotate the host"), libraryDetail(*window), 30000);
  world.screenshot(QStringLiteral("library-after-the-users-abort"), *window);
  EXPECT_TRUE(shown) << world.desktop().readText(*window).toStdString();
  world.stopApp();
  EXPECT_TRUE(readFile(vault + u'/' + kStandup).contains(QStringLiteral("launch")));
  EXPECT_TRUE(readFile(vault + u'/' + kRetro).contains(QStringLiteral("Rotate the host")));
  EXPECT_TRUE(readFile(vault + u'/' + kPlan).contains(QStringLiteral("Plan C")));
  EXPECT_TRUE(QDir(vault + QStringLiteral("/meetings/2026/03")).entryList({QStringLiteral("*kept copy*")}).isEmpty());
}

// The user resolves the conflict, takes in everything with "git add -A" and
// goes on with "git rebase --continue", as the library's sentence offers:
// their commit holds their resolution alone, and the tag the app kept aside
// meanwhile is written back and committed after it.
TEST_F(E2EUsersRebase, TheUsersContinueTakesInOnlyTheirWorkAndTheTagTypedMeanwhileIsCommittedAfter) {
  const QString vault = world.vault();
  tagTheStandup();
  if (HasFatalFailure()) return;
  // The library shows the tag it kept aside.
  const auto tagShown = waitForText(world, QStringLiteral("launch"), libraryDetail(*window), 30000);
  world.screenshot(QStringLiteral("library-tag-kept-aside-during-the-rebase"), *window);
  EXPECT_TRUE(tagShown) << world.desktop().readText(*window).toStdString();

  ASSERT_TRUE(writeFile(vault + u'/' + kPlan, note("Plan", "2026-03-04T11:00:00Z", "- Plan B, then C.")));
  ASSERT_EQ(git(world, {"add", "-A"}), 0);
  EXPECT_EQ(changedInTheWorkingTree(world), QStringList{QStringLiteral("M  ") + kPlan});
  QByteArray said;
  ASSERT_EQ(world.run(QStringLiteral("git"),
                      QStringList{"-C", vault} + kUsersIdentity + QStringList{"-c", "core.editor=true", "rebase", "--continue"},
                      &said),
            0)
      << said.toStdString();

  ASSERT_TRUE(waitUntil([&] { return committed(world, kStandup).contains(QStringLiteral("launch")); }, 60000))
      << world.appLog().toStdString();
  QByteArray usersCommit;
  ASSERT_EQ(world.run(QStringLiteral("git"), {"-C", vault, "log", "-1", "--format=%H", "--grep=Plan C"}, &usersCommit), 0);
  QByteArray touched;
  ASSERT_EQ(world.run(QStringLiteral("git"),
                      {"-C", vault, "show", "--name-only", "--format=", QString::fromUtf8(usersCommit).trimmed()}, &touched),
            0);
  EXPECT_EQ(QString::fromUtf8(touched).trimmed(), kPlan);
  EXPECT_TRUE(committed(world, kPlan).contains(QStringLiteral("Plan B, then C.")));
  // The sentence about the rebase goes with it.
  const bool bannerGone = waitUntil(
      [&] { return !world.desktop().readText(librarySidebar(*window)).contains(QStringLiteral("either way")); }, 60000);
  world.screenshot(QStringLiteral("library-after-the-users-continue"), *window);
  EXPECT_TRUE(bannerGone) << world.desktop().readText(*window).toStdString();
  world.stopApp();
  EXPECT_TRUE(changedInTheWorkingTree(world).isEmpty()) << changedInTheWorkingTree(world).join(u'\n').toStdString();
}

}  // namespace
}  // namespace brevio::e2e
