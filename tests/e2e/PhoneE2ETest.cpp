// Pairing the user's phone as a person does it, with the team service on
// loopback: Settings › iPhone, "Connect iPhone", the Recovery Kit confirmed,
// then the pairing card. The phone (a test client) reads the code from a
// screenshot of the card, joins the personal space with the pairing proof
// and is let in without a question. The world runs no advertising daemon,
// so the local-network beacon cannot be found and must hand nothing to a
// stranger who connects to its port. Once paired, the vault's notes reach
// the phone and its captures land in the vault.

#include "devices/PairingPayload.h"
#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/Keyring.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/ControlPing.h"
#include "e2e/WindowPing.h"
#include "e2e/World.h"
#include "support/FakePhone.h"
#include "support/FakeTeamService.h"
#include "team/TeamBase64.h"
#include "team/TeamKeys.h"
#include "team/TeamSealing.h"
#include "team/TeamTransport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace brevio::e2e {
namespace {

std::optional<quint16> beaconPort(const QString& log) {
  const auto match = QRegularExpression(QStringLiteral("pairing beacon on port (\\d+) waits")).match(log);
  if (!match.hasMatch()) return std::nullopt;
  return quint16(match.captured(1).toUInt());
}

// The app with the team service's address, its Settings open at the
// iPhone tab; returns the settings card.
std::optional<QRect> openIPhoneTab(World& world, const test::FakeTeamServiceServer& server) {
  world.setDefault(QStringLiteral("teamSyncBaseURL"), server.baseUrl().toString());
  if (!world.startApp()) return std::nullopt;
  const qint64 pid = world.app()->pid();
  if (!world.desktop().waitForTrayIcon(pid, 60000)) return std::nullopt;
  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Settings…"))) return std::nullopt;
  const std::optional<QRect> window = libraryWindow(world, pid);
  if (!window) return std::nullopt;
  const QRect card = settingsCard(*window);
  const QRect sidebar(card.left(), card.top(), 170, card.height() - 60);
  if (!clickText(world, QStringLiteral("iPhone"), sidebar)) return std::nullopt;
  if (!waitForText(world, QStringLiteral("Your iPhone"), card, 30000)) return std::nullopt;
  return card;
}

// "Connect iPhone", then the Recovery Kit ticked and put away; leaves the
// pairing card on screen and returns a screenshot of it.
void connectThroughTheKit(World& world, const QRect& card, QString& picture) {
  ASSERT_TRUE(clickText(world, QStringLiteral("Connect iPhone"), card));
  const std::optional<QRect> kitTitle = waitForText(world, QStringLiteral("Save your Recovery Kit"), card, 30000);
  world.screenshot(QStringLiteral("phone-recovery-kit"), card.adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(kitTitle) << world.desktop().readText(card).toStdString() << world.appLog().toStdString();
  const std::optional<QRect> saved = waitForText(world, QStringLiteral("somewhere safe"), card);
  ASSERT_TRUE(saved);
  // The whole line of the sentence is the tick.
  ASSERT_TRUE(world.desktop().click(saved->center()));
  ASSERT_TRUE(clickText(world, QStringLiteral("Done"), card));

  ASSERT_TRUE(waitForText(world, QStringLiteral("Point your iPhone"), card, 30000))
      << world.desktop().readText(card).toStdString() << world.appLog().toStdString();
  QThread::msleep(500);
  picture = world.screenshot(QStringLiteral("phone-pairing-card"), card.adjusted(-20, -20, 20, 20));
}

// A vault with one committed meeting note holding `line`, a keyring, and
// the app at the iPhone tab with the pairing card up.
void connectWithAMeetingNote(World& world, const test::FakeTeamServiceServer& server, const QByteArray& line,
                             std::unique_ptr<ChildProcess>& keyring, std::optional<QRect>& card, QString& picture) {
  const QString standup = world.vault() + QStringLiteral("/meetings/2026/03/standup.md");
  QDir().mkpath(QFileInfo(standup).path());
  {
    QFile file(standup);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("---\ntitle: Standup\ndate: 2026-03-04\n---\n\n# Standup\n\n" + line + "\n");
  }
  ASSERT_TRUE(world.commitVaultAsIs());
  keyring = startKeyring(world);
  ASSERT_TRUE(keyring);
  card = openIPhoneTab(world, server);
  ASSERT_TRUE(card) << world.appLog().toStdString();
  ASSERT_NO_FATAL_FAILURE(connectThroughTheKit(world, *card, picture));
}

// The phone reads the code in the picture and joins; the card says so.
void scanAndJoin(World& world, const QRect& card, const QString& picture, std::unique_ptr<test::FakePhone>& phone,
                 PairingPayload& payload) {
  const auto scanned = test::FakePhone::readQrCode(picture);
  ASSERT_TRUE(scanned) << picture.toStdString();
  payload = PairingPayload::fromText(*scanned);
  ASSERT_TRUE(payload.secret);
  phone = std::make_unique<test::FakePhone>(
      std::make_shared<TeamSyncAPI>(QUrl(payload.url), std::make_shared<NetworkTeamTransport>()));
  phone->enrol(payload);
  ASSERT_TRUE(waitForText(world, QStringLiteral("iPhone connected"), card, 30000)) << world.desktop().readText(card).toStdString();
}

// A vault whose meeting note holds a secret, connected through the kit;
// the space's id as the code on the card gives it.
void connectTheSpace(World& world, const test::FakeTeamServiceServer& server, std::unique_ptr<ChildProcess>& keyring,
                     std::optional<QRect>& card, QString& space) {
  QString picture;
  ASSERT_NO_FATAL_FAILURE(connectWithAMeetingNote(world, server, "The merger closes in May.", keyring, card, picture));
  const auto scanned = test::FakePhone::readQrCode(picture);
  ASSERT_TRUE(scanned);
  space = PairingPayload::fromText(*scanned).space;
}

// The only blob this computer wrote is its key table: no note went out.
void expectNoNoteSent(const test::FakeTeamService& service) {
  for (const auto& request : service.requests())
    EXPECT_FALSE(request.method == "PUT" && request.path.contains("/blobs/") && !request.path.endsWith("/key-table"))
        << "a note went out: " << request.path.toStdString();
}

// The service turns hostile: it raises the epoch, hands over a key of its
// own wrapped to this computer's key and a key table sealed under it, and
// lists a device that never enrolled.
void swapThePersonalKey(test::FakeTeamService& service, const QString& space) {
  const std::optional<test::FakeTeamService::Team> team = service.team(space);
  ASSERT_TRUE(team && !team->devices.isEmpty());
  const test::FakeTeamService::Device computer = team->devices.first();
  const QByteArray theirs = freshDataKey();
  const qint64 epoch = team->epoch + 1;
  const QString intruder = service.listDeviceThatNeverEnrolled(space, toBase64Text(DeviceKeyPair::generate().publicKeyData()));
  service.setEpoch(space, epoch);
  service.setWrappedKeyRow(space, computer.id, epoch,
                           wrapTeamKeyForDevice(theirs, *fromBase64Text(computer.pubKey), epoch).toText());
  KeyTable table;
  table.devices.insert(computer.id, computer.pubKey);
  table.devices.insert(intruder, service.device(space, intruder)->pubKey);
  const QString version = QStringLiteral("90-") + intruder;
  const QByteArray associated =
      teamAssociatedData({QString::fromLatin1(TeamLabels::kPurposeAssociatedData), space, "key-table", version});
  test::FakeTeamService::Blob sealed;
  sealed.ciphertext = base64JsonText(sealKeyTable(table, theirs, epoch, associated).toJson());
  sealed.version = version;
  service.setBlob(space, QStringLiteral("key-table"), sealed);
}

// The resident memory of a process now, or its peak since the last reset
// ("VmHWM"), in MB; none once it is gone.
std::optional<double> memoryMegabytes(qint64 pid, const char* field) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
  const QRegularExpression figure(QString::fromLatin1(field) + QStringLiteral(R"(:\s+(\d+) kB)"));
  const QRegularExpressionMatch match = figure.match(QString::fromLatin1(status.readAll()));
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toDouble() / 1024;
}

// The bytes a process has taken in by read calls so far (files, sockets and
// pipes alike); none once it is gone.
std::optional<qint64> bytesRead(qint64 pid) {
  QFile io(QStringLiteral("/proc/%1/io").arg(pid));
  if (!io.open(QIODevice::ReadOnly)) return std::nullopt;
  const QRegularExpression figure(QStringLiteral(R"(rchar:\s+(\d+))"));
  const QRegularExpressionMatch match = figure.match(QString::fromLatin1(io.readAll()));
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toLongLong();
}

// Starts the peak of the process's resident memory afresh from now.
bool resetPeakMemory(qint64 pid) {
  QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Every file in the home folder outside the app's own folders (its
// settings, data and cache, the vault) and the keyring's, with its size and
// time of change.
QMap<QString, QString> filesOutsideTheAppsFolders(const World& world) {
  const QStringList own{world.vault(), world.configHome() + QStringLiteral("/Brevio"),
                        world.dataHome() + QStringLiteral("/Brevio"), world.cacheHome() + QStringLiteral("/Brevio"),
                        world.dataHome() + QStringLiteral("/keyrings")};
  QMap<QString, QString> files;
  QDirIterator walk(world.home(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
  while (walk.hasNext()) {
    const QString path = walk.next();
    if (std::any_of(own.cbegin(), own.cend(), [&](const QString& folder) { return path.startsWith(folder + u'/'); }))
      continue;
    const QFileInfo info(path);
    files.insert(path, QStringLiteral("%1 bytes, changed %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch()));
  }
  return files;
}

// The app again, from the tray to Settings › iPhone; the card.
std::optional<QRect> reopenIPhoneTab(World& world, const QString& logName) {
  if (!world.adoptStoredDefaults() || !world.startApp({}, logName)) return std::nullopt;
  const qint64 pid = world.app()->pid();
  if (!world.desktop().waitForTrayIcon(pid, 60000)) return std::nullopt;
  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Settings…"))) return std::nullopt;
  const std::optional<QRect> window = libraryWindow(world, pid);
  if (!window) return std::nullopt;
  const QRect card = settingsCard(*window);
  if (!clickText(world, QStringLiteral("iPhone"), QRect(card.left(), card.top(), 170, card.height() - 60)))
    return std::nullopt;
  return card;
}

// A ping of the running app's library window.
std::unique_ptr<WindowPing> pingTheLibrary(World& world) {
  const std::optional<QString> id = libraryWindowId(world, world.app()->pid());
  if (!id) return nullptr;
  auto ping = std::make_unique<WindowPing>(world.display(), *id);
  return ping->started() ? std::move(ping) : nullptr;
}

TEST(E2EPhone, APhoneReadsTheCodeOnTheCardAndIsConnected) {
  test::FakeTeamService service;
  test::FakeTeamServiceServer server(service);
  ASSERT_TRUE(server.listen());

  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  auto keyring = startKeyring(world);
  ASSERT_TRUE(keyring);
  const std::optional<QRect> card = openIPhoneTab(world, server);
  ASSERT_TRUE(card) << world.appLog().toStdString();
  world.screenshot(QStringLiteral("phone-iphone-tab"), card->adjusted(-20, -20, 20, 20));
  QString picture;
  ASSERT_NO_FATAL_FAILURE(connectThroughTheKit(world, *card, picture));

  // Nothing advertises the beacon here, so it takes no connection: a port
  // scan finds no invite, and the code on the card still pairs.
  const auto port = beaconPort(world.appLog());
  ASSERT_TRUE(port) << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("pairing beacon not advertised"), 30000)) << world.appLog().toStdString();
  EXPECT_FALSE(test::FakePhone::readBeacon(*port, 1500)) << "a beacon no phone can find hands out nothing";

  // The phone reads the code on the card.
  std::unique_ptr<test::FakePhone> phone;
  PairingPayload payload;
  ASSERT_NO_FATAL_FAILURE(scanAndJoin(world, *card, picture, phone, payload));
  world.screenshot(QStringLiteral("phone-connected"), card->adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(waitUntil([&] { return service.device(payload.space, phone->deviceId()) &&
                                     !service.device(payload.space, phone->deviceId())->pending; }, 10000));
  EXPECT_EQ(service.team(payload.space)->kind, QStringLiteral("personal"));

  ASSERT_TRUE(world.desktop().key(QStringLiteral("space")));  // "Done" has the focus
  ASSERT_TRUE(waitForText(world, QStringLiteral("1 device connected"), *card, 30000)) << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("phone-one-device"), card->adjusted(-20, -20, 20, 20));
}

TEST(E2EPhone, TheVaultsNotesReachThePairedPhoneAndItsCaptureIsFiledIntoTheVault) {
  test::FakeTeamService service;
  test::FakeTeamServiceServer server(service);
  ASSERT_TRUE(server.listen());

  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  std::unique_ptr<ChildProcess> keyring;
  std::optional<QRect> card;
  QString picture;
  ASSERT_NO_FATAL_FAILURE(connectWithAMeetingNote(world, server, "Ship the beta on Friday.", keyring, card, picture));
  std::unique_ptr<test::FakePhone> phone;
  PairingPayload payload;
  ASSERT_NO_FATAL_FAILURE(scanAndJoin(world, *card, picture, phone, payload));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("space")));

  // A phone let in starts a pass: the meeting note is published to it.
  std::optional<QString> received;
  ASSERT_TRUE(waitUntil([&] {
    try {
      phone->fetchTeamKey();
      for (const QString& text : phone->readFeed().notes)
        if (text.contains(QStringLiteral("Ship the beta on Friday."))) received = text;
    } catch (const std::exception&) {
    }
    if (!received) pause(1000);  // the phone looks again a second later
    return received.has_value();
  }, 90000)) << world.appLog().toStdString();
  EXPECT_TRUE(received->contains(QStringLiteral("syncId: "))) << "the note carries its sync id to the phone";

  // A capture sent from the phone is filed by the next pass (every 60 s).
  const QString captureId = phone->sendCapture(
      QStringLiteral("---\ncreated: 2026-03-04T08:00:00Z\n---\n# Buy milk\nAnd eggs for the weekend\n"));
  const std::optional<QString> filed =
      world.waitForFile(world.vault() + QStringLiteral("/inbox"), QStringLiteral("-buy-milk\\.md$"), 120000);
  ASSERT_TRUE(filed) << world.appLog().toStdString();
  QFile capture(*filed);
  ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
  EXPECT_TRUE(capture.readAll().contains("And eggs for the weekend"));
  ASSERT_TRUE(waitUntil([&] {
    if (phone->readFeed().deleted.contains(captureId)) return true;
    pause(1000);  // the phone looks again a second later
    return false;
  }, 30000))
      << "the computer takes the capture off the service once filed";
  // The vault's commits run on their own strand after the file is written.
  QByteArray subjects;
  EXPECT_TRUE(waitUntil([&] {
    QProcess git;
    git.setWorkingDirectory(world.vault());
    git.start(QStringLiteral("git"), {QStringLiteral("log"), QStringLiteral("--format=%s")});
    if (git.waitForFinished(30000)) subjects = git.readAllStandardOutput();
    if (subjects.contains("Capture from iPhone")) return true;
    pause(500);  // git is asked again half a second later, not in a busy loop
    return false;
  }, 30000)) << subjects.toStdString();

  ASSERT_TRUE(waitForText(world, QStringLiteral("synced"), *card, 30000)) << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("phone-synced"), card->adjusted(-20, -20, 20, 20));
}

// The library's sidebar points to the phone app while no phone is paired;
// its close button hides it for good, across a relaunch.
TEST(E2EPhone, TheSidebarPointsToThePhoneAppUntilTheUserHidesIt) {
  test::FakeTeamService service;
  test::FakeTeamServiceServer server(service);
  ASSERT_TRUE(server.listen());

  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.setDefault(QStringLiteral("teamSyncBaseURL"), server.baseUrl().toString());
  // The row opens the phone app's store page, so it shows only with one set.
  world.setDefault(QStringLiteral("iphoneAppPageURL"), QStringLiteral("https://apps.example.com/tavlin"));
  ASSERT_TRUE(world.startApp());
  qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Open Tavlin")));
  std::optional<QRect> window = libraryWindow(world, pid);
  ASSERT_TRUE(window);
  const QRect sidebar(window->left(), window->top(), 300, window->height());
  const QRect foot(sidebar.left(), sidebar.bottom() - 160, 300, 160);
  // Text recognition reads the row's two lines as one; its words suffice.
  const std::optional<QRect> title = waitForText(world, QStringLiteral("Tavlin"), foot, 30000);
  world.screenshot(QStringLiteral("phone-sidebar-row"), sidebar);
  ASSERT_TRUE(title) << world.desktop().readText(foot).toStdString();
  EXPECT_TRUE(waitForText(world, QStringLiteral("iPhone"), foot));
  EXPECT_TRUE(waitForText(world, QStringLiteral("Store"), foot));

  // The close button stands at the row's trailing edge, level with the title.
  ASSERT_TRUE(world.desktop().click(QPoint(sidebar.left() + 300 - 8 - 10 - 11, title->center().y())));
  ASSERT_TRUE(waitUntil([&] { return !world.desktop().readText(foot).contains(QStringLiteral("iPhone")); },
                        10000))
      << world.desktop().readText(foot).toStdString();
  world.screenshot(QStringLiteral("phone-sidebar-row-hidden"), sidebar);
  ASSERT_TRUE(waitUntil([&] {
    QFile file(world.configHome() + QStringLiteral("/Brevio/defaults.json"));
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("iPhoneRowDismissed");
  }, 10000));

  world.stopApp();
  ASSERT_TRUE(world.adoptStoredDefaults());
  ASSERT_TRUE(world.startApp());
  pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Open Tavlin")));
  window = libraryWindow(world, pid);
  ASSERT_TRUE(window);
  const QRect footAfter(window->left(), window->bottom() - 160, 300, 160);
  waitFor(QStringLiteral("the relaunched library's sidebar foot"),
          [&] { return world.desktop().readText(footAfter).contains(QStringLiteral("Start recording")); }, 30000);
  waitUntilStill(world, QStringLiteral("the relaunched library's sidebar foot"), footAfter);
  const QString after = world.desktop().readText(footAfter);
  EXPECT_TRUE(after.contains(QStringLiteral("Start recording"))) << after.toStdString();
  EXPECT_FALSE(after.contains(QStringLiteral("iPhone"))) << "hidden across a relaunch";
}

// After "Connect iPhone" (no phone yet) the service turns hostile: it raises
// the epoch, hands over a key of its own wrapped to this computer's key and
// a key table sealed under it, and lists a device that never enrolled. The
// app refuses the key, sends none of the vault's notes and says so.
TEST(E2EPhone, AServiceThatSwapsThePersonalKeyGetsNoNote) {
  test::FakeTeamService service;
  test::FakeTeamServiceServer server(service);
  ASSERT_TRUE(server.listen());

  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  std::unique_ptr<ChildProcess> keyring;
  std::optional<QRect> card;
  QString space;
  ASSERT_NO_FATAL_FAILURE(connectTheSpace(world, server, keyring, card, space));
  ASSERT_NO_FATAL_FAILURE(swapThePersonalKey(service, space));

  // Passes run every minute; two of them have met the swapped key.
  ASSERT_TRUE(waitFor(QStringLiteral("two passes to meet the swapped key"), [&] {
    return world.appLog().count(QStringLiteral("that this computer did not make")) >= 2;
  }, 180000)) << world.appLog().toStdString();
  expectNoNoteSent(service);
  EXPECT_EQ(service.team(space)->blobs.size(), 1) << "the service holds more than its own key table";

  // Without the card the tab says why nothing was sent.
  ASSERT_TRUE(clickText(world, QStringLiteral("Cancel"), *card));
  const std::optional<QRect> notice = waitForText(world, QStringLiteral("sent keys"), *card, 90000);
  world.screenshot(QStringLiteral("phone-refused-foreign-key"), card->adjusted(-20, -20, 20, 20));
  EXPECT_TRUE(notice) << world.desktop().readText(*card).toStdString();
}

// A wholly hostile service against the real program, in the
// personal space before any phone is paired: a feed of 100,000 entries no
// key opens, then a listing of 600 MB, then (at the next launch) a key of
// its own. The app takes in what it may and refuses the rest: its window
// never stands still, its memory stays within 100 MB of what
// it held before, no note goes out, and nothing is written outside its
// folders.
TEST(E2EPhone, AHostileServiceGetsNoNoteAndNeitherStallsNorSwellsTheApp) {
  // Longer than a busy machine keeps any thread waiting for its turn, far
  // shorter than the interface thread would stand still reading the flood
  // or the listing itself.
  constexpr qint64 kStandingStillMs = 2000;
  test::FakeTeamService service;
  test::FakeTeamServiceServer server(service);
  ASSERT_TRUE(server.listen());

  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  std::unique_ptr<ChildProcess> keyring;
  std::optional<QRect> card;
  QString space;
  ASSERT_NO_FATAL_FAILURE(connectTheSpace(world, server, keyring, card, space));
  // The pass that follows the space's set-up has pulled once, and ends.
  ASSERT_TRUE(waitUntil([&] {
    const QList<test::FakeTeamService::Request> requests = service.requests();
    return std::any_of(requests.cbegin(), requests.cend(),
                       [](const auto& request) { return request.path.contains("/blobs?since="); });
  }, 60000)) << world.appLog().toStdString();
  const qsizetype passesEnded = world.appLog().count(QStringLiteral("sync pass finished"));
  ASSERT_TRUE(waitFor(QStringLiteral("the pass that pulled to finish"),
                      [&] { return world.appLog().count(QStringLiteral("sync pass finished")) > passesEnded; }, 90000))
      << world.appLog().toStdString();
  world.stopApp();
  const QMap<QString, QString> outsideBefore = filesOutsideTheAppsFolders(world);

  // The flood and the endless listing after it; the pass of the launch
  // waits at its first listing until the app's idle figure is taken.
  const qint64 floodEnd = service.floodFeed(space, 100000);
  constexpr qint64 kListingBytes = 600LL * 1000 * 1000;
  server.streamNext("GET", QStringLiteral("/blobs?since=%1").arg(floodEnd), kListingBytes);
  server.holdNext("GET", QStringLiteral("/blobs?since="));
  card = reopenIPhoneTab(world, QStringLiteral("flooded"));
  ASSERT_TRUE(card) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }, 60000)) << world.appLog().toStdString();
  pause(3000);  // the launch's own work dies down: the idle figure is the app at rest
  const std::optional<double> idle = memoryMegabytes(pid, "VmRSS");
  ASSERT_TRUE(idle);
  // Where the kernel cannot start the peak afresh, the samples alone count.
  const bool peakFromNow = resetPeakMemory(pid);
  std::unique_ptr<WindowPing> ping = pingTheLibrary(world);
  ASSERT_TRUE(ping) << "the library window cannot be pinged";
  ControlPing control(world);
  ASSERT_TRUE(control.started());
  const std::optional<qint64> readBefore = bytesRead(pid);
  ASSERT_TRUE(readBefore);
  server.releaseHeld();

  double sampledPeak = *idle;
  ASSERT_TRUE(waitUntil([&] {
    if (const auto now = memoryMegabytes(pid, "VmRSS")) sampledPeak = std::max(sampledPeak, *now);
    if (server.streamEnded() && world.appLog().contains(QStringLiteral("refused an answer from the team service longer than")))
      return true;
    pause(50);
    return false;
  }, 240000)) << world.appLog().toStdString();
  // What the app read, not what the service handed the kernel: the socket
  // buffers on both sides hold megabytes the app never takes in.
  const qint64 appRead = bytesRead(pid).value_or(0) - *readBefore;
  const std::optional<QRect> refused = waitForText(world, QStringLiteral("reads in one answer"), *card, 30000);
  world.screenshot(QStringLiteral("phone-refused-endless-listing"), card->adjusted(-20, -20, 20, 20));
  EXPECT_TRUE(refused) << world.desktop().readText(*card).toStdString();
  const double peak = std::max(sampledPeak, peakFromNow ? memoryMegabytes(pid, "VmHWM").value_or(0) : 0);
  const qint64 floodStall = ping->longestWaitMs();
  std::cout << "flood and endless listing: resident " << *idle << " MB idle, " << peak << " MB at most; longest "
            << "wait for the window " << floodStall << " ms over " << ping->answered() << " pings; the service got "
            << server.streamedBytes() << " of " << kListingBytes << " listing bytes out, the app read " << appRead
            << std::endl;
  EXPECT_LT(peak - *idle, 100.0) << "resident memory grew with the service's answers";
  EXPECT_GT(ping->answered(), 10) << "the window never answered its pings";
  EXPECT_LT(floodStall, stallBound(kStandingStillMs, control.longestWaitMs()))
      << "the interface stalled; a window doing nothing waited " << control.longestWaitMs() << " ms at most";
  EXPECT_LT(appRead, 32LL * 1024 * 1024) << "the endless listing was read on";
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("the deferred work is full"))) << "the flood never arrived";
  for (const QString& slot : {QStringLiteral("team-sync"), QStringLiteral("team-sync-personal")})
    EXPECT_LT(QFileInfo(world.dataHome() + QStringLiteral("/Brevio/") + slot + QStringLiteral("/state.json")).size(),
              1024 * 1024)
        << "the flood swelled the state";
  ping.reset();
  world.stopApp();

  // The next launch meets a key the service made.
  ASSERT_NO_FATAL_FAILURE(swapThePersonalKey(service, space));
  card = reopenIPhoneTab(world, QStringLiteral("swapped"));
  ASSERT_TRUE(card) << world.appLog().toStdString();
  ping = pingTheLibrary(world);
  ASSERT_TRUE(ping);
  ASSERT_TRUE(world.waitForLog(QStringLiteral("that this computer did not make"), 60000)) << world.appLog().toStdString();
  const std::optional<QRect> notice = waitForText(world, QStringLiteral("sent keys"), *card, 60000);
  world.screenshot(QStringLiteral("phone-hostile-service-refused"), card->adjusted(-20, -20, 20, 20));
  EXPECT_TRUE(notice) << world.desktop().readText(*card).toStdString();
  std::cout << "swapped key: longest wait for the window " << ping->longestWaitMs() << " ms over " << ping->answered()
            << " pings" << std::endl;
  EXPECT_GT(ping->answered(), 10) << "the window never answered its pings";
  EXPECT_LT(ping->longestWaitMs(), stallBound(kStandingStillMs, control.longestWaitMs()))
      << "the interface stalled; a window doing nothing waited " << control.longestWaitMs() << " ms at most";
  ping.reset();
  world.stopApp();

  expectNoNoteSent(service);
  const QMap<QString, QString> outsideAfter = filesOutsideTheAppsFolders(world);
  for (auto file = outsideAfter.cbegin(); file != outsideAfter.cend(); ++file)
    EXPECT_EQ(outsideBefore.value(file.key()), file.value()) << "written outside the app's folders: " << file.key().toStdString();
}

}  // namespace
}  // namespace brevio::e2e
