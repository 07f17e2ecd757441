#include "app/BrevioUpdater.h"
#include "app/FeedUpdateFramework.h"
#include "app/UpdateFeed.h"

#include "UpdateTestKeys.h"
#include "onboarding/OnboardingOverlay.h"
#include "platform/core/AppPaths.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <map>
#include <sys/stat.h>

namespace brevio {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

// A loopback web server: answers each GET with the file published at its
// path, or 404, and counts the requests per path.
class LoopbackFileServer : public QObject {
 public:
  struct Answer {
    int status = 200;
    QByteArray body;
  };

  LoopbackFileServer() {
    server.listen(QHostAddress::LocalHost);
    connect(&server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          QByteArray& buffer = buffers[socket];
          buffer.append(socket->readAll());
          if (!buffer.contains("\r\n\r\n")) return;
          const QByteArray path = buffer.left(buffer.indexOf("\r\n")).split(' ').value(1);
          buffers.erase(socket);
          ++requests[path];
          const auto found = files.find(path);
          const Answer answer = found == files.end() ? Answer{404, "not here"} : found->second;
          socket->write("HTTP/1.1 " + QByteArray::number(answer.status) +
                        " Status\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                        QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body);
          socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  QString url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(QLatin1String(path));
  }

  QTcpServer server;
  std::map<QByteArray, Answer> files;
  std::map<QByteArray, int> requests;
  std::map<QTcpSocket*, QByteArray> buffers;
};

// The framework's windows, answered by the test and written down in order.
class ScriptedWindows final : public UpdateWindows {
 public:
  explicit ScriptedWindows(QStringList& shown, Choice& choice) : m_shown(shown), m_choice(choice) {}
  Choice offerUpdate(const UpdateItem& item, const QString& runningVersion) override {
    m_shown << QStringLiteral("offer %1 over %2").arg(item.displayVersion, runningVersion);
    return m_choice;
  }
  void announceUpdate(const UpdateItem& item, const QString& runningVersion) override {
    m_shown << QStringLiteral("announce %1 over %2").arg(item.displayVersion, runningVersion);
  }
  void showUpToDate(const QString& runningVersion) override {
    m_shown << QStringLiteral("up to date %1").arg(runningVersion);
  }
  void showError(const QString& message) override { m_shown << QStringLiteral("error ") + message; }

 private:
  QStringList& m_shown;
  Choice& m_choice;
};

// Answers the framework's questions like the application does, by default.
class RecordingDelegates final : public UpdaterDelegate, public UserDriverDelegate {
 public:
  bool postponeRelaunch(const UpdateItem&, std::function<void()> install) override {
    if (!postpone) return false;
    heldInstall = std::move(install);
    return true;
  }
  bool supportsGentleScheduledUpdateReminders() const override { return true; }
  bool shouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) override {
    reminded << item.displayVersion;
    lastImmediateFocus = immediateFocus;
    return showScheduled;
  }
  void willHandleShowingUpdate(bool, const UpdateItem&) override { ++shownUpdates; }
  void modalAlertWillShow() override { ++alertsUp; }
  void modalAlertDidShow() override { --alertsUp; }
  void updateSessionWillFinish() override { ++sessionsFinished; }

  bool postpone = false;
  bool showScheduled = true;
  std::function<void()> heldInstall;
  QStringList reminded;
  bool lastImmediateFocus = false;
  int shownUpdates = 0;
  int alertsUp = 0;
  int sessionsFinished = 0;
};

constexpr char kOldExecutable[] = "#!/bin/sh\necho old tavlin\n";

class FeedUpdateFrameworkTest : public testing::Test {
 protected:
  void SetUp() override {
    newExecutable = QByteArray("#!/bin/sh\necho new tavlin\n") + buildVersionMarker(QStringLiteral("1.5.0")) +
                    QByteArray(4096, 'x');
    setDefaults(server.url("/appcast.xml"), keys.publicKeyBase64());
    installFolder = test::makeTempFolder(QStringLiteral("install")) + QStringLiteral("/bin");
    QDir().mkpath(installFolder);
    executable = installFolder + QStringLiteral("/tavlin");
    QFile file(executable);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kOldExecutable);
    file.close();
    QFile::setPermissions(executable, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther);
    oldPermissions = QFile::permissions(executable);
    publish({{"1.3.0", "/tavlin-1.3.0", keys.signBase64("old")},
             {"1.5.0", "/tavlin-1.5.0", keys.signBase64(newExecutable)}});
    server.files["/tavlin-1.5.0"] = {200, newExecutable};
  }
  void TearDown() override {
    UserDefaults& defaults = UserDefaults::standard();
    for (const char* key : {kUpdateFeedURLKey, kUpdatePublicKeyKey, kUpdateAutomaticallyDownloadsKey})
      defaults.remove(QLatin1String(key));
  }

