#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"
#include "platform/core/UnreadableSettings.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace brevio {
namespace {

QString defaultsFile() { return test::makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json"); }

TEST(UserDefaults, RegisteredValuesAreReadButNeverWritten) {
  const QString path = defaultsFile();
  {
    UserDefaults defaults(path);
    defaults.registerDefaults({{QStringLiteral("NSAutoFillHeuristicsEnabled"), false},
                               {QStringLiteral("audioRetentionDays"), 30}});
    EXPECT_FALSE(defaults.boolean(QStringLiteral("NSAutoFillHeuristicsEnabled")));
    EXPECT_TRUE(defaults.contains(QStringLiteral("NSAutoFillHeuristicsEnabled")));
    EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("NSAutoFillHeuristicsEnabled")));
    EXPECT_EQ(defaults.integer(QStringLiteral("audioRetentionDays")), 30);
    defaults.set(QStringLiteral("vaultPath"), QStringLiteral("/notes"));
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray written = file.readAll();
  EXPECT_TRUE(written.contains("vaultPath"));
  EXPECT_FALSE(written.contains("NSAutoFillHeuristicsEnabled"));
  EXPECT_FALSE(written.contains("audioRetentionDays"));

  UserDefaults reread(path);
  EXPECT_FALSE(reread.contains(QStringLiteral("NSAutoFillHeuristicsEnabled")));
}

TEST(UserDefaults, StoredValueWinsOverRegistration) {
  UserDefaults defaults(defaultsFile());
  defaults.set(QStringLiteral("NSAutoFillHeuristicsEnabled"), true);
  defaults.registerDefaults({{QStringLiteral("NSAutoFillHeuristicsEnabled"), false}});
  EXPECT_TRUE(defaults.boolean(QStringLiteral("NSAutoFillHeuristicsEnabled")));
  defaults.remove(QStringLiteral("NSAutoFillHeuristicsEnabled"));
  EXPECT_FALSE(defaults.boolean(QStringLiteral("NSAutoFillHeuristicsEnabled")));
}

TEST(UserDefaults, EveryValueTypeSurvivesAReload) {
  const QString path = defaultsFile();
  const QDateTime when(QDate(2026, 5, 4), QTime(13, 37, 12, 250), QTimeZone::utc());
  {
    UserDefaults defaults(path);
    defaults.set(QStringLiteral("bool"), true);
    defaults.set(QStringLiteral("int"), qint64(1) << 40);
    defaults.set(QStringLiteral("double"), 2.5);
    defaults.set(QStringLiteral("string"), QStringLiteral("Grüße \"quoted\""));
    defaults.set(QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    defaults.set(QStringLiteral("data"), QByteArray("\x00\x01\xff", 3));
    defaults.set(QStringLiteral("date"), when);
    defaults.set(QStringLiteral("dict"), QVariantMap{{QStringLiteral("nested"), 7}, {QStringLiteral("at"), when}});
  }
  UserDefaults defaults(path);
  EXPECT_TRUE(defaults.boolean(QStringLiteral("bool")));
  EXPECT_EQ(defaults.integer(QStringLiteral("int")), qint64(1) << 40);
  EXPECT_DOUBLE_EQ(defaults.real(QStringLiteral("double")), 2.5);
  EXPECT_EQ(defaults.string(QStringLiteral("string")), QStringLiteral("Grüße \"quoted\""));
  EXPECT_EQ(defaults.stringList(QStringLiteral("list")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(defaults.data(QStringLiteral("data")), QByteArray("\x00\x01\xff", 3));
  EXPECT_EQ(defaults.date(QStringLiteral("date")), when);
  const QVariantMap dict = defaults.dictionary(QStringLiteral("dict"));
  EXPECT_EQ(dict.value(QStringLiteral("nested")).toLongLong(), 7);
  EXPECT_EQ(dict.value(QStringLiteral("at")).toDateTime(), when);
  EXPECT_FALSE(defaults.string(QStringLiteral("missing")).has_value());
  EXPECT_FALSE(defaults.date(QStringLiteral("string")).has_value());
}

TEST(UserDefaults, FileIsOwnerOnlyAndChangesAreSignalledPerKey) {
  const QString path = defaultsFile();
  UserDefaults defaults(path);
  QSignalSpy spy(&defaults, &UserDefaults::changed);
  defaults.set(QStringLiteral("brainProvider"), QStringLiteral("anthropic"));
  defaults.set(QStringLiteral("brainProvider"), QStringLiteral("anthropic"));  // unchanged: no signal
  defaults.remove(QStringLiteral("absent"));                                   // nothing removed: no signal
  defaults.remove(QStringLiteral("brainProvider"));
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("brainProvider"));
  EXPECT_EQ(permissionBits(path), 0600);
}

TEST(UserDefaults, AFailedSaveIsLoggedAndTheValueKept) {
  // A folder where the file should be: no one, root included, can write it.
  const QString path = defaultsFile();
  ASSERT_TRUE(QDir().mkpath(path));
  UserDefaults defaults(path);
  LogCapture log;
  defaults.set(QStringLiteral("vaultPath"), QStringLiteral("/home/me/notes"));
  EXPECT_EQ(defaults.string(QStringLiteral("vaultPath")), QStringLiteral("/home/me/notes"));
  EXPECT_TRUE(log.contains(QStringLiteral("settings could not be saved, changes last only until Tavlin quits:")));
  EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(UserDefaults, AnUnreadableFileIsKeptAsideLoggedAndNeverOverwritten) {
  const QString path = defaultsFile();
  // One trailing comma.
  const QByteArray text = "{\n  \"vaultPath\": \"/home/me/notes\",\n  \"calendarSources\": [\"/cal.ics\"],\n}\n";
  ASSERT_TRUE(writeFileAtomically(path, text).ok);
  LogCapture log;
  UserDefaults defaults(path);
  EXPECT_FALSE(defaults.contains(QStringLiteral("vaultPath")));
  const auto kept = defaults.string(QString::fromLatin1(kUnreadableSettingsFileKey));
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->startsWith(path + QStringLiteral(".unreadable-")));
  EXPECT_TRUE(log.contains(QStringLiteral("settings file could not be read; it was kept as ") + *kept));
  defaults.set(QStringLiteral("key"), 1);
  QFile aside(*kept);
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  EXPECT_EQ(aside.readAll(), text);
  UserDefaults reread(path);
  EXPECT_EQ(reread.integer(QStringLiteral("key")), 1);
  EXPECT_EQ(reread.string(QString::fromLatin1(kUnreadableSettingsFileKey)), *kept);

  // A second unreadable file gets a name of its own; an empty one is no loss.
  ASSERT_TRUE(writeFileAtomically(path, "[1, 2]").ok);
  const auto second = UserDefaults(path).string(QString::fromLatin1(kUnreadableSettingsFileKey));
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *kept);
  EXPECT_TRUE(QFile::exists(*second));
  ASSERT_TRUE(writeFileAtomically(path, "").ok);
  EXPECT_FALSE(UserDefaults(path).contains(QString::fromLatin1(kUnreadableSettingsFileKey)));
}

TEST(UserDefaults, AValueOfTheWrongTypeIsIgnoredWithALogLine) {
  const QString path = defaultsFile();
  ASSERT_TRUE(writeFileAtomically(path, R"({"vaultPath": 42, "calendarSources": "/one.ics", "since": "yesterday"})").ok);
  LogCapture log;
  UserDefaults defaults(path);
  EXPECT_EQ(defaults.string(QStringLiteral("vaultPath")), std::nullopt);
  EXPECT_TRUE(defaults.stringList(QStringLiteral("calendarSources")).isEmpty());
  EXPECT_EQ(defaults.date(QStringLiteral("since")), std::nullopt);
  EXPECT_EQ(defaults.string(QStringLiteral("missing")), std::nullopt);
  EXPECT_TRUE(log.contains(QStringLiteral("settings: the value of vaultPath is not text but qlonglong - ignored")))
      << log.lines().join(u'\n').toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("settings: the value of calendarSources is not a list of texts")));
  EXPECT_FALSE(log.contains(QStringLiteral("missing")));
  // Once per key.
  defaults.string(QStringLiteral("vaultPath"));
  EXPECT_EQ(log.lines().filter(QStringLiteral("vaultPath")).size(), 1);
}

