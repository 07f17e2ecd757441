// The banner that says why nothing commits in the notes folder, against a
// real repository with a rebase the user started: it shows, and it goes
// once the user undoes the rebase, with no note written meanwhile to set off
// a commit run.
#include "meeting/VaultRefusalBanner.h"

#include "GitInFolder.h"
#include "panel/BrevioModel.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"
#include "vault/VaultGit.h"

#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

bool git(const QString& folder, const QStringList& arguments) { return test::gitInFolder(folder, arguments); }

bool write(const QString& path, const QByteArray& text) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

bool waitFor(const std::function<bool()>& done) {
  for (QDeadlineTimer limit(std::chrono::seconds(90)); !done() && !limit.hasExpired();) QTest::qWait(10);
  return done();
}

TEST(VaultRefusalBanner, ShowsWhileTheUsersRebaseStandsAndGoesOnceItIsUndone) {
  VaultGit::resetForTesting();
  const QString vault = test::makeTempFolder(QStringLiteral("refused"));
  ASSERT_TRUE(QDir(vault).mkpath(QStringLiteral("meetings")));
  ASSERT_TRUE(git(vault, {"init", "-q"}));
  ASSERT_TRUE(write(vault + QStringLiteral("/meetings/a.md"), "base\n"));
  ASSERT_TRUE(git(vault, {"add", "-A"}) && git(vault, {"commit", "-qm", "Base"}));
  ASSERT_TRUE(git(vault, {"checkout", "-q", "-b", "theirs"}));
  ASSERT_TRUE(write(vault + QStringLiteral("/meetings/a.md"), "theirs\n") && git(vault, {"commit", "-qam", "Theirs"}));
  ASSERT_TRUE(git(vault, {"checkout", "-q", "-"}));
  ASSERT_TRUE(write(vault + QStringLiteral("/meetings/a.md"), "mine\n") && git(vault, {"commit", "-qam", "Mine"}));
  EXPECT_FALSE(git(vault, {"rebase", "-q", "theirs"})) << "the rebase should stop at its conflict";
  ASSERT_TRUE(VaultGit::rebaseInProgress(vault + QStringLiteral("/.git")));

  BrevioModel model;
  VaultRefusalBanner banner(model, [vault] { return vault; });
  ASSERT_TRUE(write(vault + QStringLiteral("/meetings/b.md"), "B\n"));
  VaultGit::commit({QStringLiteral("meetings/b.md")}, QStringLiteral("Note B"), vault);
  ASSERT_TRUE(waitFor([&] { return model.banner().has_value(); }));
  EXPECT_TRUE(model.banner()->text.startsWith(QStringLiteral("A rebase Tavlin did not start"))) << model.banner()->text.toStdString();

  ASSERT_TRUE(git(vault, {"rebase", "--abort"}));
  EXPECT_TRUE(waitFor([&] { return !model.banner().has_value(); })) << "the banner outlived the rebase";
  VaultGit::queue().drain();
  EXPECT_TRUE(VaultGit::pendingPaths(vault).isEmpty()) << "the note that waited did not commit";

  // A banner of another cause put over it is left alone when the refusal ends.
  EXPECT_FALSE(git(vault, {"rebase", "-q", "theirs"}));
  VaultGit::commit({QStringLiteral("meetings/b.md")}, QStringLiteral("Note B again"), vault);
  ASSERT_TRUE(waitFor([&] { return model.banner().has_value(); })) << "the second rebase was not told";
  model.setProblemText(QStringLiteral("The microphone stopped responding; the note has what was recorded."));
  ASSERT_TRUE(git(vault, {"rebase", "--abort"}));
  ASSERT_TRUE(waitFor([&] { return VaultGit::pendingPaths(vault).isEmpty(); })) << "no run after the rebase ended";
  // The run that took the note goes on to sync and to tell the banner; it
  // must end before the test does, or it runs git while the process exits.
  VaultGit::queue().drain();
  QCoreApplication::processEvents();
  ASSERT_TRUE(model.banner().has_value());
  EXPECT_EQ(model.banner()->text, QStringLiteral("The microphone stopped responding; the note has what was recorded."));
}

