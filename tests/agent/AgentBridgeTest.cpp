// The application's bridge on a real socket inside the test process, talked
// to by the bridge client and by raw sockets, on the virtual clock.

#include "agent/AgentBridge.h"
#include "agent/AgentBridgeClient.h"
#include "platform/core/AppPaths.h"
#include "platform/core/Clock.h"
#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

class FakeLiveModel : public AgentLiveModel {
 public:
  bool isRecording() const override { return recording; }
  bool isPaused() const override { return paused; }
  std::optional<QDateTime> recordingStart() const override { return start; }
  double elapsed(const QDateTime& at) const override {
    return start ? std::max<double>(0, double(start->msecsTo(at)) / 1000.0) : 0;
  }
  QString transcriptVolatile() const override { return volatileText; }
  std::optional<QString> processingTitle() const override { return title; }
  bool isGeneratingNote() const override { return generating; }
  int meetingWorkInFlight() const override { return work; }
  bool agentReadingLive() const override { return reading; }
  void setAgentReadingLive(bool value) override {
    reading = value;
    ++readingWrites;
  }
  bool agentFollowNudge() const override { return nudge; }
  void setAgentFollowNudge(bool value) override { nudge = value; }

  bool recording = false;
  bool paused = false;
  std::optional<QDateTime> start;
  QString volatileText;
  std::optional<QString> title;
  bool generating = false;
  int work = 0;
  bool reading = false;
  int readingWrites = 0;
  bool nudge = false;
};

class Bridge : public testing::Test {
 protected:
  Bridge() : bridge(test::makeTempFolder(QStringLiteral("bridge")) + QStringLiteral("/agent/agent.sock")) {
    UserDefaults::standard().set(QStringLiteral("agentLiveAccess"), true);
    UserDefaults::standard().remove(QStringLiteral("agentFollowNudgeShown"));
    bridge.start(&model, [this] { return meetingTitle; }, [this] { return attendees; });
  }
  ~Bridge() override { UserDefaults::standard().remove(QStringLiteral("agentLiveAccess")); }

  void startRecording() {
    model.recording = true;
    model.start = clock->now();
    bridge.beginLiveSession();
  }

  AgentRequest request(const QString& method) {
    AgentRequest r;
    r.method = method;
    return r;
  }

  AgentBridgeClient::Outcome ask(const AgentRequest& r, double timeout = 5) {
    return QCoro::waitFor(AgentBridgeClient::call(r, timeout, bridge.socketPath()));
  }

  AgentResponse answer(const AgentRequest& r) {
    const auto outcome = ask(r);
    EXPECT_TRUE(std::holds_alternative<AgentResponse>(outcome));
    return std::holds_alternative<AgentResponse>(outcome) ? std::get<AgentResponse>(outcome) : AgentResponse{};
  }

  QString errorCode(const AgentRequest& r) {
    const AgentResponse response = answer(r);
    return response.error ? response.error->code : QString();
  }

  ScopedVirtualClock clock;
  FakeLiveModel model;
  std::optional<QString> meetingTitle;
  QStringList attendees;
  AgentBridge bridge;
};

TEST_F(Bridge, ListensOwnerOnlyOnlyWhileAccessIsOn) {
  ASSERT_TRUE(bridge.isServing());
  EXPECT_EQ(permissionBits(bridge.socketPath()), 0600);
  EXPECT_EQ(permissionBits(QFileInfo(bridge.socketPath()).absolutePath()), 0700);

  model.reading = true;
  UserDefaults::standard().set(QStringLiteral("agentLiveAccess"), false);
  NotificationCenter::shared().post(QStringLiteral("brevioAgentAccessChanged"));
  EXPECT_FALSE(bridge.isServing());
  EXPECT_FALSE(QFile::exists(bridge.socketPath()));
  EXPECT_FALSE(model.reading);
  EXPECT_EQ(std::get<AgentBridgeClient::ClientError>(ask(request("live_status"))),
            AgentBridgeClient::ClientError::unavailable);

  // A stale socket of a crashed run is replaced when access comes back.
  QFile stale(bridge.socketPath());
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  UserDefaults::standard().set(QStringLiteral("agentLiveAccess"), true);
  NotificationCenter::shared().post(QStringLiteral("brevioAgentAccessChanged"));
  EXPECT_TRUE(bridge.isServing());
  EXPECT_TRUE(answer(request("live_status")).status);
}