// What another program (an editor, a script) leaves in the file.
void editFile(const QString& path, const QByteArray& json) { ASSERT_TRUE(writeFileAtomically(path, json).ok); }

QJsonObject fileObject(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

TEST(UserDefaults, AnOutsideEditOutlivesTheAppsNextWrite) {
  const QString path = defaultsFile();
  UserDefaults defaults(path);
  defaults.set(QStringLiteral("windowFrame"), QStringLiteral("0 0 800 600"));
  defaults.set(QStringLiteral("userName"), QStringLiteral("Ada"));
  defaults.set(QStringLiteral("oldKey"), true);
  // Outside: a key added, one changed, one removed.
  editFile(path, R"({"windowFrame": "0 0 800 600", "userName": "Ada Lovelace",
                     "teamSyncBaseURL": "https://team.example.com"})");
  defaults.set(QStringLiteral("windowFrame"), QStringLiteral("10 10 900 700"));
  const QJsonObject written = fileObject(path);
  EXPECT_EQ(written.value("teamSyncBaseURL").toString(), QStringLiteral("https://team.example.com"));
  EXPECT_EQ(written.value("userName").toString(), QStringLiteral("Ada Lovelace"));
  EXPECT_FALSE(written.contains("oldKey"));
  EXPECT_EQ(written.value("windowFrame").toString(), QStringLiteral("10 10 900 700"));
  // Memory follows the file too.
  EXPECT_EQ(defaults.string(QStringLiteral("userName")), QStringLiteral("Ada Lovelace"));
  EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("oldKey")));
}

