#include "settings/NotesPage.h"

#include "meeting/NoteStyleDefaults.h"
#include "platform/core/AppPaths.h"
#include "platform/core/NotificationCenter.h"
#include "settings/SettingsFixture.h"
#include "support/TestSupport.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"
#include "vault/VaultStore.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

namespace brevio {
namespace {

using test::SettingsTest;

class NotesPageTest : public SettingsTest {
 protected:
  NotesPageTest() {
    NotificationCenter::shared().observe(QLatin1String(VaultStore::kNotesChangedOnDisk), &context,
                                         [this](const QVariant&) { ++reloads; });
  }
  static QStringList menuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
  }
  QObject context;
  int reloads = 0;
};

TEST_F(NotesPageTest, TheDefaultFolderOffersNoReset) {
  defaults().remove(QStringLiteral("vaultPath"));
  NotesPage page;
  EXPECT_EQ(page.locationRow()->pathLabel()->text(), QStringLiteral("~/vault (default)"));
  EXPECT_EQ(menuTexts(page.vaultMenu()), (QStringList{"Copy path", "Show in Files"}));
  page.copyVaultPath();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QDir::homePath() + QStringLiteral("/vault"));
}

TEST_F(NotesPageTest, ChoosingAFolderRepointsTheVaultAndResetGoesBack) {
  const QString chosen = test::makeTempFolder(QStringLiteral("chosen"));
  settingsHooks().chooseFolder = [&](QWidget*) { return std::optional<QString>(chosen); };
  NotesPage page;
  page.chooseVaultFolder();
  EXPECT_EQ(defaults().string(QStringLiteral("vaultPath")), chosen);
  EXPECT_EQ(VaultStore::vaultRoot(), chosen);
  EXPECT_EQ(reloads, 1);
  EXPECT_TRUE(menuTexts(page.vaultMenu()).contains(QStringLiteral("Reset to ~/vault")));
  page.resetVaultFolder();
  EXPECT_FALSE(defaults().hasStoredValue(QStringLiteral("vaultPath")));
  EXPECT_EQ(VaultStore::vaultRoot(), QDir::homePath() + QStringLiteral("/vault"));
  EXPECT_EQ(reloads, 2);
  EXPECT_FALSE(menuTexts(page.vaultMenu()).contains(QStringLiteral("Reset to ~/vault")));
}

TEST_F(NotesPageTest, FoldersThatCannotHoldNotesAreRefusedWithAReason) {
  NotesPage page;
  const QString before = VaultStore::vaultRoot();
  QDir().mkpath(appDataFolder() + QStringLiteral("/inside"));
  // A folder not made yet can be made, but not under a file.
  const QString file = test::makeTempFolder(QStringLiteral("home")) + QStringLiteral("/notes.txt");
  ASSERT_TRUE(test::putFile(file, "a file of the user's"));
  for (const QString& folder : {appDataFolder() + QStringLiteral("/inside"), file + QStringLiteral("/notes")}) {
    page.applyVaultFolder(folder);
    EXPECT_EQ(VaultStore::vaultRoot(), before) << folder.toStdString();
    ASSERT_NE(page.openAlert(), nullptr);
    EXPECT_EQ(page.openAlert()->text().isEmpty(), false);
    page.openAlert()->close();
  }
  EXPECT_EQ(reloads, 0);
}

TEST_F(NotesPageTest, ANotesFolderThatCannotBeMadeIsNamedUntilItCanBe) {
  const QString vault = test::makeTempFolder(QStringLiteral("home")) + QStringLiteral("/vault");
  ASSERT_TRUE(test::putFile(vault, "a file of the user's"));
  defaults().set(QStringLiteral("vaultPath"), vault);
  NotesPage page;
  ASSERT_NE(page.folderProblem(), nullptr);
  EXPECT_TRUE(page.folderProblem()->text().contains(QStringLiteral("a file stands in its place")))
      << page.folderProblem()->text().toStdString();
  EXPECT_EQ(test::fileBytes(vault), QByteArray("a file of the user's"));

  // Once the file is moved aside, the page shown again makes the folder and says nothing more.
  ASSERT_TRUE(QFile::rename(vault, vault + QStringLiteral(".txt")));
  page.show();
  EXPECT_EQ(page.folderProblem(), nullptr);
  EXPECT_TRUE(QFileInfo(vault).isDir());
}