  // The feed address is a setting; the key is the build's own.
  void setDefaults(const QString& feed, const QByteArray& key) {
    UserDefaults::standard().set(QLatin1String(kUpdateFeedURLKey), feed);
    buildKey = key;
  }

  struct Release {
    const char* version;
    const char* path;
    QByteArray signature;
  };
  void publish(const QList<Release>& releases) {
    QByteArray items;
    for (const Release& release : releases)
      items += "<item><title>Tavlin</title><t:version>" + QByteArray(release.version) + "</t:version>" +
               "<enclosure url=\"" + server.url(release.path).toUtf8() + "\" t:edSignature=\"" + release.signature +
               "\"/></item>";
    server.files["/appcast.xml"] = {
        200, "<rss version=\"2.0\" xmlns:t=\"https://corvellan.in/xmlns/tavlin-update\"><channel>" + items +
                 "</channel></rss>"};
  }

  std::unique_ptr<FeedUpdateFramework> makeFramework(const QString& executablePath) {
    auto framework = std::make_unique<FeedUpdateFramework>(delegates, delegates);
    framework->windows = std::make_unique<ScriptedWindows>(shown, choice);
    framework->install = ExecutableInstall(executablePath);
    framework->runningVersion = QStringLiteral("1.4.0");
    framework->updateKey = buildKey;
    framework->relaunch = [this](const QString& path) { relaunched << path; };
    framework->applicationHasFocus = [] { return false; };
    return framework;
  }
  std::unique_ptr<FeedUpdateFramework> makeFramework() { return makeFramework(executable); }

