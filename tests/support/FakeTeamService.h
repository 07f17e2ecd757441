#pragma once

#include "support/LoopbackServer.h"
#include "team/TeamTransport.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <optional>

namespace brevio::test {

// A team service of our own for tests, speaking the JSON of the real one
// under /v1. One model, two fronts: in-process as a TeamTransport (unit
// tests hand it to TeamSyncAPI), and over loopback HTTP with
// FakeTeamServiceServer (the app in end-to-end tests). Thread-safe.
//
// What it models:
// - Teams: created by POST /v1/teams with the creator as admin device and
//   member, epoch 1, the creator's wrapped-key row, the recovery wrap and
//   verifier (its fingerprint is the lower-case hex SHA-256 of the verifier
//   text), "kind" (personal spaces), the sealed name (renamed by admins).
// - Epochs and wrapped rows per device: POST …/devices/{d}/wrap files a row
//   for that device at the given epoch and approves a pending device;
//   GET …/wrapped-key answers the caller's newest row (not_found without
//   one). POST …/epoch bumps with compare-and-swap on baseEpoch (409).
// - Revocation: DELETE …/devices/{d} and …/members/{m} (admins, or a member
//   for their own devices) drop the devices and their tokens and set
//   rekeyNeeded; POST …/rekey-done clears it unless another revocation came
//   after the last epoch bump (409).
// - Blobs: PUT …/blobs/{b} with compare-and-swap on baseVersion (absent for
//   a new blob; 409 and nothing stored otherwise), tombstones ("deleted"),
//   payload_too_large past setMaxBlobBytes; GET …/blobs?since=N lists the
//   changes after cursor N in feed order, a page at a time (setPageSize),
//   each blob once at its newest change; GET …/blobs/{b} one blob.
// - Invites: POST …/invites with purpose and name box, expiring after
//   setInviteLifetime (invite_expired after, with setNow moving time);
//   preview and accept without a token; accepting spends the invite and
//   enrols a pending device ("teammate": a new member; "device"/"pairing":
//   the inviter's member).
// - Devices: GET …/devices lists pending and approved devices in
//   enrolment order; POST …/members/{m}/history unlocks a member's history.
// - Recovery: PUT …/recovery-wrap (admins; 409 when expectedRecoveryVerifier
//   is not the current verifier); markRecoveryUsed for tests.
// - Authentication: bearer tokens per device (401 without or unknown, 403
//   for another team's device or a pending device reaching for blobs).
// - Injected failures: failNext() answers matching requests with a scripted
//   status and body (an error body, a 502 page, a 200 that does not decode).
// - Every request is recorded (requests()).
class FakeTeamService final : public TeamTransport {
 public:
  struct Request {
    QByteArray method;
    QByteArray path;  // as sent, query included
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    std::optional<QByteArray> body;
    QJsonObject json() const;
  };
  struct Answer {
    int status = 200;
    QByteArray body;
  };
  struct Device {
    QString id, name, pubKey, memberId, enrolledAt, token;
    std::optional<QString> memberName, enrollProof;
    bool pending = false, historyUnlocked = false, isAdmin = false;
    QMap<qint64, QString> wraps;  // epoch -> wrapped team key text
  };
  struct Blob {
    QString ciphertext, version, updatedAt;
    bool deleted = false;
    QStringList sharedWith;
    qint64 sequence = 0;
  };
  struct Team {
    QString id, sealedName, createdAt;
    std::optional<QString> kind;
    qint64 epoch = 1;
    bool rekeyNeeded = false, revokedSinceBump = false;
    QString recoveryWrap, recoveryVerifier;
    qint64 recoveryWrapEpoch = 1, recoveryVerifierVersion = 2;
    bool recoveryUsed = false;
    std::optional<QString> recoveryUsedAt;
    QList<Device> devices;
    QMap<QString, Blob> blobs;
    qint64 feedSequence = 0;
    qint64 floodFrom = 0, floodTo = 0;  // the cursors a flooded feed answers for
  };

  FakeTeamService();

  Answer handle(const Request& request);
  QCoro::Task<TeamHttpAnswer> exchange(TeamHttpRequest request) override;