TEST_F(Bridge, StoredSwitchAndProtocolGateEveryRequest) {
  UserDefaults::standard().set(QStringLiteral("agentLiveAccess"), false);  // no notification: still listening
  EXPECT_EQ(errorCode(request("live_status")), QStringLiteral("live_access_disabled"));
  UserDefaults::standard().set(QStringLiteral("agentLiveAccess"), true);

  AgentRequest future = request("live_status");
  future.protocol = 2;
  const AgentResponse mismatch = answer(future);
  ASSERT_TRUE(mismatch.error);
  EXPECT_EQ(mismatch.error->message,
            QStringLiteral("App speaks agent protocol 1, stub sent 2. Restart Tavlin after updates."));
  const AgentResponse unknown = answer(request("Live_Status"));
  EXPECT_EQ(unknown.error->message, QStringLiteral("Unknown method 'Live_Status'."));
  EXPECT_EQ(unknown.appVersion, appVersion());
}

TEST_F(Bridge, StatusDescribesTheRecordingOrTheLastMeeting) {
  AgentStatus idle = *answer(request("live_status")).status;
  EXPECT_FALSE(idle.recording);
  EXPECT_EQ(idle.features, (QStringList{"live_status", "live_transcript", "live_transcript_wait"}));
  EXPECT_FALSE(idle.lastMeeting);

  startRecording();
  model.paused = true;
  meetingTitle = QStringLiteral("Planning");
  attendees = {QStringLiteral("Ana")};
  clock->advance(90s);
  const AgentStatus live = *answer(request("live_status")).status;
  EXPECT_TRUE(live.recording);
  EXPECT_TRUE(live.paused);
  EXPECT_EQ(live.title, QStringLiteral("Planning"));
  EXPECT_EQ(live.attendees, QStringList{"Ana"});
  EXPECT_EQ(live.elapsedSeconds, 90.0);
  EXPECT_EQ(live.sessionId, bridge.sessionId());
  EXPECT_EQ(bridge.sessionId()->size(), 36);
  EXPECT_TRUE(model.reading);

  bridge.recordTranscript(QStringLiteral("Hello there."), 0, {});
  model.recording = false;
  model.generating = true;
  meetingTitle.reset();
  model.title = QStringLiteral("Processing title");
  bridge.setEnded(AgentBridge::EndedMeeting{QStringLiteral("Hello there."), *model.start, clock->now()});
  const AgentStatus after = *answer(request("live_status")).status;
  EXPECT_FALSE(after.recording);
  ASSERT_TRUE(after.lastMeeting);
  EXPECT_EQ(after.lastMeeting->title, QStringLiteral("Processing title"));
  EXPECT_TRUE(after.lastMeeting->processing);
  EXPECT_EQ(after.lastMeeting->speechSeconds, 90.0);
  EXPECT_EQ(after.lastMeeting->sessionId, bridge.sessionId());
}

TEST_F(Bridge, IndicatorGoesOutThirtySecondsAfterTheLastActivity) {
  startRecording();
  answer(request("live_status"));
  EXPECT_TRUE(model.reading);
  EXPECT_TRUE(model.nudge);  // the first agent only looked: it gets the one-time hint
  clock->advance(20s);
  answer(request("live_status"));
  clock->advance(20s);
  EXPECT_TRUE(model.reading);
  clock->advance(11s);
  EXPECT_FALSE(model.reading);
  EXPECT_FALSE(model.nudge);
  answer(request("live_status"));
  EXPECT_FALSE(model.nudge);  // shown at most once per user
}