  QByteArray executableContent() const {
    QFile file(executable);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QStringList installFolderEntries() const {
    return QDir(installFolder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  LoopbackFileServer server;
  test::UpdateTestKeys keys;
  QByteArray buildKey;
  RecordingDelegates delegates;
  QStringList shown;
  UpdateWindows::Choice choice = UpdateWindows::Choice::Install;
  QStringList relaunched;
  QByteArray newExecutable;
  QString installFolder;
  QString executable;
  QFileDevice::Permissions oldPermissions;
};

TEST_F(FeedUpdateFrameworkTest, RefusesToStartWithoutAUsableFeedOrKey) {
  struct Case {
    const char* what;
    QString feed;
    QByteArray key;
    bool starts;
  };
  const Case cases[] = {
      {"https feed and key", QStringLiteral("https://updates.example.invalid/appcast.xml"),
       keys.publicKeyBase64(), true},
      {"loopback http feed", QStringLiteral("http://127.0.0.1:9/appcast.xml"), keys.publicKeyBase64(), true},
      {"no feed", QString(), keys.publicKeyBase64(), false},
      {"plain http to another host", QStringLiteral("http://updates.example.invalid/appcast.xml"),
       keys.publicKeyBase64(), false},
      {"not an address", QStringLiteral("appcast.xml"), keys.publicKeyBase64(), false},
      {"no key", QStringLiteral("https://updates.example.invalid/appcast.xml"), QByteArray(), false},
      {"a key that is no ed25519 key", QStringLiteral("https://updates.example.invalid/appcast.xml"),
       QByteArray("c2hvcnQ="), false},
  };
  for (const Case& c : cases) {
    setDefaults(c.feed, c.key);
    auto framework = makeFramework();
    const std::optional<QString> failure = framework->start();
    EXPECT_EQ(!failure.has_value(), c.starts) << c.what;
    EXPECT_EQ(framework->canCheckForUpdates(), c.starts) << c.what;
    if (failure) {
      EXPECT_TRUE(failure->startsWith(QStringLiteral("Updates are off because"))) << c.what;
    }
  }
}

TEST_F(FeedUpdateFrameworkTest, AUserDefaultCannotChooseTheSigningKey) {
  setDefaults(server.url("/appcast.xml"), QByteArray());
  UserDefaults::standard().set(QLatin1String(kUpdatePublicKeyKey), QString::fromLatin1(keys.publicKeyBase64()));
  auto framework = makeFramework();
  EXPECT_EQ(framework->start(),
            QStringLiteral("Updates are off because this build carries no valid key for checking update signatures."));
  EXPECT_TRUE(FeedUpdateFramework(delegates, delegates).updateKey.isEmpty()) << "the test build ships no key";

  // The key is read from the install data beside the executable's folder.
  const QString prefix = test::makeTempFolder(QStringLiteral("prefix"));
  QDir().mkpath(prefix + QStringLiteral("/share/Brevio"));
  QFile key(prefix + QStringLiteral("/share/Brevio/update-signing-key.pub"));
  ASSERT_TRUE(key.open(QIODevice::WriteOnly));
  key.write(keys.publicKeyBase64() + "\n");
  key.close();
  EXPECT_EQ(installedUpdateKey(prefix + QStringLiteral("/bin/tavlin")), keys.publicKeyBase64());
}

TEST_F(FeedUpdateFrameworkTest, NeverInstallsASignedBuildThatIsNotNewer) {
  struct Case {
    const char* what;
    QByteArray served;
  };
  const Case cases[] = {
      {"an older signed build offered as 1.5.0", QByteArray("#!/bin/sh\n") + buildVersionMarker("1.3.0")},
      {"the running build offered as 1.5.0", QByteArray("#!/bin/sh\n") + buildVersionMarker("1.4.0")},
      {"a build that names no version", QByteArray("#!/bin/sh\necho unknown\n")},
  };
  for (const Case& c : cases) {
    shown.clear();
    relaunched.clear();
    publish({{"1.5.0", "/tavlin-1.5.0", keys.signBase64(c.served)}});
    server.files["/tavlin-1.5.0"] = {200, c.served};
    auto framework = makeFramework();
    ASSERT_FALSE(framework->start());
    QCoro::waitFor(framework->runUserCheck());
    ASSERT_EQ(shown.size(), 2) << c.what;
    EXPECT_EQ(shown.at(1), QStringLiteral("error The update offered as Tavlin 1.5.0 is not newer than the version you "
                                          "have (1.4.0), so it was not installed. Tavlin is unchanged."))
        << c.what;
    EXPECT_EQ(executableContent(), QByteArray(kOldExecutable)) << c.what;
    EXPECT_EQ(installFolderEntries(), QStringList{QStringLiteral("tavlin")}) << c.what;
    EXPECT_TRUE(relaunched.isEmpty()) << c.what;
  }
}

TEST(BuildVersionMarker, TheApplicationCarriesItsOwnVersion) {
  QFile executable(QStringLiteral(TAVLIN_EXECUTABLE));
  ASSERT_TRUE(executable.open(QIODevice::ReadOnly));
  EXPECT_EQ(buildVersionIn(executable.readAll()), appVersion());
  EXPECT_EQ(buildVersionIn(QByteArray("x") + buildVersionMarker("2.0.1") + "y"), QStringLiteral("2.0.1"));
  EXPECT_EQ(buildVersionIn("no marker"), std::nullopt);
}

TEST_F(FeedUpdateFrameworkTest, AUserCheckWithNothingNewerSaysSo) {
  publish({{"1.4.0", "/tavlin-1.4.0", keys.signBase64("same")}});
  auto framework = makeFramework();
  ASSERT_FALSE(framework->start());
  QCoro::waitFor(framework->runUserCheck());
  EXPECT_EQ(shown, QStringList{QStringLiteral("up to date 1.4.0")});
  EXPECT_EQ(delegates.sessionsFinished, 1);
  EXPECT_EQ(delegates.alertsUp, 0);
  EXPECT_TRUE(framework->canCheckForUpdates());
}

TEST_F(FeedUpdateFrameworkTest, InstallsTheVerifiedDownloadAndRelaunches) {
  auto framework = makeFramework();
  ASSERT_FALSE(framework->start());
  QCoro::waitFor(framework->runUserCheck());

  EXPECT_EQ(shown, QStringList{QStringLiteral("offer 1.5.0 over 1.4.0")});
  EXPECT_EQ(executableContent(), newExecutable);
  EXPECT_EQ(QFile::permissions(executable), oldPermissions);
  EXPECT_EQ(installFolderEntries(), QStringList{QStringLiteral("tavlin")});
  EXPECT_EQ(relaunched, QStringList{executable});
  EXPECT_EQ(delegates.shownUpdates, 1);
  EXPECT_EQ(delegates.sessionsFinished, 1);
  EXPECT_EQ(delegates.alertsUp, 0);
  EXPECT_EQ(server.requests["/tavlin-1.3.0"], 0);
}

TEST_F(FeedUpdateFrameworkTest, NeverInstallsADownloadWhoseSignatureFails) {
  struct Case {
    const char* what;
    QByteArray served;
    QByteArray signature;
  };
  const test::UpdateTestKeys strangerKeys;
  const Case cases[] = {
      {"a changed download", newExecutable + "!", keys.signBase64(newExecutable)},
      {"signed by another key", newExecutable, strangerKeys.signBase64(newExecutable)},
      {"no signature", newExecutable, QByteArray()},
  };
  for (const Case& c : cases) {
    shown.clear();
    relaunched.clear();
    publish({{"1.5.0", "/tavlin-1.5.0", c.signature}});
    server.files["/tavlin-1.5.0"] = {200, c.served};
    auto framework = makeFramework();
    ASSERT_FALSE(framework->start());
    LogCapture log;
    QCoro::waitFor(framework->runUserCheck());

    ASSERT_EQ(shown.size(), 2) << c.what;
    EXPECT_EQ(shown.at(1), QStringLiteral("error The update to Tavlin 1.5.0 could not be verified, so it was not "
                                          "installed. Tavlin is unchanged; try again later."))
        << c.what;
    EXPECT_EQ(executableContent(), QByteArray(kOldExecutable)) << c.what;
    EXPECT_EQ(installFolderEntries(), QStringList{QStringLiteral("tavlin")}) << c.what;
    EXPECT_TRUE(relaunched.isEmpty()) << c.what;
    EXPECT_TRUE(log.contains(QStringLiteral("failed its signature check"))) << c.what;
    EXPECT_TRUE(framework->canCheckForUpdates()) << c.what;
  }
}

TEST_F(FeedUpdateFrameworkTest, FailedFetchesGiveTheUserAClearError) {
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    QString errorStart;
  };
  const Case cases[] = {
      {"feed missing", [this] { server.files.erase("/appcast.xml"); },
       QStringLiteral("error Tavlin couldn't check for updates (")},
      {"feed unreadable", [this] { server.files["/appcast.xml"] = {200, "<html>maintenance</html>"}; },
       QStringLiteral("error Tavlin couldn't read the update feed (")},
      {"download missing", [this] { server.files.erase("/tavlin-1.5.0"); },
       QStringLiteral("error The update to Tavlin 1.5.0 couldn't be downloaded (")},
  };
  for (const Case& c : cases) {
    SetUp();
    shown.clear();
    c.breakIt();
    auto framework = makeFramework();
    ASSERT_FALSE(framework->start());
    QCoro::waitFor(framework->runUserCheck());
    ASSERT_FALSE(shown.isEmpty()) << c.what;
    EXPECT_TRUE(shown.last().startsWith(c.errorStart)) << c.what << ": " << shown.last().toStdString();
    EXPECT_EQ(executableContent(), QByteArray(kOldExecutable)) << c.what;
    EXPECT_TRUE(relaunched.isEmpty()) << c.what;
  }
}

TEST_F(FeedUpdateFrameworkTest, ASystemPackageInstallIsOnlyToldAboutUpdates) {
  // A path the package manager owns; the test never writes there.
  auto framework = makeFramework(QStringLiteral("/usr/bin/tavlin"));
  EXPECT_FALSE(framework->allowsAutomaticUpdates());
  ASSERT_FALSE(framework->start());
  QCoro::waitFor(framework->runUserCheck());
  EXPECT_EQ(shown, QStringList{QStringLiteral("announce 1.5.0 over 1.4.0")});
  EXPECT_EQ(server.requests["/tavlin-1.5.0"], 0);
  EXPECT_TRUE(relaunched.isEmpty());
  EXPECT_EQ(delegates.sessionsFinished, 1);
}

TEST_F(FeedUpdateFrameworkTest, LaterLeavesEverythingAsItWas) {
  choice = UpdateWindows::Choice::Later;
  auto framework = makeFramework();
  ASSERT_FALSE(framework->start());
  QCoro::waitFor(framework->runUserCheck());
  EXPECT_EQ(shown, QStringList{QStringLiteral("offer 1.5.0 over 1.4.0")});
  EXPECT_EQ(server.requests["/tavlin-1.5.0"], 0);
  EXPECT_EQ(executableContent(), QByteArray(kOldExecutable));
  EXPECT_TRUE(framework->canCheckForUpdates());
}

TEST_F(FeedUpdateFrameworkTest, AScheduledFindWaitsForTheUserWhenTheDelegateSaysSo) {
  ScopedVirtualClock clock;
  delegates.showScheduled = false;
  auto framework = makeFramework();
  ASSERT_FALSE(framework->start());
  clock->advance(FeedUpdateFramework::kFirstCheckDelay - seconds(1));
  EXPECT_EQ(server.requests["/appcast.xml"], 0);
  clock->advance(seconds(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return framework->foundUpdate().has_value(); }, 10000));

  EXPECT_EQ(delegates.reminded, QStringList{QStringLiteral("1.5.0")});
  EXPECT_FALSE(delegates.lastImmediateFocus);
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_TRUE(framework->canCheckForUpdates());
  EXPECT_EQ(delegates.sessionsFinished, 0);

  // The user's check presents the update found before, without a new fetch.
  QCoro::waitFor(framework->runUserCheck());
  EXPECT_EQ(server.requests["/appcast.xml"], 1);
  EXPECT_EQ(shown, QStringList{QStringLiteral("offer 1.5.0 over 1.4.0")});
  EXPECT_EQ(executableContent(), newExecutable);
  EXPECT_EQ(delegates.sessionsFinished, 1);

  // The schedule repeats daily.
  clock->advance(FeedUpdateFramework::kCheckInterval);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests["/appcast.xml"] == 2; }, 10000));
}