TEST(UserDefaults, AKeyTheAppChangedSinceKeepsTheAppsValueAndOnlyThatKey) {
  const QString path = defaultsFile();
  UserDefaults defaults(path);
  defaults.set(QStringLiteral("appearance"), QStringLiteral("light"));
  defaults.set(QStringLiteral("userName"), QStringLiteral("Ada"));
  // The file is edited, then the app changes one of the same keys before it
  // has looked: its change is the newer one.
  editFile(path, R"({"appearance": "system", "userName": "Grace"})");
  defaults.set(QStringLiteral("appearance"), QStringLiteral("dark"));
  const QJsonObject written = fileObject(path);
  EXPECT_EQ(written.value("appearance").toString(), QStringLiteral("dark"));
  EXPECT_EQ(written.value("userName").toString(), QStringLiteral("Grace"));
}

TEST(UserDefaults, AnOutsideEditIsTakenInWhileRunningAndSignalled) {
  const QString path = defaultsFile();
  UserDefaults defaults(path);
  defaults.set(QStringLiteral("liquidGlassBlurRadius"), 12);
  QSignalSpy changed(&defaults, &UserDefaults::changed);
  editFile(path, R"({"liquidGlassBlurRadius": 30})");
  ASSERT_TRUE(changed.wait(10000));
  EXPECT_EQ(changed.first().first().toString(), QStringLiteral("liquidGlassBlurRadius"));
  EXPECT_EQ(defaults.integer(QStringLiteral("liquidGlassBlurRadius")), 30);
  // A file half-written by an editor is not taken for an empty one.
  editFile(path, R"({"liquidGlassBlurRa)");
  changed.wait(1500);
  EXPECT_EQ(defaults.integer(QStringLiteral("liquidGlassBlurRadius")), 30);
}

}  // namespace
}  // namespace brevio
