#include "platform/core/Analytics.h"

#include "platform/core/AppPaths.h"
#include "platform/core/Clock.h"
#include "platform/core/ThreadContext.h"
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace brevio::Analytics {
namespace {

constexpr int kBatchSize = 25;
constexpr double kFirstDelaySeconds = 5;
constexpr double kBatchSpacingSeconds = 60;
constexpr double kSendTimeoutSeconds = 15;

// Counts requests whose completion has not been reported yet; the quit
// path waits on it while the completions arrive on the client's thread.
// A standard mutex and condition rather than Qt's: a QWaitCondition gives
// back its QMutex inside Qt, where a thread checker cannot see it, and the
// next lock reads as a second lock of one held.
class WaitGroup {
 public:
  void enter() {
    const std::lock_guard lock(m_mutex);
    ++m_count;
  }
  void leave() {
    const std::lock_guard lock(m_mutex);
    if (m_count > 0) --m_count;
    if (m_count == 0) m_empty.notify_all();
  }
  void wait(QDeadlineTimer deadline) {
    std::unique_lock lock(m_mutex);
    const auto empty = [this] { return m_count == 0; };
    if (deadline.isForever())
      m_empty.wait(lock, empty);
    else
      m_empty.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())), empty);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_empty;
  int m_count = 0;
};

// The HTTP client lives on its own thread, so a quit that blocks the main
// thread still sees its requests finish.
class RelayClient {
 public:
  static RelayClient& shared() {
    static RelayClient* client = [] {
      auto* created = new RelayClient();
      qAddPostRoutine([] { client->shutDown(); });
      return created;
    }();
    return *client;
  }

  // Each reply's completion waits in a table of the client's thread rather
  // than in a connection to the reply: Qt may free a reply's connections on
  // its own network thread, ordered by atomics of Qt's that a thread checker
  // cannot see, and what such a connection held would be freed there too.
  void post(QNetworkRequest request, QByteArray body, std::function<void()> completion) {
    postTo(m_context,
           [this, request = std::move(request), body = std::move(body), completion = std::move(completion)] {
             if (!m_network) {
               m_network = new QNetworkAccessManager(m_context);
               QObject::connect(m_network, &QNetworkAccessManager::finished, m_context,
                                [this](QNetworkReply* reply) { finish(reply); });
             }
             m_completions.emplace(m_network->post(request, body), completion);
           });
  }

 private:
  RelayClient() {
    m_thread.setObjectName(QStringLiteral("in.corvellan.Brevio.analytics"));
    m_context = new QObject();
    m_context->moveToThread(&m_thread);
    m_thread.start();
  }

  void finish(QNetworkReply* reply) {
    reply->deleteLater();
    const auto found = m_completions.find(reply);
    if (found == m_completions.end()) return;
    const std::function<void()> completion = std::move(found->second);
    m_completions.erase(found);
    completion();
  }

  // Requests still running when the application object goes are dropped.
  void shutDown() {
    runOn(m_context, [this] {
      m_completions.clear();
      delete m_context;
    });
    m_thread.quit();
    m_thread.wait();
  }

  QThread m_thread;
  QObject* m_context = nullptr;
  QNetworkAccessManager* m_network = nullptr;
  // Only on the client's thread.
  std::map<QNetworkReply*, std::function<void()>> m_completions;
};

struct State {
  QList<Event> queue;
  std::unique_ptr<ClockTimer> flushTask;
  std::optional<double> lastSentUptime;
  std::map<QString, std::map<QString, qint64>> panelTallies;
  std::optional<QStringList> arguments;
  std::function<std::optional<QString>()> feedSource;
};

State& state() {
  static State instance;
  return instance;
}

// Never destroyed: completions may still arrive while the process exits.
WaitGroup& inFlight() {
  static auto* group = new WaitGroup();
  return *group;
}

UserDefaults& defaults() { return UserDefaults::standard(); }

bool onMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

template <typename Function>
void onMainThreadLater(Function&& function) {
  if (QCoreApplication* app = QCoreApplication::instance())
    postTo(app, std::forward<Function>(function));
}

