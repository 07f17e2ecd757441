// Which folder of this computer git's far side works in for an address, read
// from the system's own names and addresses.

#include "vault/FarSideFolder.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <climits>

namespace brevio {
namespace {

using Reach = FarSideFolder::Reach;
using Runner = FarSideFolder::Runner;

QString ownHome() { return QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_dir); }
QString ownAccount() { return QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name); }

QString ownHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  ::gethostname(name, sizeof(name) - 1);
  return QString::fromUtf8(name);
}

// An address of one of this computer's interfaces other than loopback, if any.
QString ownInterfaceAddress() {
  for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
    if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol) return address.toString();
  }
  return QStringLiteral("127.0.0.1");
}

TEST(FarSideFolderTest, AnAddressBackToThisComputerIsTheFolderItsPathNames) {
  const QString vault = QStringLiteral("/notes");
  const QString home = ownHome();
  struct Case {
    QString address;
    Reach reach;
    Runner runner;
    QString path;
  };
  const QList<Case> cases{
      {"/srv/notes.git", Reach::folder, Runner::git, "/srv/notes.git"},
      {"../backup", Reach::folder, Runner::git, "/notes/../backup"},
      {"file:///srv/notes.git", Reach::folder, Runner::git, "/srv/notes.git"},
      // Git drops the host of a file:// address.
      {"file://host/srv/notes.git", Reach::folder, Runner::git, "/srv/notes.git"},
      {"ssh://localhost/srv/notes.git", Reach::folder, Runner::ssh, "/srv/notes.git"},
      {"ssh://me@127.0.0.1:2222/srv/my%20notes.git", Reach::folder, Runner::ssh, "/srv/my notes.git"},
      {"ssh://[::1]/~/notes.git", Reach::folder, Runner::ssh, home + "/notes.git"},
      {"git+ssh://127.1/srv/notes.git", Reach::folder, Runner::ssh, "/srv/notes.git"},
      {"ssh://2130706433/srv/notes.git", Reach::folder, Runner::ssh, "/srv/notes.git"},
      {"ssh://0.0.0.0/srv/notes.git", Reach::folder, Runner::ssh, "/srv/notes.git"},
      {"ssh://" + ownHostName() + "/srv/notes.git", Reach::folder, Runner::ssh, "/srv/notes.git"},
      {"ssh://" + ownInterfaceAddress() + "/srv/notes.git", Reach::folder, Runner::ssh, "/srv/notes.git"},
      {"ssh://LocalHost./srv/notes.git", Reach::folder, Runner::ssh, "/srv/notes.git"},
      {"ssh://notes.localhost/srv/notes.git", Reach::folder, Runner::ssh, "/srv/notes.git"},
      {"ssh://127.0.0.1/~nobody-here-at-all/notes.git", Reach::folderUnknown, Runner::ssh, {}},
      {"nobody-here-at-all@localhost:notes.git", Reach::folderUnknown, Runner::ssh, {}},
      {"ssh://127.0.0.1/~" + ownAccount() + "/notes.git", Reach::folder, Runner::ssh, ownHome() + "/notes.git"},
      {"localhost:notes.git", Reach::folder, Runner::ssh, home + "/notes.git"},
      {"localhost:/srv/notes.git", Reach::folder, Runner::ssh, "/srv/notes.git"},
      {ownAccount() + "@127.0.0.1:~/notes.git", Reach::folder, Runner::ssh, home + "/notes.git"},
      {"[::1]:notes.git", Reach::folder, Runner::ssh, home + "/notes.git"},
      {ownAccount() + "@[::1]:notes.git", Reach::folder, Runner::ssh, home + "/notes.git"},
      {"[" + ownAccount() + "@localhost]:/srv/notes.git", Reach::folder, Runner::ssh, "/srv/notes.git"},
      {"git://127.0.0.1:9418/srv/notes.git", Reach::folder, Runner::server, "/srv/notes.git"},
      {"git://localhost/~me/notes.git", Reach::folderUnknown, Runner::server, {}},
      {"https://user:pw@localhost:8443/srv/notes.git?x=1", Reach::folder, Runner::server, "/srv/notes.git"},
      {"http://[::1]/srv/notes.git", Reach::folder, Runner::server, "/srv/notes.git"},
      // Addresses of documentation ranges only: a name would be asked of the
      // network's resolver.
      {"ssh://[2001:db8::1]/srv/notes.git", Reach::elsewhere, Runner::git, {}},
      {"192.0.2.7:notes.git", Reach::elsewhere, Runner::git, {}},
      {"https://192.0.2.7/notes.git", Reach::elsewhere, Runner::git, {}},
  };
  for (const Case& c : cases) {
    const FarSideFolder far = farSideFolderOf(vault, c.address);
    const std::string what = c.address.toStdString() + " (" + far.why.toStdString() + ")";
    EXPECT_EQ(far.reach, c.reach) << what;
    if (c.reach == Reach::elsewhere) continue;
    EXPECT_EQ(far.runner, c.runner) << what;
    EXPECT_EQ(far.path, c.path) << what;
  }
}

// git's web transport resolves a host name itself: it is handed the
// addresses the look judged, all of them; for a name without one, one that
// reaches nothing, so that a later answer is never taken.
TEST(FarSideFolderTest, AWebHostByNameIsJudgedByTheAddressesGitIsHanded) {
  const QString vault = QStringLiteral("/notes");
  const FarSideFolder here = farSideFolderOf(vault, "https://localhost:8443/srv/notes.git");
  EXPECT_EQ(here.reach, Reach::folder) << here.why.toStdString();
  EXPECT_EQ(here.path, "/srv/notes.git");
  ASSERT_EQ(here.webPins.size(), 1);
  EXPECT_EQ(here.webPins[0].host, "localhost");
  EXPECT_EQ(here.webPins[0].port, 8443);
  ASSERT_FALSE(here.webPins[0].addresses.isEmpty());
  for (const QHostAddress& address : here.webPins[0].addresses)
    EXPECT_TRUE(address.isLoopback()) << address.toString().toStdString();
  EXPECT_TRUE(farSideFolderOf(vault, "https://127.0.0.1:8443/srv/notes.git").webPins.isEmpty())
      << "an address by its number is the address";
  const FarSideFolder nowhere = farSideFolderOf(vault, "https://notes.example.invalid/notes.git");
  EXPECT_EQ(nowhere.reach, Reach::elsewhere) << nowhere.why.toStdString();
  ASSERT_EQ(nowhere.webPins.size(), 1);
  EXPECT_EQ(nowhere.webPins[0].addresses, QList<QHostAddress>{QHostAddress(QHostAddress::Broadcast)});
}

}  // namespace
}  // namespace brevio