TEST_F(Bridge, ConfirmedTextBecomesNumberedEventsWithSpeakers) {
  startRecording();
  clock->advance(10s);
  bridge.recordTranscript(QStringLiteral("Seed"), 4, {});
  clock->advance(5s);
  bridge.recordTranscript(QStringLiteral("Seed"), 4, {});  // unchanged: nothing
  const QString first = QStringLiteral("Seed text.");
  const QString both = first + QStringLiteral(" Second line.");
  bridge.recordTranscript(both, 4, {{QStringLiteral("A"), first, false}, {QStringLiteral("B"), QStringLiteral("Second line."), false}});
  bridge.recordTranscript(QStringLiteral("Rewritten."), 0, {});

  const auto& events = bridge.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].text, QStringLiteral("Seed"));
  EXPECT_EQ(events[0].elapsed, 0.0);  // only the pre-roll seed so far
  EXPECT_EQ(events[1].text, QStringLiteral(" text."));
  EXPECT_EQ(events[1].speaker, QStringLiteral("A"));
  EXPECT_EQ(events[2].text, QStringLiteral(" Second line."));
  EXPECT_EQ(events[2].speaker, QStringLiteral("B"));
  EXPECT_EQ(events[2].elapsed, 15.0);
  EXPECT_FALSE(events[2].reset);
  EXPECT_TRUE(events[3].reset);
  EXPECT_EQ(events[3].seq, 3);
}

TEST_F(Bridge, UpdatesWhileAccessIsOffAreNotKept) {
  startRecording();
  UserDefaults::standard().set(QStringLiteral("agentLiveAccess"), false);
  bridge.refreshAccess();
  bridge.recordTranscript(QStringLiteral("Early words."), 0, {});
  UserDefaults::standard().set(QStringLiteral("agentLiveAccess"), true);
  bridge.refreshAccess();
  bridge.recordTranscript(QStringLiteral("Early words. Later."), 0, {});
  ASSERT_EQ(bridge.events().size(), 1u);
  EXPECT_EQ(bridge.events()[0].text, QStringLiteral("Early words. Later."));
}

TEST_F(Bridge, TranscriptPagesByCursorLookbackAndBudget) {
  EXPECT_EQ(errorCode(request("live_transcript")), QStringLiteral("no_active_meeting"));
  startRecording();
  QString text;
  for (int minute = 0; minute < 8; ++minute) {
    clock->advance(60s);
    text += QStringLiteral("Minute %1. ").arg(minute);
    bridge.recordTranscript(text, 0, {});
  }
  model.volatileText = QStringLiteral("and then");
  // 480 s recorded: the default look-back of 300 s starts at the event of 180 s.
  const AgentTranscript recent = *answer(request("live_transcript")).transcript;
  ASSERT_FALSE(recent.events.isEmpty());
  EXPECT_EQ(recent.events.first().elapsed, 180.0);
  EXPECT_EQ(recent.cursor, (AgentCursor{*bridge.sessionId(), 7}));
  EXPECT_EQ(recent.volatileText, QStringLiteral("and then"));
  EXPECT_FALSE(recent.hasMore);
  EXPECT_EQ(recent.ended, false);
  EXPECT_EQ(recent.speakersProvisional, true);

  AgentRequest after = request("live_transcript");
  after.cursor = AgentCursor{*bridge.sessionId(), 5};
  const AgentTranscript rest = *answer(after).transcript;
  ASSERT_EQ(rest.events.size(), 2);
  EXPECT_EQ(rest.events.first().seq, 6);

  after.cursor = AgentCursor{*bridge.sessionId(), 7};
  const AgentTranscript nothing = *answer(after).transcript;
  EXPECT_TRUE(nothing.events.isEmpty());
  EXPECT_EQ(nothing.cursor.seq, 7);

  after.cursor = AgentCursor{QStringLiteral("OTHER"), 1};
  const AgentResponse changed = answer(after);
  EXPECT_EQ(changed.error->reason, QStringLiteral("session_changed"));

  // A budget of 10 counts as 1000; a longer first event is cut to it, so the
  // reply stays within what was asked for, and the cursor moves past it.
  bridge.recordTranscript(text + QString(5000, u'x'), 0, {});
  bridge.recordTranscript(text + QString(5000, u'x') + QStringLiteral(" tail"), 0, {});
  AgentRequest small = request("live_transcript");
  small.cursor = AgentCursor{*bridge.sessionId(), 7};
  small.maxChars = 10;
  const AgentTranscript big = *answer(small).transcript;
  ASSERT_EQ(big.events.size(), 1);
  EXPECT_EQ(big.events.first().text.size(), 1000);
  EXPECT_EQ(big.cursor.seq, 8);
  EXPECT_TRUE(big.hasMore);
  EXPECT_TRUE(big.volatileText.isEmpty());
  // The volatile tail shares the budget with the events.
  model.volatileText = QString(3000, u'v');
  small.cursor = AgentCursor{*bridge.sessionId(), 8};
  const AgentTranscript tail = *answer(small).transcript;
  ASSERT_EQ(tail.events.size(), 1);
  EXPECT_EQ(tail.volatileText.size(), 1000 - tail.events.first().text.size());
}

