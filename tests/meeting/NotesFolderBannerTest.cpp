// The banner that says the notes folder cannot be made: shown when a writer
// meets that, gone once the cause is (the folder then made), and never put
// over a banner of another cause.
#include "meeting/NotesFolderBanner.h"

#include "panel/BrevioModel.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"
#include "vault/VaultRoom.h"
#include "vault/VaultStore.h"

#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

bool waitFor(const std::function<bool()>& done) {
  for (QDeadlineTimer limit(std::chrono::seconds(90)); !done() && !limit.hasExpired();) QTest::qWait(10);
  return done();
}

TEST(NotesFolderBanner, ShowsWhyTheFolderCannotBeMadeAndGoesOnceItIsMade) {
  const QString vault = test::makeTempFolder(QStringLiteral("home")) + QStringLiteral("/vault");
  ASSERT_TRUE(test::putFile(vault, "a file of the user's"));
  BrevioModel model;
  NotesFolderBanner banner(model, [vault] { return vault; });

  const VaultRoom refused = openVaultRoom(vault);  // as onboarding's end opens it
  ASSERT_FALSE(refused.problem.isEmpty());
  ASSERT_TRUE(waitFor([&] { return model.banner().has_value(); }));
  EXPECT_EQ(model.banner()->text, refused.problem);

  ASSERT_TRUE(QFile::rename(vault, vault + QStringLiteral(".txt")));
  EXPECT_TRUE(waitFor([&] { return !model.banner().has_value(); })) << "the banner outlived its cause";
  EXPECT_TRUE(QFileInfo(vault).isDir()) << "the folder was not made once it could be";
}

TEST(NotesFolderBanner, LeavesABannerOfAnotherCauseAlone) {
  const QString vault = test::makeTempFolder(QStringLiteral("home")) + QStringLiteral("/vault");
  ASSERT_TRUE(test::putFile(vault, "a file of the user's"));
  BrevioModel model;
  NotesFolderBanner banner(model, [vault] { return vault; });
  const QString other = QStringLiteral("Couldn't save the note. The meeting is kept, so you can try again.");
  model.setProblemText(other);
  (void)openVaultRoom(vault);
  QTest::qWait(100);
  ASSERT_TRUE(model.banner().has_value());
  EXPECT_EQ(model.banner()->text, other);

  // Nor is one put over it later taken away when the folder can be made.
  model.setProblemText(std::nullopt);
  (void)openVaultRoom(vault);
  ASSERT_TRUE(waitFor([&] { return model.banner().has_value(); }));
  const QString microphone = QStringLiteral("The microphone stopped responding; the note has what was recorded.");
  model.setProblemText(microphone);
  ASSERT_TRUE(QFile::rename(vault, vault + QStringLiteral(".txt")));
  QTest::qWait(2500);
  ASSERT_TRUE(model.banner().has_value());
  EXPECT_EQ(model.banner()->text, microphone);
}

// The banner spoke of the folder chosen before Settings › Notes changed it.
TEST(NotesFolderBanner, GoesWhenTheNotesFolderChanges) {
  UserDefaults defaults(test::makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json"));
  UserDefaults::overrideStandard(&defaults);
  const QString vault = test::makeTempFolder(QStringLiteral("home")) + QStringLiteral("/vault");
  ASSERT_TRUE(test::putFile(vault, "a file of the user's"));
  QString chosen = vault;
  BrevioModel model;
  NotesFolderBanner banner(model, [&chosen] { return chosen; });
  (void)openVaultRoom(vault);
  ASSERT_TRUE(waitFor([&] { return model.banner().has_value(); }));

  // Gone with the change, not at the banner's next look at the folder.
  chosen = test::makeTempFolder(QStringLiteral("other"));
  UserDefaults::standard().set(QStringLiteral("vaultPath"), chosen);
  QCoreApplication::processEvents();
  EXPECT_FALSE(model.banner().has_value()) << "the old folder's banner stayed";
  QTest::qWait(2500);  // past the banner's second look
  EXPECT_FALSE(model.banner().has_value());
  UserDefaults::overrideStandard(nullptr);
}

TEST(NotesFolderBanner, WaitsForAFolderThatHeldNotesAndNeverMakesItAgain) {
  UserDefaults defaults(test::makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json"));
  UserDefaults::overrideStandard(&defaults);
  const QString home = test::makeTempFolder(QStringLiteral("home"));
  const QString vault = home + QStringLiteral("/Notes");
  ASSERT_TRUE(test::putFile(vault + QStringLiteral("/meetings/2026/03/a.md"), "a"));
  VaultStore::rememberVault(vault, true);
  ASSERT_TRUE(QFile::rename(vault, home + QStringLiteral("/unplugged")));
  BrevioModel model;
  NotesFolderBanner banner(model, [vault] { return vault; });

  const VaultRoom refused = openVaultRoom(vault);
  ASSERT_TRUE(waitFor([&] { return model.banner().has_value(); }));
  EXPECT_EQ(model.banner()->text, refused.problem);
  QTest::qWait(2500);  // past the banner's second look
  EXPECT_FALSE(QFileInfo::exists(vault)) << "the banner's look made the folder again";
  ASSERT_TRUE(model.banner().has_value());

  ASSERT_TRUE(QFile::rename(home + QStringLiteral("/unplugged"), vault));
  EXPECT_TRUE(waitFor([&] { return !model.banner().has_value(); })) << "the banner outlived its cause";
  UserDefaults::overrideStandard(nullptr);
}

}  // namespace
}  // namespace brevio