double uptimeSeconds() { return static_cast<double>(Clock::shared().monotonic().count()) / 1000.0; }

QString utcDateText() { return Clock::shared().now().toUTC().date().toString(Qt::ISODate); }

std::optional<QString> storedString(const char* key) { return defaults().string(QLatin1String(key)); }

bool maySend() { return isEnabled() && !launchedWithFlags(); }

void scheduleFlush();

struct PreparedBatch {
  QNetworkRequest request;
  QByteArray body;
  bool hasAddress = false;
};

std::optional<QUrl> relayAddress() {
  const std::optional<QString> base = storedString(kAnalyticsRelayEndpointKey);
  if (!base || base->trimmed().isEmpty()) return std::nullopt;
  QUrl url(base->trimmed());
  if (!url.isValid() || (url.scheme() != QStringLiteral("https") && url.scheme() != QStringLiteral("http")) ||
      url.host().isEmpty())
    return std::nullopt;
  QString path = url.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  url.setPath(path + QStringLiteral("/e"));
  return url;
}

std::optional<PreparedBatch> makeBatchRequest(double timeoutSeconds) {
  State& s = state();
  if (s.queue.isEmpty()) return std::nullopt;
  const QList<Event> events = s.queue.mid(0, kBatchSize);
  s.queue.remove(0, events.size());
  s.lastSentUptime = uptimeSeconds();

  PreparedBatch batch;
  batch.body = QJsonDocument(batchObject(installId(), events)).toJson(QJsonDocument::Compact);
  if (const std::optional<QUrl> url = relayAddress()) {
    batch.hasAddress = true;
    batch.request.setUrl(*url);
  }
  batch.request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  batch.request.setTransferTimeout(static_cast<int>(std::max(0.0, timeoutSeconds) * 1000));
  return batch;
}

// A batch is sent once; its answer, status and errors are ignored.
void post(PreparedBatch batch) {
  inFlight().enter();
  if (!batch.hasAddress) {
    inFlight().leave();
    return;
  }
  RelayClient::shared().post(std::move(batch.request), std::move(batch.body), [] { inFlight().leave(); });
}

void sendBatch() {
  if (!isEnabled()) {
    state().queue.clear();
    return;
  }
  std::optional<PreparedBatch> batch = makeBatchRequest(kSendTimeoutSeconds);
  if (!batch) return;
  post(std::move(*batch));
  scheduleFlush();
}

void scheduleFlush() {
  State& s = state();
  if (s.flushTask || s.queue.isEmpty()) return;
  double delay = kFirstDelaySeconds;
  if (s.lastSentUptime) {
    delay = *s.lastSentUptime + kBatchSpacingSeconds - uptimeSeconds();
    if (std::isnan(delay) || delay < kFirstDelaySeconds) delay = kFirstDelaySeconds;
  }
  s.flushTask = Clock::shared().schedule(Milliseconds(static_cast<qint64>(std::llround(delay * 1000))), [] {
    // Cleared before the send, so the send can schedule the next batch.
    const std::unique_ptr<ClockTimer> finished = std::move(state().flushTask);
    sendBatch();
  });
}

void enqueue(const QString& event, const QString& label) {
  if (!maySend()) return;
  state().queue.append(Event{event, label});
  scheduleFlush();
}

}  // namespace

bool isEnabled() {
  const QString key = QLatin1String(kShareUsageStatsKey);
  return !defaults().contains(key) || defaults().boolean(key);
}

void setEnabled(bool enabled) {
  defaults().set(QLatin1String(kShareUsageStatsKey), enabled);
  if (enabled) return;
  State& s = state();
  s.flushTask.reset();
  s.queue.clear();
  s.panelTallies.clear();
}

bool launchedWithFlags() {
  const QStringList arguments = state().arguments.value_or(QCoreApplication::arguments());
  for (qsizetype i = 1; i < arguments.size(); ++i)
    if (arguments.at(i).startsWith(QStringLiteral("--"))) return true;
  return false;
}

void setLaunchArguments(const QStringList& arguments) { state().arguments = arguments; }