TEST_F(Bridge, RingKeepsTheNewest4096EventsAndExpiresOlderCursors) {
  startRecording();
  QString text;
  for (int i = 0; i < 4096; ++i) {
    text += u'x';
    bridge.recordTranscript(text, 0, {});
  }
  AgentRequest old = request("live_transcript");
  old.cursor = AgentCursor{*bridge.sessionId(), -1};
  EXPECT_FALSE(answer(old).error);
  bridge.recordTranscript(text + u'y', 0, {});
  EXPECT_EQ(bridge.events().front().seq, 1);
  const AgentResponse expired = answer(old);
  ASSERT_TRUE(expired.error);
  EXPECT_EQ(expired.error->reason, QStringLiteral("history_dropped"));
}

TEST_F(Bridge, LongPollWakesOnNewTextAndTimesOutOnTheClock) {
  startRecording();
  bridge.recordTranscript(QStringLiteral("Hi."), 0, {});
  AgentRequest poll = request("live_transcript");
  poll.cursor = AgentCursor{*bridge.sessionId(), 0};
  poll.waitSeconds = 50;

  auto woken = AgentBridgeClient::call(poll, 60, bridge.socketPath());
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.parkedWaiters() == 1; }));
  EXPECT_EQ(bridge.activeWaiters(), 1);
  bridge.recordTranscript(QStringLiteral("Hi. News."), 0, {});
  const auto outcome = QCoro::waitFor(std::move(woken));
  const AgentTranscript fresh = *std::get<AgentResponse>(outcome).transcript;
  ASSERT_EQ(fresh.events.size(), 1);
  EXPECT_EQ(fresh.events.first().text, QStringLiteral(" News."));
  EXPECT_EQ(bridge.activeWaiters(), 0);

  poll.cursor = fresh.cursor;
  poll.waitSeconds = 600;  // counts as 55
  auto quiet = AgentBridgeClient::call(poll, 70, bridge.socketPath());
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.parkedWaiters() == 1; }));
  clock->advance(54s);
  EXPECT_EQ(bridge.parkedWaiters(), 1);
  clock->advance(1s);
  const AgentTranscript empty = *std::get<AgentResponse>(QCoro::waitFor(std::move(quiet))).transcript;
  EXPECT_TRUE(empty.events.isEmpty());
  EXPECT_EQ(empty.cursor, fresh.cursor);
}

TEST_F(Bridge, LongPollAnswersAtOnceWhenNothingToWaitFor) {
  startRecording();
  AgentRequest poll = request("live_transcript");
  poll.waitSeconds = 0;
  EXPECT_TRUE(answer(poll).transcript);
  poll.waitSeconds = 30;
  model.recording = false;  // ended: nothing more will come
  const AgentTranscript ended = *answer(poll).transcript;
  EXPECT_EQ(ended.ended, true);
  EXPECT_FALSE(ended.recording);
}