TEST_F(FeedUpdateFrameworkTest, BackgroundDownloadsInstallWhenTavlinQuits) {
  ScopedVirtualClock clock;
  auto framework = makeFramework();
  framework->setAutomaticallyDownloadsUpdates(true);
  ASSERT_FALSE(framework->start());
  QCoro::waitFor(framework->runScheduledCheck());
  EXPECT_TRUE(framework->isStaged());
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_TRUE(delegates.reminded.isEmpty());
  EXPECT_EQ(executableContent(), QByteArray(kOldExecutable));

  framework->installWaitingUpdateAtQuit();
  EXPECT_EQ(executableContent(), newExecutable);
  EXPECT_EQ(installFolderEntries(), QStringList{QStringLiteral("tavlin")});
  EXPECT_TRUE(relaunched.isEmpty());
}

TEST_F(FeedUpdateFrameworkTest, AStagedFileThatNoLongerVerifiesIsNotInstalled) {
  auto framework = makeFramework();
  framework->setAutomaticallyDownloadsUpdates(true);
  ASSERT_FALSE(framework->start());
  QCoro::waitFor(framework->runScheduledCheck());
  ASSERT_TRUE(framework->isStaged());
  QFile staged(framework->install.stagedPath());
  ASSERT_TRUE(staged.open(QIODevice::Append));
  staged.write("tampered");
  staged.close();

  framework->installWaitingUpdateAtQuit();
  EXPECT_EQ(executableContent(), QByteArray(kOldExecutable));
  EXPECT_EQ(installFolderEntries(), QStringList{QStringLiteral("tavlin")});
}