  // The next `times` requests whose method matches and whose path contains
  // `pathFragment` get this answer instead.
  void failNext(const QByteArray& method, const QString& pathFragment, int status, const QByteArray& body,
                int times = 1);
  static QByteArray errorBody(const QString& code, const QString& message = {});
  void setNow(const QDateTime& now);
  void setInviteLifetimeSeconds(qint64 seconds);
  void setPageSize(int size);
  void setMaxBlobBytes(qsizetype bytes);
  void markRecoveryUsed(const QString& teamId, const QString& usedAt);

  std::optional<Team> team(const QString& teamId) const;
  std::optional<Device> device(const QString& teamId, const QString& deviceId) const;
  // Changes behind the members' backs, as a faulty or hostile service would.
  void setEpoch(const QString& teamId, qint64 epoch);
  void setWrappedKeyRow(const QString& teamId, const QString& deviceId, qint64 epoch, const QString& wrapped);
  void dropWrappedKeyRows(const QString& teamId, const QString& deviceId);
  void setBlob(const QString& teamId, const QString& blobId, const Blob& blob);
  void dropBlob(const QString& teamId, const QString& blobId);
  void setDevicePublicKey(const QString& teamId, const QString& deviceId, const QString& pubKey);
  // Lists an approved device that never enrolled, as the service's own; its id.
  QString listDeviceThatNeverEnrolled(const QString& teamId, const QString& pubKey);
  // From the feed's end on, lists `entries` made-up changes no key opens,
  // 1,000 a page, without keeping them; returns the cursor after the last.
  qint64 floodFeed(const QString& teamId, qint64 entries);

  QList<Request> requests() const;
  void clearRequests();

 private:
  struct Invite {
    QString teamId, purpose, creatorDeviceId;
    std::optional<QString> nameBox;
    QDateTime expiresAt;
  };
  struct Failure {
    QByteArray method;
    QString pathFragment;
    Answer answer;
    int times = 0;
  };
  struct Caller {
    Team* team = nullptr;
    Device* device = nullptr;
  };

  Answer route(const Request& request);
  Answer createTeam(const QJsonObject& body);
  Answer acceptInvite(const QString& token, const QJsonObject& body);
  std::optional<Answer> authenticate(const Request& request, const QString& teamId, Caller& caller);
  QDateTime now() const;
  QString nowText() const;
  QString nextId(const char* prefix);
  Blob* storeBlob(Team& team, const QString& blobId, Blob blob);
  static QJsonObject floodPage(qint64 since, qint64 end);

  mutable QMutex m_mutex;
  QMap<QString, Team> m_teams;
  QHash<QString, Invite> m_invites;
  QList<Failure> m_failures;
  QList<Request> m_requests;
  std::optional<QDateTime> m_now;
  qint64 m_inviteLifetimeSeconds = 7 * 24 * 3600;
  int m_pageSize = 100;
  qsizetype m_maxBlobBytes = 16 * 1024 * 1024;
  int m_nextId = 1;
};

// The fake service over HTTP/1.1 on 127.0.0.1, served from its own thread
// so it answers while a test blocks on the app.
class FakeTeamServiceServer {
 public:
  explicit FakeTeamServiceServer(FakeTeamService& service);
  ~FakeTeamServiceServer();
  FakeTeamServiceServer(const FakeTeamServiceServer&) = delete;
  FakeTeamServiceServer& operator=(const FakeTeamServiceServer&) = delete;

  bool listen();
  quint16 port() const { return m_server.port(); }
  QUrl baseUrl() const;  // http://127.0.0.1:<port>

  // A hostile service's pace and size. The next request whose method
  // matches and whose path contains the fragment waits unanswered until
  // releaseHeld().
  void holdNext(const QByteArray& method, const QString& pathFragment);
  int heldCount() const;
  void releaseHeld();
  // The next matching request is answered 200 with a listing that runs on
  // for `bytes` bytes and announces no length, streamed as the client takes
  // it in (never built whole); the count of what went out before the client
  // hung up, and whether it did.
  void streamNext(const QByteArray& method, const QString& pathFragment, qint64 bytes);
  qint64 streamedBytes() const;
  bool streamEnded() const;

 private:
  struct Script;
  class Worker;
  std::shared_ptr<Script> m_script;
  FakeTeamService& m_service;
  LoopbackServer<Worker> m_server;
};

}  // namespace brevio::test