void track(const QString& event, const QString& label) {
  if (!onMainThread()) {
    onMainThreadLater([event, label] { enqueue(event, label); });
    return;
  }
  enqueue(event, label);
}

void trackPanel(const QString& event, const QString& label) {
  if (!onMainThread()) {
    onMainThreadLater([event, label] { trackPanel(event, label); });
    return;
  }
  if (!isEnabled()) return;
  ++state().panelTallies[event][label];
}

void flushPanelTallies() {
  State& s = state();
  for (const auto& [event, labels] : s.panelTallies) {
    for (const auto& [label, count] : labels) {
      const QString countLabel = tallyCountLabel(count);
      enqueue(event, label.isEmpty() ? countLabel : label + QLatin1Char('/') + countLabel);
    }
  }
  s.panelTallies.clear();
}

void heartbeat() {
  const QString today = utcDateText();
  if (storedString(kAnalyticsLastHeartbeatKey) == today) return;
  defaults().set(QLatin1String(kAnalyticsLastHeartbeatKey), today);
  track(QStringLiteral("heartbeat"));
  track(QStringLiteral("install_age"), installAgeBucket());
}

void trackDictationUsed(const std::optional<QString>& language) {
  const QString today = utcDateText();
  if (storedString(kAnalyticsLastDictationDayKey) == today) return;
  defaults().set(QLatin1String(kAnalyticsLastDictationDayKey), today);
  track(QStringLiteral("dictation_used"), dictationLanguageLabel(language));
}

void trackParakeetLoadFailed(const QString& reason) {
  onMainThreadLater([reason] { track(QStringLiteral("parakeet_load_failed"), reason); });
}

void trackEngineFallback(const QString& reason) {
  onMainThreadLater([reason] { track(QStringLiteral("engine_fallback"), reason); });
}

void trackMeetingNth(qint64 count) {
  const std::optional<QString> label = meetingCountLabel(count);
  if (!label) return;
  if (storedString(kAnalyticsLastMeetingBucketKey) == *label) return;
  defaults().set(QLatin1String(kAnalyticsLastMeetingBucketKey), *label);
  track(QStringLiteral("meeting_nth"), *label);
}

void flushAtQuit(double waitSeconds) {
  flushPanelTallies();
  State& s = state();
  s.flushTask.reset();
  if (!isEnabled()) {
    s.queue.clear();
    return;
  }
  const QDeadlineTimer deadline(static_cast<qint64>(std::max(0.0, waitSeconds) * 1000));
  while (std::optional<PreparedBatch> batch = makeBatchRequest(waitSeconds)) post(std::move(*batch));
  inFlight().wait(deadline);
}

QDateTime firstLaunchDate() {
  const QString key = QLatin1String(kAnalyticsFirstLaunchKey);
  if (const std::optional<QDateTime> stored = defaults().date(key); stored && stored->isValid()) return *stored;
  const QDateTime now = Clock::shared().now();
  defaults().set(key, now);
  return now;
}

QString installId() {
  if (const std::optional<QString> stored = storedString(kAnalyticsInstallIdKey); stored && !stored->isEmpty())
    return *stored;
  const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
  defaults().set(QLatin1String(kAnalyticsInstallIdKey), created);
  return created;
}

QString channel() {
  const auto& source = state().feedSource;
  return channelForFeed(source ? source() : std::nullopt);
}

void setUpdateFeedSource(std::function<std::optional<QString>()> source) { state().feedSource = std::move(source); }

QString installAgeBucket() {
  const qint64 seconds = firstLaunchDate().secsTo(Clock::shared().now());
  return installAgeLabel(seconds / 86400);  // truncated toward zero
}

QString installAgeLabel(qint64 days) {
  if (days < 1) return QStringLiteral("d0");
  if (days <= 3) return QStringLiteral("d1-3");
  if (days <= 7) return QStringLiteral("d4-7");
  if (days <= 30) return QStringLiteral("d8-30");
  return QStringLiteral("d30+");
}