TEST_F(Bridge, LongPollOnTheVolatileTailWaitsForASentenceOrAJump) {
  startRecording();
  model.volatileText = QStringLiteral("so");
  AgentRequest poll = request("live_transcript");
  poll.cursor = AgentCursor{*bridge.sessionId(), -1};
  poll.waitSeconds = 50;
  poll.includeVolatile = true;

  auto sentence = AgentBridgeClient::call(poll, 60, bridge.socketPath());
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.parkedWaiters() == 1; }));
  model.volatileText = QStringLiteral("so we");
  clock->advance(400ms);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.parkedWaiters() == 1; }));
  model.volatileText = QStringLiteral("so we go.");
  clock->advance(400ms);
  const AgentTranscript first = *std::get<AgentResponse>(QCoro::waitFor(std::move(sentence))).transcript;
  EXPECT_EQ(first.volatileText, QStringLiteral("so we go."));

  model.volatileText = QStringLiteral("x");
  auto jump = AgentBridgeClient::call(poll, 60, bridge.socketPath());
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.parkedWaiters() == 1; }));
  model.volatileText = QStringLiteral("x and a lot more");
  clock->advance(400ms);
  EXPECT_TRUE(std::holds_alternative<AgentResponse>(QCoro::waitFor(std::move(jump))));
}

TEST_F(Bridge, NinthWaitingPollIsBusyAndStoppingAnswersParkedPolls) {
  startRecording();
  AgentRequest poll = request("live_transcript");
  poll.cursor = AgentCursor{*bridge.sessionId(), -1};
  poll.waitSeconds = 50;
  std::vector<QCoro::Task<AgentBridgeClient::Outcome>> parked;
  for (int i = 0; i < 8; ++i) parked.push_back(AgentBridgeClient::call(poll, 60, bridge.socketPath()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.parkedWaiters() == 8; }));
  const AgentResponse busy = answer(poll);
  ASSERT_TRUE(busy.error);
  EXPECT_EQ(busy.error->code, QStringLiteral("busy"));
  EXPECT_EQ(busy.error->message,
            QStringLiteral("Tavlin is already following this meeting for 8 agents. Retry the same call in a second."));

  UserDefaults::standard().set(QStringLiteral("agentLiveAccess"), false);
  bridge.refreshAccess();
  for (auto& task : parked) {
    const auto outcome = QCoro::waitFor(std::move(task));
    ASSERT_TRUE(std::holds_alternative<AgentResponse>(outcome));
    EXPECT_EQ(std::get<AgentResponse>(outcome).error->code, QStringLiteral("live_access_disabled"));
  }
  EXPECT_EQ(bridge.activeWaiters(), 0);
}

TEST_F(Bridge, EndedMeetingIsServedInPagesUntilForgotten) {
  startRecording();
  const QDateTime start = *model.start;
  const QString session = *bridge.sessionId();
  model.recording = false;
  bridge.setEnded(AgentBridge::EndedMeeting{QString(250, u'w'), start, clock->now()});
  AgentRequest page = request("ended_transcript");
  page.sessionId = session;
  page.maxChars = 5;  // counts as 100
  const PagedTextOut first = *answer(page).page;
  EXPECT_EQ(first.id, QStringLiteral("processing/") + session);
  EXPECT_EQ(first.title, QStringLiteral("Untitled"));
  EXPECT_EQ(first.text.size(), 100);
  EXPECT_EQ(first.nextOffset, 100);
  page.offset = 1000;
  const PagedTextOut past = *answer(page).page;
  EXPECT_EQ(past.offset, 250);
  EXPECT_TRUE(past.text.isEmpty());
  EXPECT_FALSE(past.truncated);

  bridge.holdNote(QStringLiteral("/vault/meetings/n.md"), start.addMSecs(2500));
  EXPECT_FALSE(bridge.heldNote());
  bridge.holdNote(QStringLiteral("/vault/meetings/./n.md"), start.addMSecs(1500));
  EXPECT_EQ(bridge.heldNote(), QStringLiteral("/vault/meetings/n.md"));
  bridge.forgetEnded(start.addSecs(-1));
  EXPECT_FALSE(bridge.sessionId());
  EXPECT_EQ(answer(page).error->code, QStringLiteral("no_active_meeting"));
}