// The refusal spoke of the folder chosen before Settings › Notes changed it;
// the new folder's own refusal is told again, even for the same remote.
TEST(VaultRefusalBanner, GoesWhenTheNotesFolderChangesAndTheNewFoldersRefusalIsTold) {
  VaultGit::resetForTesting();
  UserDefaults defaults(test::makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json"));
  UserDefaults::overrideStandard(&defaults);
  const QString peer = test::makeTempFolder(QStringLiteral("peer")) + QStringLiteral("/notes.git");
  ASSERT_TRUE(git(QDir::tempPath(), {"init", "-q", "--bare", peer}));
  const auto withRemote = [&peer](const QString& name) {
    const QString vault = test::makeTempFolder(name);
    EXPECT_TRUE(QDir(vault).mkpath(QStringLiteral("meetings")));
    EXPECT_TRUE(git(vault, {"init", "-q"}) && git(vault, {"remote", "add", "origin", peer}));
    EXPECT_TRUE(write(vault + QStringLiteral("/meetings/a.md"), "A\n"));
    return vault;
  };
  QString chosen = withRemote(QStringLiteral("first"));
  BrevioModel model;
  VaultRefusalBanner banner(model, [&chosen] { return chosen; });
  VaultGit::commit({QStringLiteral("meetings/a.md")}, QStringLiteral("Note A"), chosen);
  ASSERT_TRUE(waitFor([&] { return model.banner().has_value(); }));
  const QString first = model.banner()->text;

  chosen = withRemote(QStringLiteral("second"));
  UserDefaults::standard().set(QStringLiteral("vaultPath"), chosen);
  EXPECT_TRUE(waitFor([&] { return !model.banner().has_value(); })) << "the old folder's refusal stayed";
  VaultGit::commit({QStringLiteral("meetings/a.md")}, QStringLiteral("Note A"), chosen);
  ASSERT_TRUE(waitFor([&] { return model.banner().has_value(); })) << "the new folder's refusal was not told";
  EXPECT_EQ(model.banner()->text, first);
  EXPECT_EQ(model.banner()->action ? model.banner()->actionLabel : std::nullopt, QStringLiteral("Allow"));
  VaultGit::queue().drain();
  UserDefaults::overrideStandard(nullptr);
}

// A remote that leads to another folder of this computer: the banner names
// it and offers to allow it; allowed there, the sync goes and the banner
// with it.
TEST(VaultRefusalBanner, OffersToAllowAPlaceOfThisComputerAndTheSyncGoesOnceAllowed) {
  VaultGit::resetForTesting();
  UserDefaults defaults(test::makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json"));
  UserDefaults::overrideStandard(&defaults);
  const QString vault = test::makeTempFolder(QStringLiteral("notes"));
  const QString peer = test::makeTempFolder(QStringLiteral("peer")) + QStringLiteral("/notes.git");
  ASSERT_TRUE(git(QDir::tempPath(), {"init", "-q", "--bare", peer}));
  ASSERT_TRUE(QDir(vault).mkpath(QStringLiteral("meetings")));
  ASSERT_TRUE(git(vault, {"init", "-q"}) && git(vault, {"remote", "add", "origin", peer}));

  BrevioModel model;
  VaultRefusalBanner banner(model, [vault] { return vault; });
  ASSERT_TRUE(write(vault + QStringLiteral("/meetings/a.md"), "A\n"));
  VaultGit::commit({QStringLiteral("meetings/a.md")}, QStringLiteral("Note A"), vault);
  ASSERT_TRUE(waitFor([&] { return model.banner().has_value(); }));
  const BrevioModel::Banner shown = *model.banner();
  EXPECT_TRUE(shown.text.contains(QFileInfo(peer).canonicalFilePath() + QStringLiteral(" on this computer")))
      << shown.text.toStdString();
  ASSERT_EQ(shown.actionLabel, QStringLiteral("Allow"));
  EXPECT_FALSE(git(peer, {"rev-parse", "-q", "--verify", "HEAD"})) << "pushed before the user allowed it";

  shown.action();
  EXPECT_TRUE(waitFor([&] { return !model.banner().has_value(); })) << "the banner outlived the answer";
  VaultGit::queue().drain();
  EXPECT_TRUE(git(peer, {"rev-parse", "-q", "--verify", "HEAD"})) << "the sync did not go once allowed";
  UserDefaults::overrideStandard(nullptr);
}

}  // namespace
}  // namespace brevio