// Opening the page looks at the folder as a write would: one that held
// notes and is gone now is named, never made again.
TEST_F(NotesPageTest, AFolderThatHeldNotesAndIsGoneIsNamedAndNotMadeAgain) {
  const QString home = test::makeTempFolder(QStringLiteral("home"));
  const QString vault = home + QStringLiteral("/Notes");
  ASSERT_TRUE(test::putFile(vault + QStringLiteral("/meetings/2026/03/a.md"), "a"));
  VaultStore::rememberVault(vault, true);
  defaults().set(QStringLiteral("vaultPath"), vault);
  ASSERT_TRUE(QFile::rename(vault, home + QStringLiteral("/unplugged")));
  NotesPage page;
  page.show();
  ASSERT_NE(page.folderProblem(), nullptr);
  EXPECT_TRUE(page.folderProblem()->text().contains(QStringLiteral("is not there: is its drive connected?")))
      << page.folderProblem()->text().toStdString();
  EXPECT_FALSE(QFileInfo::exists(vault)) << "opening the page made the folder again, empty";

  ASSERT_TRUE(QFile::rename(home + QStringLiteral("/unplugged"), vault));
  page.hide();
  page.show();
  EXPECT_EQ(page.folderProblem(), nullptr);
}

TEST_F(NotesPageTest, ASyncingFolderWaitsForTheUsersAnswer) {
  const QString dropbox = QDir::homePath() + QStringLiteral("/Dropbox/Notes");
  QDir().mkpath(dropbox);
  settingsHooks().chooseFolder = [&](QWidget*) { return std::optional<QString>(dropbox); };
  NotesPage page;
  page.chooseVaultFolder();
  ASSERT_TRUE(page.pendingVault().has_value());
  EXPECT_TRUE(page.pendingVault()->warning.startsWith(QStringLiteral("Dropbox syncs ~/Dropbox")));
  EXPECT_EQ(page.openAlert()->windowTitle(), QStringLiteral("Sync can damage notes here"));
  EXPECT_NE(VaultStore::vaultRoot(), dropbox);
  test::saveScreenshot(page.openAlert(), QStringLiteral("notes-sync-warning"));
  page.usePendingVault();
  EXPECT_EQ(VaultStore::vaultRoot(), dropbox);
  EXPECT_FALSE(page.pendingVault().has_value());
}

TEST_F(NotesPageTest, ForgettingMissingFoldersNamesThemAndTheRisk) {
  const QString home = QDir::homePath();
  for (const QString& name : {QStringLiteral("gone-a"), QStringLiteral("gone-b")}) {
    QDir().mkpath(home + u'/' + name);
    VaultStore::rememberVault(home + u'/' + name, true);
    QDir(home + u'/' + name).removeRecursively();
  }
  NotesPage page;
  EXPECT_TRUE(menuTexts(page.vaultMenu()).contains(QStringLiteral("Forget missing folders…")));
  page.askToForgetMissingVaults();
  EXPECT_EQ(page.forgetMissingMessage(),
            QStringLiteral("~/gone-a\n~/gone-b\n\nIf one is on a drive that is just unplugged, cancel and plug it in. "
                           "Recordings whose notes lived only there will be deleted."));
  page.forgetMissingVaults();
  EXPECT_TRUE(page.missingVaults().isEmpty());
  EXPECT_FALSE(menuTexts(page.vaultMenu()).contains(QStringLiteral("Forget missing folders…")));
}

TEST_F(NotesPageTest, NameStyleAndInstructionsAreStoredAsTyped) {
  settingsHooks().detectedUserName = [] { return std::optional<QString>(QStringLiteral("Ada Lovelace")); };
  NotesPage page;
  EXPECT_EQ(page.nameRow()->caption()->text(),
            QStringLiteral("Leave empty to use Ada Lovelace, the name Tavlin found on this computer."));
  page.nameField()->lineEdit()->setText(QStringLiteral("  Grace "));
  EXPECT_EQ(defaults().string(QStringLiteral("userName")), QStringLiteral("Grace"));
  page.nameField()->lineEdit()->clear();
  EXPECT_EQ(defaults().string(QStringLiteral("userName")), QString());
  page.chooseNoteStyle(NoteStyle::Interview);
  EXPECT_EQ(storedDefaultNoteStyle(), NoteStyle::Interview);
  EXPECT_EQ(page.styleMenu()->value(), QStringLiteral("Interview"));
  page.instructionsEditor()->setPlainText(QStringLiteral("Keep it under 200 words."));
  EXPECT_EQ(noteCustomInstructions(), QStringLiteral("Keep it under 200 words."));
}

}  // namespace
}  // namespace brevio