QString tallyCountLabel(qint64 count) {
  if (count <= 1) return QStringLiteral("1");
  if (count <= 5) return QStringLiteral("2-5");
  if (count <= 20) return QStringLiteral("6-20");
  return QStringLiteral("21+");
}

std::optional<QString> meetingCountLabel(qint64 count) {
  if (count < 1) return std::nullopt;
  if (count <= 5) return QString::number(count);
  if (count <= 10) return QStringLiteral("6-10");
  return QStringLiteral("11+");
}

QString dictationLanguageLabel(const std::optional<QString>& language) {
  const QString label = language.value_or(QString()).left(2).toLower();
  return label.size() == 2 ? label : QStringLiteral("unknown");
}

QString channelForFeed(const std::optional<QString>& feedAddress) {
  return feedAddress && feedAddress->contains(QStringLiteral("appcast-beta")) ? QStringLiteral("beta")
                                                                               : QStringLiteral("stable");
}

QString sourceBucket(const std::optional<QString>& recoveredFrom, bool imported) {
  if (imported) return QStringLiteral("import");
  return recoveredFrom ? QStringLiteral("recovered") : QStringLiteral("live");
}

QString importBucket(const QString& fileExtension, const QString& suffix, double seconds) {
  static const QStringList known{QStringLiteral("m4a"),  QStringLiteral("mp3"), QStringLiteral("wav"),
                                 QStringLiteral("aiff"), QStringLiteral("aif"), QStringLiteral("caf"),
                                 QStringLiteral("aac"),  QStringLiteral("flac"), QStringLiteral("mp4"),
                                 QStringLiteral("mov"),  QStringLiteral("m4v")};
  const QString lowered = fileExtension.toLower();
  const QString kind = known.contains(lowered) ? lowered : QStringLiteral("other");
  QString length;
  if (seconds < 300)
    length = QStringLiteral("<5min");
  else if (seconds < 900)
    length = QStringLiteral("5-15min");
  else if (seconds < 1800)
    length = QStringLiteral("15-30min");
  else if (seconds < 3600)
    length = QStringLiteral("30-60min");
  else
    length = QStringLiteral(">60min");
  return kind + QLatin1Char('/') + length + QLatin1Char('/') + suffix;
}

QString engineMigrationBucket(bool needsWhisper, const std::optional<QString>& reason) {
  if (!needsWhisper) return QStringLiteral("parakeet/none");
  static const QStringList known{QStringLiteral("mac_language"), QStringLiteral("dictation_language"),
                                 QStringLiteral("meeting_history")};
  const QString part = reason && known.contains(*reason) ? *reason : QStringLiteral("other");
  return QStringLiteral("whisper/") + part;
}

QJsonObject eventRecord(const Event& event) {
  QJsonObject record{{QStringLiteral("n"), event.name}};
  if (!event.label.isEmpty()) record.insert(QStringLiteral("p"), event.label);
  return record;
}

QJsonObject batchObject(const QString& installIdentifier, const QList<Event>& events) {
  QJsonArray records;
  for (const Event& event : events) records.append(eventRecord(event));
  const QString version = appVersion();
  return {{QStringLiteral("id"), installIdentifier},
          {QStringLiteral("ver"), version.isEmpty() ? QStringLiteral("?") : version},
          {QStringLiteral("os"), systemVersionText()},
          {QStringLiteral("events"), records}};
}

QString systemVersionText() {
  static const QRegularExpression numbers(QStringLiteral("^(\\d+)\\.(\\d+)"));
  const QRegularExpressionMatch match = numbers.match(QSysInfo::kernelVersion());
  if (!match.hasMatch()) return QStringLiteral("0.0");
  return QString::number(match.captured(1).toLongLong()) + QLatin1Char('.') +
         QString::number(match.captured(2).toLongLong());
}

QList<Event> queuedEvents() { return state().queue; }

void resetState() {
  State& s = state();
  s.queue.clear();
  s.flushTask.reset();
  s.lastSentUptime.reset();
  s.panelTallies.clear();
  s.arguments.reset();
  s.feedSource = nullptr;
}

}  // namespace brevio::Analytics