TEST_F(FeedUpdateFrameworkTest, AnUpdateThatCannotBeSavedLeavesTheOldExecutable) {
  auto framework = makeFramework();
  // Something that is not a file already sits where the download would wait.
  ASSERT_TRUE(QDir().mkpath(framework->install.stagedPath() + QStringLiteral("/inside")));
  ASSERT_FALSE(framework->start());
  QCoro::waitFor(framework->runUserCheck());
  ASSERT_EQ(shown.size(), 2);
  EXPECT_TRUE(shown.at(1).startsWith(QStringLiteral("error The update to Tavlin 1.5.0 couldn't be saved (")))
      << shown.at(1).toStdString();
  EXPECT_TRUE(shown.at(1).endsWith(QStringLiteral("Tavlin is unchanged; check that you can write to ") +
                                   installFolder + QStringLiteral(" and try again.")));
  EXPECT_EQ(executableContent(), QByteArray(kOldExecutable));
  EXPECT_TRUE(relaunched.isEmpty());
  EXPECT_TRUE(framework->canCheckForUpdates());
}

// The whole road: the updater holds the relaunch while a recording runs and
// installs once it stops.
TEST_F(FeedUpdateFrameworkTest, TheUpdaterHoldsTheInstallWhileARecordingRuns) {
  ScopedVirtualClock clock;
  OnboardingOverlay::pending = false;
  OnboardingOverlay::windowOpen = false;
  const BrevioUpdater::FrameworkFactory savedFactory = BrevioUpdater::frameworkFactory();
  BrevioUpdater::frameworkFactory() = [this](UpdaterDelegate& updaterDelegate, UserDriverDelegate& userDriver) {
    auto framework = std::make_unique<FeedUpdateFramework>(updaterDelegate, userDriver);
    framework->updateKey = buildKey;
    return std::unique_ptr<UpdateFramework>(std::move(framework));
  };
  BrevioUpdater updater;
  BrevioUpdater::frameworkFactory() = savedFactory;
  ASSERT_TRUE(updater.started());
  auto& framework = dynamic_cast<FeedUpdateFramework&>(updater.controller());
  framework.windows = std::make_unique<ScriptedWindows>(shown, choice);
  framework.install = ExecutableInstall(executable);
  framework.runningVersion = QStringLiteral("1.4.0");
  framework.relaunch = [this](const QString& path) { relaunched << path; };
  bool recording = true;
  updater.mustNotInterrupt = [&recording] { return recording; };

  updater.checkForUpdates();
  ASSERT_TRUE(QTest::qWaitFor([&] { return framework.isStaged(); }, 10000));
  EXPECT_FALSE(updater.canCheckForUpdates());  // the update waits to be installed
  clock->advance(hours(2));
  EXPECT_EQ(executableContent(), QByteArray(kOldExecutable));
  EXPECT_TRUE(relaunched.isEmpty());

  recording = false;
  clock->advance(BrevioUpdater::kPollInterval);
  EXPECT_EQ(executableContent(), newExecutable);
  EXPECT_EQ(relaunched, QStringList{executable});
  EXPECT_TRUE(updater.canCheckForUpdates());
}

}  // namespace
}  // namespace brevio
