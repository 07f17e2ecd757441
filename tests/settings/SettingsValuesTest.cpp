#include "settings/SettingsFixture.h"

#include "platform/core/FeatureSwitch.h"
#include "platform/core/NotificationCenter.h"
#include "recording/RecordingStore.h"
#include "settings/SettingsValues.h"
#include "settings/UserName.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace brevio {
namespace {

using test::SettingsTest;

class SettingsValues : public SettingsTest {};

TEST_F(SettingsValues, ReadersFallBackToTheirDefaultsForMissingWrongOrUnknownValues) {
  struct Case {
    const char* key;
    QVariant stored;  // invalid: missing
    std::function<QString()> read;
    QString expected;
  };
  const auto retention = [] { return QString::number(storedAudioRetentionDays()); };
  const auto appearance = [] { return appearanceRawValue(storedAppearance()); };
  const auto prompt = [] { return callPromptEnabled() ? QStringLiteral("on") : QStringLiteral("off"); };
  const auto preRoll = [] { return preRollEnabled() ? QStringLiteral("on") : QStringLiteral("off"); };
  const std::vector<Case> cases = {
      {"audioRetentionDays", 14, retention, "0"},
      {"audioRetentionDays", -7, retention, "0"},
      {"audioRetentionDays", 30, retention, "30"},
      {"audioRetentionDays", {}, retention, "0"},
      {"appearance", QStringLiteral("Dark"), appearance, "system"},
      {"appearance", QStringLiteral("dark"), appearance, "dark"},
      {"appearance", {}, appearance, "system"},
      {"callPromptEnabled", {}, prompt, "on"},
      {"callPromptEnabled", false, prompt, "off"},
      {"callPromptEnabled", QStringLiteral("false"), prompt, "on"},
      {"preRollEnabled", false, preRoll, "off"},
      {"preRollEnabled", 0, preRoll, "on"},
  };
  for (const Case& c : cases) {
    defaults().remove(QLatin1String(c.key));
    if (c.stored.isValid()) defaults().set(QLatin1String(c.key), c.stored);
    EXPECT_EQ(c.read(), c.expected) << c.key << " " << c.stored.toString().toStdString();
  }
}

TEST_F(SettingsValues, PlacementIsWrittenAndAnnouncedOnlyWhenItChanges) {
  int posted = 0;
  QObject context;
  NotificationCenter::shared().observe(QLatin1String(kPanelPlacementChangedNotification), &context,
                                       [&](const QVariant&) { ++posted; });
  EXPECT_FALSE(panelPrefersFloating());
  storePanelPrefersFloating(false);
  EXPECT_EQ(posted, 0);
  EXPECT_FALSE(defaults().hasStoredValue(QLatin1String(kPanelPlacementKey)));
  storePanelPrefersFloating(true);
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(defaults().string(QLatin1String(kPanelPlacementKey)), QStringLiteral("alwaysFloating"));
  EXPECT_TRUE(panelPrefersFloating());
  // The feature switch off: never floating, whatever is stored.
  setFeatureSwitchEntry(featureSwitchKey(FeatureSwitch::PanelPlacement), false);
  EXPECT_FALSE(panelPrefersFloating());
  clearFeatureSwitchEntries();
  EXPECT_EQ(placementFromRawValue(QStringLiteral("floating")), std::nullopt);
}

TEST_F(SettingsValues, NamesKitsAndOwnModelPreferences) {
  storeUserName(QStringLiteral("  \n"));
  EXPECT_EQ(defaults().string(QStringLiteral("userName")), QString());
  defaults().set(QStringLiteral("userName"), QStringLiteral(" \tAda  Lovelace\n"));
  EXPECT_EQ(storedUserName(), QStringLiteral("Ada  Lovelace"));

  defaults().set(QStringLiteral("recoveryKitConfirmed."), true);
  EXPECT_FALSE(recoveryKitConfirmed(QString()));
  defaults().set(QStringLiteral("recoveryKitConfirmed.team-1"), true);
  EXPECT_TRUE(recoveryKitConfirmed(QStringLiteral("team-1")));
  EXPECT_FALSE(recoveryKitConfirmed(QStringLiteral("team-2")));

  struct Case {
    QVariant provider;
    QVariant last;
    BrainKind expected;
  };
  const std::vector<Case> cases = {
      {QStringLiteral("anthropic"), QStringLiteral("glm"), BrainKind::Anthropic},
      {QStringLiteral("brevioCloud"), QStringLiteral("glm"), BrainKind::Glm},
      {{}, {}, BrainKind::Kimi},
      {QStringLiteral("nonsense"), QStringLiteral("brevioCloud"), BrainKind::Kimi},
  };
  for (const Case& c : cases) {
    defaults().remove(QStringLiteral("brainProvider"));
    defaults().remove(QStringLiteral("lastOwnBrain"));
    if (c.provider.isValid()) defaults().set(QStringLiteral("brainProvider"), c.provider);
    if (c.last.isValid()) defaults().set(QStringLiteral("lastOwnBrain"), c.last);
    EXPECT_EQ(preferredOwnBrain(), c.expected) << c.provider.toString().toStdString();
  }
}

TEST_F(SettingsValues, SyncingFolderWarningComparesWholeResolvedComponents) {
  const QString home = test::makeTempFolder(QStringLiteral("home"));
  QDir().mkpath(home + QStringLiteral("/Dropbox/Notes"));
  QDir().mkpath(home + QStringLiteral("/DropboxArchive"));
  QDir().mkpath(home + QStringLiteral("/Plain"));
  QFile::link(home + QStringLiteral("/Dropbox/Notes"), home + QStringLiteral("/linked"));
  const QString tail = QStringLiteral(", and its sync daemon rewrites files while Tavlin is still writing a note, "
                                      "which can leave the note truncated.");
  EXPECT_EQ(syncingFolderWarning(home + QStringLiteral("/Dropbox/Notes"), home),
            QStringLiteral("Dropbox syncs ~/Dropbox") + tail);
  EXPECT_EQ(syncingFolderWarning(home + QStringLiteral("/Dropbox"), home), QStringLiteral("Dropbox syncs ~/Dropbox") + tail);
  EXPECT_EQ(syncingFolderWarning(home + QStringLiteral("/linked"), home), QStringLiteral("Dropbox syncs ~/Dropbox") + tail);
  EXPECT_EQ(syncingFolderWarning(home + QStringLiteral("/DropboxArchive"), home), std::nullopt);
  EXPECT_EQ(syncingFolderWarning(home + QStringLiteral("/Plain"), home), std::nullopt);
}

TEST_F(SettingsValues, NotesFolderRefusesTheDataFolderAndFoldersItCannotUse) {
  const QString data = test::makeTempFolder(QStringLiteral("data"));
  QDir().mkpath(data + QStringLiteral("/inside"));
  const QString locked = test::makeTempFolder(QStringLiteral("locked"));
  QFile::setPermissions(locked, QFileDevice::ReadOwner);
  const QString fine = test::makeTempFolder(QStringLiteral("fine"));
  EXPECT_TRUE(notesFolderProblem(data, data).has_value());
  EXPECT_TRUE(notesFolderProblem(data + QStringLiteral("/inside"), data).has_value());
  // A folder not made yet is made by the first note where it can be: in a
  // folder the user may write, not under a file nor in the data folder.
  EXPECT_EQ(notesFolderProblem(fine + QStringLiteral("/missing/notes"), data), std::nullopt);
  QFile file(fine + QStringLiteral("/plain.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_TRUE(notesFolderProblem(fine + QStringLiteral("/plain.txt/notes"), data).has_value());
  EXPECT_TRUE(notesFolderProblem(data + QStringLiteral("/missing"), data).has_value());
  EXPECT_TRUE(notesFolderProblem(QStringLiteral("relative/notes"), data).has_value());
  if (::geteuid() != 0) {
    EXPECT_TRUE(notesFolderProblem(locked, data).has_value());
    EXPECT_TRUE(notesFolderProblem(locked + QStringLiteral("/missing"), data).has_value());
  }
  EXPECT_EQ(notesFolderProblem(fine, data), std::nullopt);
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Sets or clears the folder's immutable flag; false where the file system
// or the process may not (the flag needs CAP_LINUX_IMMUTABLE).
bool setImmutable(const QString& folder, bool immutable) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// A folder that cannot be used is refused with the reason it cannot: one
// that cannot be made says so and why, even inside the user's own folder.
TEST_F(SettingsValues, NotesFolderRefusalsSayWhatStandsInTheWay) {
  const QString data = test::makeTempFolder(QStringLiteral("data"));
  const QString fine = test::makeTempFolder(QStringLiteral("fine"));
  ASSERT_TRUE(test::putFile(fine + QStringLiteral("/plain.txt"), {}));
  struct Case {
    QString folder;
    QString refusal;
  };
  QVector<Case> cases{
      {fine + QStringLiteral("/plain.txt"), QStringLiteral("That is a file, not a folder. Choose a folder.")},
      {fine + QStringLiteral("/plain.txt/notes"),
       QStringLiteral("Tavlin can't make that folder, because %1/plain.txt is a file. Choose another folder.").arg(fine)},
      {QStringLiteral("relative/notes"), QStringLiteral("That is not a full path. Choose the folder by its full path.")},
  };
  const QString locked = test::makeTempFolder(QStringLiteral("locked"));
  if (::geteuid() != 0) {
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    cases.append({locked + QStringLiteral("/notes"),
                  QStringLiteral("Tavlin can't make that folder inside %1 (permission denied). Choose another folder.")
                      .arg(locked)});
    cases.append({locked, QStringLiteral("Tavlin can't read and write that folder (permission denied). Choose a folder "
                                         "you can write in.")});
  }
  const QString immutable = test::makeTempFolder(QStringLiteral("immutable"));
  const bool flagged = setImmutable(immutable, true);
  if (flagged) {
    cases.append({immutable + QStringLiteral("/notes"),
                  QStringLiteral("Tavlin can't make that folder inside %1 (operation not permitted). Choose another "
                                 "folder.")
                      .arg(immutable)});
  }
  for (const Case& c : cases) EXPECT_EQ(notesFolderProblem(c.folder, data), c.refusal) << c.folder.toStdString();
  if (flagged) setImmutable(immutable, false);
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(SettingsVersion, MissingPartsReadAsQuestionMarks) {
  EXPECT_EQ(appVersionText(QStringLiteral("1.4"), QString()), QStringLiteral("1.4 (?)"));
  EXPECT_EQ(appVersionText(QStringLiteral("1.4"), QStringLiteral("87")), QStringLiteral("1.4 (87)"));
}

}  // namespace
}  // namespace brevio