// --- The framing rules, with raw sockets ----------------------------------

QByteArray exchangeRaw(const QString& path, const QByteArray& bytes, bool halfClose = false) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray encoded = QFile::encodeName(path);
  std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "connect failed";
  }
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
    if (n <= 0) break;
    written += n;
  }
  if (halfClose) ::shutdown(fd, SHUT_WR);
  QByteArray reply;
  auto reader = std::make_shared<QSocketNotifier>(fd, QSocketNotifier::Read);
  bool closed = false;
  QObject::connect(reader.get(), &QSocketNotifier::activated, [&] {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      closed = true;
      reader->setEnabled(false);
      return;
    }
    reply.append(buffer, n);
    if (reply.size() >= 4 && reply.size() >= 4 + qsizetype(frameBodyLength(reply))) closed = true;
  });
  (void)QTest::qWaitFor([&] { return closed; }, 5000);
  reader.reset();
  ::close(fd);
  return reply;
}

TEST_F(Bridge, FramesOutsideTheLimitsAreClosedWithoutAReply) {
  const QByteArray minimal = R"({"protocol":1,"method":"live_status"})";
  QByteArray atLimit = minimal;
  atLimit.append(QByteArray(65536 - minimal.size(), ' '));
  const QByteArray accepted = exchangeRaw(bridge.socketPath(), frameBody(atLimit));
  ASSERT_GE(accepted.size(), 4);
  EXPECT_TRUE(decodeAgentResponse(accepted.mid(4))->status);

  EXPECT_TRUE(exchangeRaw(bridge.socketPath(), QByteArray(4, '\0')).isEmpty());
  QByteArray tooLong = atLimit + ' ';
  EXPECT_TRUE(exchangeRaw(bridge.socketPath(), frameBody(tooLong)).isEmpty());
  EXPECT_TRUE(exchangeRaw(bridge.socketPath(), frameBody(minimal) + "x").isEmpty());

  const QByteArray invalid = exchangeRaw(bridge.socketPath(), frameBody(R"({"protocol":"1","method":"live_status"})"));
  ASSERT_GE(invalid.size(), 4);
  EXPECT_EQ(decodeAgentResponse(invalid.mid(4))->error->message, QStringLiteral("Request wasn't valid AgentRequest JSON."));
  EXPECT_TRUE(QTest::qWaitFor([&] { return bridge.liveConnections() == 0; }));
}

TEST_F(Bridge, AStubThatHalfClosesLosesItsLongPoll) {
  startRecording();
  AgentRequest poll = request("live_transcript");
  poll.cursor = AgentCursor{*bridge.sessionId(), -1};
  poll.waitSeconds = 50;
  EXPECT_TRUE(exchangeRaw(bridge.socketPath(), frameBody(*encodeWireBody(poll.toJson())), true).isEmpty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return bridge.activeWaiters() == 0 && bridge.liveConnections() == 0; }));
}

TEST_F(Bridge, SlowRequestsAreDroppedAfterTenSecondsAndAt16ConnectionsNewOnesAreRefused) {
  std::vector<std::unique_ptr<QLocalSocket>> idle;
  for (int i = 0; i < AgentBridge::kMaxConnections; ++i) {
    idle.push_back(std::make_unique<QLocalSocket>());
    idle.back()->connectToServer(bridge.socketPath());
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.liveConnections() == AgentBridge::kMaxConnections; }));
  QLocalSocket extra;
  QSignalSpy dropped(&extra, &QLocalSocket::disconnected);
  extra.connectToServer(bridge.socketPath());
  EXPECT_TRUE(QTest::qWaitFor([&] { return dropped.count() == 1; }));

  clock->advance(10s);
  EXPECT_TRUE(QTest::qWaitFor([&] { return bridge.liveConnections() == 0; }));
  EXPECT_TRUE(answer(request("live_status")).status);
}

