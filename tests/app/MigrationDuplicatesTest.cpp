#include "app/BundleRenameMigration.h"
#include "platform/core/Clock.h"
#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/desktop/LoginItem.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <set>

namespace brevio {
namespace {

using M = BundleRenameMigration;

constexpr char kIdentifier[] = "in.corvellan.Brevio";

struct Install {
  QString name;
  std::optional<QString> identifier = QString::fromLatin1(kIdentifier);
  std::optional<QString> build;  // the text stored; nullopt leaves the key out
  QByteArray program = "program";
};

// A fake install folder: the executable and the file that says what it is.
QString makeInstall(const QString& folder, const Install& install) {
  const QString bundle = QDir::cleanPath(folder + QLatin1Char('/') + install.name);
  EXPECT_TRUE(QDir().mkpath(bundle + QStringLiteral("/share/Brevio")));
  EXPECT_TRUE(QDir().mkpath(bundle + QStringLiteral("/bin")));
  EXPECT_TRUE(writeFileAtomically(bundle + QStringLiteral("/bin/tavlin"), install.program, false).ok);
  QByteArray json = "{";
  if (install.identifier) json += "\"identifier\": \"" + install.identifier->toUtf8() + "\"";
  if (install.build) json += QByteArray(install.identifier ? ", " : "") + "\"build\": \"" + install.build->toUtf8() + "\"";
  json += "}";
  EXPECT_TRUE(writeFileAtomically(bundle + QStringLiteral("/share/Brevio/bundle-info.json"), json, false).ok);
  return bundle;
}

M::RunningCopy runningCopy(const QString& bundle, qint64 build, const QByteArray& program = "program") {
  M::RunningCopy self;
  self.bundlePath = bundle;
  self.identifier = QString::fromLatin1(kIdentifier);
  self.build = build;
  self.executableInBundle = QStringLiteral("bin/tavlin");
  // The running image, wherever its folder has gone since.
  self.executable = test::makeTempFolder(QStringLiteral("image")) + QStringLiteral("/tavlin");
  EXPECT_TRUE(writeFileAtomically(self.executable, program).ok);
  self.arguments = {bundle + QStringLiteral("/bin/tavlin")};
  return self;
}

QString describe(const M::DuplicateAction& action) {
  if (const auto* legacy = std::get_if<M::TrashLegacy>(&action))
    return QStringLiteral("trash ") + legacy->bundlePaths.join(QStringLiteral(", "));
  if (const auto* handOver = std::get_if<M::HandOver>(&action)) return QStringLiteral("hand over to ") + handOver->bundlePath;
  return QStringLiteral("none");
}

TEST(MigrationDuplicates, BundleInfoReadsIdentifierAndWholeBuildNumbers) {
  const QString folder = test::makeTempFolder();
  struct Case {
    std::optional<QString> build;
    std::optional<qint64> expected;
  };
  const Case cases[] = {
      {QStringLiteral("120"), 120},          {QStringLiteral("+7"), 7},        {QStringLiteral("-3"), -3},
      {QStringLiteral("1.2"), std::nullopt}, {QStringLiteral(""), std::nullopt}, {QStringLiteral(" 5"), std::nullopt},
      {QStringLiteral("9223372036854775808"), std::nullopt},                    {std::nullopt, std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString bundle = makeInstall(folder, {QStringLiteral("B%1.app").arg(n++), QString::fromLatin1(kIdentifier), c.build});
    const M::BundleInfo info = M::bundleInfo(bundle);
    EXPECT_EQ(info.identifier, QString::fromLatin1(kIdentifier));
    EXPECT_EQ(info.build, c.expected) << c.build.value_or(QStringLiteral("<none>")).toStdString();
  }
  EXPECT_FALSE(M::bundleInfo(folder + QStringLiteral("/missing.app")).identifier.has_value());
}

// Two Applications folders: "sys" stands for /opt, "home" for ~/Applications.
TEST(MigrationDuplicates, DecidesBetweenTrashingHandingOverAndNothing) {
  struct Case {
    const char* what;
    QList<std::pair<int, Install>> installs;  // (0 = sys, 1 = home, 2 = elsewhere) and what is there
    int ownFolder;
    QString ownName;
    qint64 ownBuild;
    QStringList extraArguments;
    QStringList expected;  // "sys/Brevio.app"… or "handover:home/Tavlin.app"; empty for none
  };
  const QString other = QStringLiteral("other.identifier");
  const Case cases[] = {
      {"a current copy trashes legacy copies that are not newer, and one without a build",
       {{0, {QStringLiteral("Brevio.app"), kIdentifier, QStringLiteral("121")}},
        {0, {QStringLiteral("Brevio Notes.app"), kIdentifier, QStringLiteral("120")}},
        {1, {QStringLiteral("Brevio.app"), kIdentifier, QStringLiteral("1.2")}},
        {1, {QStringLiteral("Brevio Notes.app"), other, QStringLiteral("1")}}},
       0, QStringLiteral("Tavlin.app"), 120, {},
       {QStringLiteral("sys/Brevio Notes.app"), QStringLiteral("home/Brevio.app")}},
      {"its own folder is searched first",
       {{0, {QStringLiteral("Brevio.app"), kIdentifier, QStringLiteral("1")}},
        {0, {QStringLiteral("Brevio Notes.app"), kIdentifier, QStringLiteral("1")}},
        {1, {QStringLiteral("Brevio.app"), kIdentifier, QStringLiteral("1")}},
        {1, {QStringLiteral("Brevio Notes.app"), kIdentifier, QStringLiteral("1")}}},
       1, QStringLiteral("Tavlin.app"), 1, {},
       {QStringLiteral("home/Brevio.app"), QStringLiteral("home/Brevio Notes.app"), QStringLiteral("sys/Brevio.app"),
        QStringLiteral("sys/Brevio Notes.app")}},
      {"a copy whose info cannot be read is never trashed",
       {{0, {QStringLiteral("Brevio.app"), std::nullopt, QStringLiteral("1")}}},
       0, QStringLiteral("Tavlin.app"), 5, {}, {}},
      {"a build of 0 (unreadable) trashes only copies of 0 or less or without one",
       {{0, {QStringLiteral("Brevio.app"), kIdentifier, QStringLiteral("0")}},
        {1, {QStringLiteral("Brevio.app"), kIdentifier, QStringLiteral("1")}}},
       0, QStringLiteral("Tavlin.app"), 0, {}, {QStringLiteral("sys/Brevio.app")}},
      {"a legacy copy hands over to the same program, not older, in the other folder",
       {{1, {QStringLiteral("Tavlin.app"), kIdentifier, std::nullopt}},
        {0, {QStringLiteral("Tavlin.app"), kIdentifier, QStringLiteral("7")}}},
       1, QStringLiteral("Brevio Notes.app"), 7, {}, {QStringLiteral("handover:sys/Tavlin.app")}},
      {"never to an older build",
       {{0, {QStringLiteral("Tavlin.app"), kIdentifier, QStringLiteral("6")}}},
       1, QStringLiteral("Brevio.app"), 7, {}, {}},
      {"never to another program that copied our identifier and a high build",
       {{0, {QStringLiteral("Tavlin.app"), kIdentifier, QStringLiteral("999"), "something else"}}},
       1, QStringLiteral("Brevio.app"), 7, {}, {}},
      {"never to another identifier",
       {{0, {QStringLiteral("Tavlin.app"), other, QStringLiteral("9")}}},
       1, QStringLiteral("Brevio.app"), 7, {}, {}},
      {"a flagged launch acts on nothing",
       {{0, {QStringLiteral("Brevio.app"), kIdentifier, QStringLiteral("1")}}},
       0, QStringLiteral("Tavlin.app"), 5, {QStringLiteral("--repro-library")}, {}},
      {"outside the Applications folders nothing is done",
       {{2, {QStringLiteral("Brevio.app"), kIdentifier, QStringLiteral("1")}}},
       2, QStringLiteral("Tavlin.app"), 5, {}, {}},
      {"another name is never a duplicate",
       {{0, {QStringLiteral("Brevio.app"), kIdentifier, QStringLiteral("1")}}},
       0, QStringLiteral("Tavlin2.app"), 5, {}, {}},
  };
  for (const Case& c : cases) {
    const QString root = test::makeTempFolder(QStringLiteral("dup"));
    const QStringList folders{root + QStringLiteral("/sys"), root + QStringLiteral("/home"), root + QStringLiteral("/else")};
    for (const QString& folder : folders) QDir().mkpath(folder);
    for (const auto& [where, install] : c.installs) makeInstall(folders.at(where), install);
    const QString own = makeInstall(folders.at(c.ownFolder), {c.ownName});
    M::RunningCopy self = runningCopy(own, c.ownBuild);
    self.arguments += c.extraArguments;

    QStringList expectedPaths;
    for (const QString& entry : c.expected) {
      const QString relative = QString(entry).remove(QStringLiteral("handover:"));
      expectedPaths.append(root + QLatin1Char('/') + relative);
    }
    M::DuplicateAction expected = M::NoDuplicate{};
    if (!c.expected.isEmpty() && c.expected.first().startsWith(QStringLiteral("handover:")))
      expected = M::HandOver{expectedPaths.first()};
    else if (!c.expected.isEmpty())
      expected = M::TrashLegacy{expectedPaths};
    EXPECT_EQ(describe(M::duplicateAction(self, folders.mid(0, 2))).toStdString(), describe(expected).toStdString()) << c.what;
  }
}

// Fakes for every effect, recording what the migration asked for.
class FakeServices {
 public:
  FakeServices() : m_saved(M::services()) {
    M::Services& services = M::services();
    services.runningApplications = [this] {
      passTimes.append(Clock::shared().monotonic().count() / 1000);
      return running;
    };
    services.isTerminated = [this](qint64 pid) { return terminated.count(pid) > 0; };
    services.terminate = [this](qint64 pid) { terminateRequests.append(pid); };
    services.registerLocation = [this](const QString& executable) { registered.append(executable); };
    services.startDetached = [this](const QString& program, const QStringList& arguments) -> std::optional<QString> {
      started.append(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
      return spawnError;
    };
    services.requestQuit = [this] { ++quitRequests; };
    // Trashing is the real one, into the test's own Trash.
  }
  ~FakeServices() { M::services() = m_saved; }

  QList<M::RunningApplication> running;
  std::set<qint64> terminated;
  QList<qint64> terminateRequests;
  QList<qint64> passTimes;  // seconds on the virtual clock
  QStringList registered;
  QStringList started;
  std::optional<QString> spawnError;
  int quitRequests = 0;

 private:
  M::Services m_saved;
};

QString trashed(const QString& name) {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files/") + name;
}

TEST(MigrationDuplicates, BusyLegacyCopiesAreAskedOnceAndRetriedOnTheSchedule) {
  ScopedVirtualClock clock;
  FakeServices fake;
  LogCapture log;
  const QString apps = test::makeTempFolder(QStringLiteral("apps"));
  const QString idle = makeInstall(apps, {QStringLiteral("Brevio Notes.app"), kIdentifier, QStringLiteral("1")});
  const QString busy = makeInstall(apps, {QStringLiteral("Brevio.app"), kIdentifier, QStringLiteral("1")});
  const M::RunningCopy self = runningCopy(makeInstall(apps, {QStringLiteral("Tavlin.app")}), 2);
  fake.running = {{100, self.bundlePath}, {200, busy}, {300, QString()}};

  M::trashLegacyCopies({idle, busy}, self, 0);
  EXPECT_EQ(fake.terminateRequests, QList<qint64>{200});
  EXPECT_FALSE(QFileInfo::exists(idle));
  EXPECT_TRUE(QFileInfo::exists(trashed(QStringLiteral("Brevio Notes.app/bin/tavlin"))));
  EXPECT_TRUE(log.contains(QStringLiteral("Migration moved the old copy ") + idle + QStringLiteral(" to the Trash")));
  EXPECT_EQ(fake.registered, QStringList{self.bundlePath + QStringLiteral("/bin/tavlin")});

  // It never quits: tried 5, 15, 60, 300, 900 and 1800 s after each try, then left.
  clock->advance(std::chrono::hours(3));
  EXPECT_EQ(fake.passTimes, (QList<qint64>{0, 5, 20, 80, 380, 1280, 3080}));
  EXPECT_EQ(fake.terminateRequests, QList<qint64>{200}) << "only the first try asks it to quit";
  EXPECT_TRUE(QFileInfo::exists(busy));
  EXPECT_EQ(clock->pendingTimerCount(), 0);
  EXPECT_EQ(fake.registered.size(), 1);
}

TEST(MigrationDuplicates, ACopyThatQuitsLaterIsTrashedAtTheNextTry) {
  ScopedVirtualClock clock;
  FakeServices fake;
  LogCapture log;
  const QString apps = test::makeTempFolder(QStringLiteral("apps"));
  const QString busy = makeInstall(apps, {QStringLiteral("Brevio.app"), kIdentifier, QStringLiteral("1")});
  const M::RunningCopy self = runningCopy(makeInstall(apps, {QStringLiteral("Tavlin.app")}), 2);
  fake.running = {{200, busy}};

  M::trashLegacyCopies({busy}, self, 0);
  clock->advance(std::chrono::seconds(5));
  EXPECT_TRUE(QFileInfo::exists(busy)) << "asked to quit, but still running at 5 s";
  fake.terminated.insert(200);
  clock->advance(std::chrono::seconds(15));
  EXPECT_FALSE(QFileInfo::exists(busy));
  EXPECT_EQ(fake.passTimes, (QList<qint64>{0, 5, 20}));
  EXPECT_EQ(clock->pendingTimerCount(), 0);
  EXPECT_TRUE(log.contains(QStringLiteral("moved the old copy ") + busy + QStringLiteral(" to the Trash")));
}

TEST(MigrationDuplicates, ACopyThatCannotBeTrashedIsLoggedAndDropped) {
  ScopedVirtualClock clock;
  FakeServices fake;
  LogCapture log;
  M::services().moveToTrash = [](const QString&) -> std::optional<QString> { return QStringLiteral("Permission denied"); };
  const QString apps = test::makeTempFolder(QStringLiteral("apps"));
  const QString stuck = makeInstall(apps, {QStringLiteral("Brevio.app"), kIdentifier, QStringLiteral("1")});
  const QString foreign = makeInstall(apps, {QStringLiteral("Brevio Notes.app"), QStringLiteral("x.y"), QStringLiteral("1")});
  const M::RunningCopy self = runningCopy(makeInstall(apps, {QStringLiteral("Tavlin.app")}), 2);

  const M::TrashPass pass = M::trashIdleCopies({stuck, foreign}, self.identifier, {});
  EXPECT_TRUE(pass.trashed.isEmpty());
  EXPECT_TRUE(pass.busy.isEmpty());
  EXPECT_TRUE(log.contains(QStringLiteral("Migration could not trash ") + stuck + QStringLiteral(": Permission denied")));
  EXPECT_FALSE(log.contains(foreign)) << "a copy of another program is dropped without a word";
  EXPECT_TRUE(QFileInfo::exists(foreign));
}

class FakeLoginItem final : public LoginItem {
 public:
  FakeLoginItem() { LoginItem::overrideStandard(this); }
  ~FakeLoginItem() override { LoginItem::overrideStandard(nullptr); }
  Status status() const override { return statusNow; }
  std::optional<QString> registerItem() override {
    calls.append(QStringLiteral("register"));
    if (!registerError) statusNow = statusAfterRegister;
    return registerError;
  }
  std::optional<QString> unregisterItem() override {
    calls.append(QStringLiteral("unregister"));
    return unregisterError;
  }

  Status statusNow = Status::NotRegistered;
  Status statusAfterRegister = Status::Enabled;
  std::optional<QString> registerError;
  std::optional<QString> unregisterError;
  QStringList calls;
};

class ScopedDefaults {
 public:
  ScopedDefaults() : defaults(test::makeTempFolder() + QStringLiteral("/defaults.json")) {
    UserDefaults::overrideStandard(&defaults);
  }
  ~ScopedDefaults() { UserDefaults::overrideStandard(nullptr); }
  UserDefaults defaults;
};

TEST(MigrationDuplicates, ARenameWithTheLoginItemEnabledLeavesTheReregistrationPending) {
  for (const bool enabled : {true, false}) {
    FakeServices fake;
    FakeLoginItem loginItem;
    ScopedDefaults defaults;
    LogCapture log;
    loginItem.statusNow = enabled ? LoginItem::Status::Enabled : LoginItem::Status::NotRegistered;
    const QString apps = test::makeTempFolder(QStringLiteral("apps"));
    M::RunningCopy self = runningCopy(makeInstall(apps, {QStringLiteral("Brevio Notes.app")}), 3);
    self.arguments.append(QStringLiteral("tavlin://open"));

    EXPECT_TRUE(M::runIfNeeded(self, {apps}));
    const QString renamed = apps + QStringLiteral("/Tavlin.app");
    EXPECT_TRUE(QFileInfo::exists(renamed + QStringLiteral("/bin/tavlin")));
    EXPECT_EQ(defaults.defaults.boolean(QLatin1String(M::kPendingLoginItemKey)), enabled);
    EXPECT_TRUE(log.contains(QStringLiteral("Migration renamed bundle to ") + renamed + QStringLiteral(", relaunching")));
    EXPECT_EQ(fake.registered, QStringList{renamed + QStringLiteral("/bin/tavlin")});
    EXPECT_EQ(fake.started, QStringList{renamed + QStringLiteral("/bin/tavlin tavlin://open")});
    EXPECT_EQ(fake.quitRequests, 1);
    EXPECT_TRUE(loginItem.calls.isEmpty());
  }
}

TEST(MigrationDuplicates, AHandOverTrashesThisCopyAndStartsTheOtherButNeverMarksTheLoginItem) {
  FakeServices fake;
  FakeLoginItem loginItem;
  ScopedDefaults defaults;
  LogCapture log;
  loginItem.statusNow = LoginItem::Status::Enabled;
  const QString root = test::makeTempFolder(QStringLiteral("handover"));
  const QString sys = root + QStringLiteral("/sys");
  const QString home = root + QStringLiteral("/home");
  const QString target = makeInstall(sys, {QStringLiteral("Tavlin.app"), kIdentifier, QStringLiteral("4")});
  const M::RunningCopy self = runningCopy(makeInstall(home, {QStringLiteral("Brevio.app")}), 4);

  EXPECT_TRUE(M::runIfNeeded(self, {sys, home}));
  EXPECT_TRUE(log.contains(target + QStringLiteral(" is installed and not older; handing over")));
  EXPECT_FALSE(QFileInfo::exists(self.bundlePath));
  EXPECT_TRUE(QFileInfo::exists(trashed(QStringLiteral("Brevio.app/bin/tavlin"))));
  EXPECT_EQ(fake.registered, QStringList{target + QStringLiteral("/bin/tavlin")});
  EXPECT_EQ(fake.started, QStringList{target + QStringLiteral("/bin/tavlin ")});
  EXPECT_EQ(fake.quitRequests, 1);
  EXPECT_FALSE(defaults.defaults.hasStoredValue(QLatin1String(M::kPendingLoginItemKey)));
}

TEST(MigrationDuplicates, ARelaunchThatCannotStartKeepsThisLaunchGoing) {
  FakeServices fake;
  FakeLoginItem loginItem;
  ScopedDefaults defaults;
  LogCapture log;
  fake.spawnError = QStringLiteral("No such file or directory");
  const QString apps = test::makeTempFolder(QStringLiteral("apps"));
  const M::RunningCopy self = runningCopy(makeInstall(apps, {QStringLiteral("Brevio.app")}), 3);

  EXPECT_FALSE(M::runIfNeeded(self, {apps}));
  EXPECT_TRUE(log.contains(QStringLiteral("Migration relaunch spawn failed: No such file or directory")));
  EXPECT_EQ(fake.quitRequests, 0);
}

TEST(MigrationDuplicates, TheLoginItemIsRegisteredAgainUntilItEndsEnabled) {
  struct Case {
    const char* what;
    bool pending;
    std::optional<QString> unregisterError;
    std::optional<QString> registerError;
    LoginItem::Status statusAfter;
    QStringList expectedCalls;
    QString expectedLog;
    bool pendingAfter;
  };
  const QStringList both{QStringLiteral("unregister"), QStringLiteral("register")};
  const Case cases[] = {
      {"nothing pending", false, {}, {}, LoginItem::Status::Enabled, {}, QString(), false},
      {"registered and enabled", true, {}, {}, LoginItem::Status::Enabled, both,
       QStringLiteral("Migration re-registered the login item after the bundle rename"), false},
      {"unregister fails, register still runs", true, QStringLiteral("busy"), {}, LoginItem::Status::Enabled, both,
       QStringLiteral("Migration login item unregister before re-register: busy"), false},
      {"register fails", true, {}, QStringLiteral("read-only folder"), LoginItem::Status::Enabled, both,
       QStringLiteral("Migration login item re-registration failed, retrying next launch: read-only folder"), true},
      {"registered but hidden", true, {}, {}, LoginItem::Status::Disabled, both,
       QStringLiteral("Migration login item registered but status is disabled; retrying next launch"), true},
  };
  for (const Case& c : cases) {
    FakeLoginItem loginItem;
    ScopedDefaults defaults;
    LogCapture log;
    if (c.pending) defaults.defaults.set(QLatin1String(M::kPendingLoginItemKey), true);
    loginItem.unregisterError = c.unregisterError;
    loginItem.registerError = c.registerError;
    loginItem.statusAfterRegister = c.statusAfter;

    M::reregisterLoginItemIfNeeded();
    EXPECT_EQ(loginItem.calls, c.expectedCalls) << c.what;
    if (!c.expectedLog.isEmpty()) {
      EXPECT_TRUE(log.lines().contains(c.expectedLog)) << c.what << "\n" << log.lines().join('\n').toStdString();
    }
    EXPECT_EQ(defaults.defaults.boolean(QLatin1String(M::kPendingLoginItemKey)), c.pendingAfter) << c.what;
  }
}

// The whole way with the real autostart entry: the rename leaves the entry
// pointing at nothing, the next launch points it at the moved executable.
TEST(MigrationDuplicates, TheRelaunchedCopyRepointsTheAutostartEntry) {
  FakeServices fake;
  ScopedDefaults defaults;
  const QString apps = test::makeTempFolder(QStringLiteral("apps"));
  const M::RunningCopy self = runningCopy(makeInstall(apps, {QStringLiteral("Brevio Notes.app")}), 3);
  QFile::setPermissions(self.bundlePath + QStringLiteral("/bin/tavlin"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  AutostartLoginItem before(QString(), self.bundlePath + QStringLiteral("/bin/tavlin"));
  ASSERT_EQ(before.registerItem(), std::nullopt);
  ASSERT_EQ(before.status(), LoginItem::Status::Enabled);

  ASSERT_TRUE(M::runIfNeeded(self, {apps}));
  EXPECT_TRUE(defaults.defaults.boolean(QLatin1String(M::kPendingLoginItemKey)));
  EXPECT_EQ(before.status(), LoginItem::Status::NotFound);

  const QString moved = apps + QStringLiteral("/Tavlin.app/bin/tavlin");
  AutostartLoginItem after(QString(), moved);
  LoginItem::overrideStandard(&after);
  M::reregisterLoginItemIfNeeded();
  LoginItem::overrideStandard(nullptr);
  EXPECT_EQ(after.status(), LoginItem::Status::Enabled);
  EXPECT_FALSE(defaults.defaults.hasStoredValue(QLatin1String(M::kPendingLoginItemKey)));
}

}  // namespace
}  // namespace brevio
