#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brevio {

inline constexpr char kShareUsageStatsKey[] = "shareUsageStats";
inline constexpr char kAnalyticsInstallIdKey[] = "analyticsInstallId";
inline constexpr char kAnalyticsFirstLaunchKey[] = "analyticsFirstLaunch";
inline constexpr char kAnalyticsLastHeartbeatKey[] = "analyticsLastHeartbeat";
inline constexpr char kAnalyticsLastDictationDayKey[] = "analyticsLastDictationDay";
inline constexpr char kAnalyticsLastMeetingBucketKey[] = "analyticsLastMeetingBucket";
// The relay's base address ("https://relay.example"); batches go to its "/e".
// While it is unset a batch leaves the queue like a failed one and nothing is sent.
inline constexpr char kAnalyticsRelayEndpointKey[] = "analyticsRelayEndpoint";

// Anonymous usage events: a name and an optional short label, queued in
// memory and sent in small JSON batches to the relay. Process-wide state,
// created on first use and kept on the main thread; nothing is written to
// disk besides a few defaults, and nothing is logged.
namespace Analytics {

struct Event {
  QString name;
  QString label;  // empty: the record has no "p"
  bool operator==(const Event&) const = default;
};

// Sharing is on unless the user turned it off; turning it off drops the
// queue, the tallies and the scheduled send.
bool isEnabled();
void setEnabled(bool enabled);

// A launch with an argument behind the program path that begins with "--"
// sends nothing. The arguments default to the application's own.
bool launchedWithFlags();
void setLaunchArguments(const QStringList& arguments);

// Queues one event; the first batch leaves 5 s after the first event and
// later ones at least 60 s apart. Callable from any thread (it hops to the
// main thread).
void track(const QString& event, const QString& label = {});

// Counted in memory only; sent as bucketed counts at recording boundaries.
void trackPanel(const QString& event, const QString& label = {});
void flushPanelTallies();

// "heartbeat" and "install_age" once per UTC day.
void heartbeat();
// "dictation_used" once per UTC day, labelled with the two-letter language.
void trackDictationUsed(const std::optional<QString>& language);
// From any thread; recorded on the main thread.
void trackParakeetLoadFailed(const QString& reason);
void trackEngineFallback(const QString& reason);
// "meeting_nth" whenever the count moves into a new label.
void trackMeetingNth(qint64 count);

// Sends everything still queued, in batches started together, and blocks
// the calling thread until they are answered or `waitSeconds` passed.
void flushAtQuit(double waitSeconds);

// The stored first-launch moment; now (and stored) when absent.
QDateTime firstLaunchDate();
// A lowercase random UUID, created and stored on first use.
QString installId();
// "beta" when the update feed's address names a beta feed, else "stable".
QString channel();
// Where the update feed's address comes from; the updater sets it.
void setUpdateFeedSource(std::function<std::optional<QString>()> source);

// Label builders.
QString installAgeBucket();
QString installAgeLabel(qint64 days);
QString tallyCountLabel(qint64 count);
std::optional<QString> meetingCountLabel(qint64 count);
QString dictationLanguageLabel(const std::optional<QString>& language);
QString channelForFeed(const std::optional<QString>& feedAddress);
QString sourceBucket(const std::optional<QString>& recoveredFrom, bool imported);
QString importBucket(const QString& fileExtension, const QString& suffix, double seconds);
QString engineMigrationBucket(bool needsWhisper, const std::optional<QString>& reason);

// One record of a batch and the batch body.
QJsonObject eventRecord(const Event& event);
QJsonObject batchObject(const QString& installIdentifier, const QList<Event>& events);
// "major.minor" of the running system (the kernel's, on Linux).
QString systemVersionText();

// What waits to be sent, oldest first.
QList<Event> queuedEvents();
// Back to a fresh process: empty queue and tallies, no batch sent yet, the
// application's own arguments and no feed source (tests).
void resetState();

}  // namespace Analytics
}  // namespace brevio