TEST_F(Bridge, ClientReportsMalformedRepliesAndTimesOut) {
  // A fake app that answers garbage: reply without app_version, then an oversized header.
  const QString folder = test::makeTempFolder(QStringLiteral("fake"));
  ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  const QString path = folder + QStringLiteral("/s.sock");
  QLocalServer fake;
  ASSERT_TRUE(fake.listen(path));
  QByteArray nextReply = frameBody(R"({"protocol":1,"status":{"recording":false,"paused":false,"features":[]}})");
  QObject::connect(&fake, &QLocalServer::newConnection, [&] {
    QLocalSocket* socket = fake.nextPendingConnection();
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, &nextReply] {
      socket->readAll();
      socket->write(nextReply);
    });
  });
  const AgentRequest status = request("live_status");
  EXPECT_EQ(std::get<AgentBridgeClient::ClientError>(QCoro::waitFor(AgentBridgeClient::call(status, 5, path))),
            AgentBridgeClient::ClientError::malformed);
  nextReply = QByteArray("\x00\x80\x00\x01", 4);
  EXPECT_EQ(std::get<AgentBridgeClient::ClientError>(QCoro::waitFor(AgentBridgeClient::call(status, 5, path))),
            AgentBridgeClient::ClientError::malformed);

  nextReply.clear();  // connected but says nothing: the time limit ends the call, as no answer
  auto silent = AgentBridgeClient::call(status, 5, path);
  QTest::qWait(20);
  clock->advance(5s);
  EXPECT_EQ(std::get<AgentBridgeClient::ClientError>(QCoro::waitFor(std::move(silent))),
            AgentBridgeClient::ClientError::noAnswer);
}

TEST_F(Bridge, ClientTalksOnlyToAnOwnerOnlySocketOfThisUser) {
  const QString folder = test::makeTempFolder(QStringLiteral("sockets"));
  const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
  ASSERT_TRUE(QFile::setPermissions(folder, ownerOnly));
  const QString path = folder + QStringLiteral("/agent.sock");
  QLocalServer listener;
  ASSERT_TRUE(listener.listen(path));
  int connections = 0;
  QObject::connect(&listener, &QLocalServer::newConnection, [&] {
    ++connections;
    listener.nextPendingConnection()->abort();
  });
  EXPECT_EQ(AgentBridgeClient::untrustedSocketReason(path), std::nullopt);

  const QString open = test::makeTempFolder(QStringLiteral("open"));
  ASSERT_TRUE(QFile::setPermissions(open, ownerOnly | QFileDevice::ReadOther | QFileDevice::WriteOther |
                                              QFileDevice::ExeOther));
  const QString linked = open + QStringLiteral("/agent.sock");
  ASSERT_TRUE(QFile::link(path, linked));
  const QString plain = folder + QStringLiteral("/plain.sock");
  QFile file(plain);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const QString linkInside = folder + QStringLiteral("/link.sock");
  ASSERT_TRUE(QFile::link(path, linkInside));
  const QString inOpenFolder = open + QStringLiteral("/real.sock");
  QLocalServer openListener;
  ASSERT_TRUE(openListener.listen(inOpenFolder));

  struct Case {
    QString path;
    const char* reason;
  };
  for (const Case& c : {Case{linked, "the socket path is a symbolic link"},
                        Case{linkInside, "the socket path is a symbolic link"},
                        Case{plain, "the socket path is not a socket"},
                        Case{inOpenFolder, "the socket's folder is open to other users (mode 707)"}}) {
    EXPECT_EQ(AgentBridgeClient::untrustedSocketReason(c.path), QString::fromLatin1(c.reason)) << c.reason;
    EXPECT_EQ(std::get<AgentBridgeClient::ClientError>(
                  QCoro::waitFor(AgentBridgeClient::call(request("live_status"), 5, c.path))),
              AgentBridgeClient::ClientError::unavailable);
  }
  QTest::qWait(50);
  EXPECT_EQ(connections, 0);
}

}  // namespace
}  // namespace brevio
