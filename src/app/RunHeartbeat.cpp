#include "app/RunHeartbeat.h"

#include "onboarding/OnboardingOverlay.h"
#include "platform/core/RunActivity.h"
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

namespace brevio {

std::function<QStringList()>& grantedPermissionsProbe();

RunSnapshot RunSnapshot::capture() {
  QSet<RunActivity> active = activeRunActivities();
  if (OnboardingOverlay::windowOpen) active.insert(RunActivity::Onboarding);
  RunSnapshot snapshot;
  snapshot.answeredUptime = systemUptime();
  for (RunActivity activity : active) snapshot.activities.append(runActivityName(activity));
  std::sort(snapshot.activities.begin(), snapshot.activities.end());
  snapshot.onboarded = UserDefaults::standard().boolean(QLatin1String(kDidOnboardKey));
  if (grantedPermissionsProbe()) snapshot.permissions = grantedPermissionsProbe()();
  return snapshot;
}

std::optional<qint64> residentMemoryMB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
  while (!status.atEnd()) {
    const QByteArray line = status.readLine();
    if (line.startsWith("VmRSS:")) {
      bool ok = false;
      const qint64 kib = line.mid(6).trimmed().split(' ').value(0).toLongLong(&ok);
      if (ok) return kib >> 10;
    }
  }
  return std::nullopt;
}

RunHeartbeat::RunHeartbeat(LaunchMarker run, LaunchMarkerStore store, std::function<RunSnapshot()> snapshot)
    : m_store(std::move(store)), m_snapshot(std::move(snapshot)), m_run(std::move(run)) {}

RunHeartbeat::~RunHeartbeat() {
  if (QCoreApplication::instance()) {
    m_strand.post([this] { m_nextTick.reset(); });
    m_strand.drain();
  }
}

std::shared_ptr<RunHeartbeat>& RunHeartbeat::shared() {
  static std::shared_ptr<RunHeartbeat> heartbeat;
  return heartbeat;
}

void RunHeartbeat::start() {
  std::weak_ptr<RunHeartbeat> weak = weak_from_this();
  m_strand.post([weak] {
    if (auto self = weak.lock()) self->begin();
  });
}

void RunHeartbeat::begin() {
  quint64 generation = 0;
  {
    QMutexLocker lock(&m_mutex);
    if (m_running) return;
    m_running = true;
    generation = ++m_generation;
  }
  tick(generation);
}

void RunHeartbeat::tick(quint64 generation) {
  const double uptime = systemUptime();
  const std::optional<qint64> memory = residentMemoryMB();
  std::optional<LaunchMarker> copy;
  {
    QMutexLocker lock(&m_mutex);
    if (m_running && m_generation == generation) {
      m_run.aliveUptime = uptime;
      m_run.memoryMB = memory;
      if (m_latest) {
        m_run.mainAnsweredUptime = m_latest->answeredUptime;
        m_run.activities = m_latest->activities;
        m_run.onboarded = m_latest->onboarded;
        m_run.permissions = m_latest->permissions;
      }
      copy = m_run;
    }
  }
  if (!copy) return;
  m_store.write(*copy);
  requestSnapshot();
  std::weak_ptr<RunHeartbeat> weak = weak_from_this();
  m_nextTick = Clock::shared().schedule(kInterval, [weak, generation] {
    if (auto self = weak.lock()) self->tick(generation);
  });
}

// The heartbeat never waits for the main thread: a frozen one just stops answering.
void RunHeartbeat::requestSnapshot() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  std::weak_ptr<RunHeartbeat> weak = weak_from_this();
  QMetaObject::invokeMethod(app, [weak] {
    auto self = weak.lock();
    if (!self) return;
    const RunSnapshot snapshot = self->m_snapshot();
    QMutexLocker lock(&self->m_mutex);
    self->m_latest = snapshot;
  }, Qt::QueuedConnection);
}

void RunHeartbeat::stopAndWait() {
  LaunchMarker copy;
  {
    QMutexLocker lock(&m_mutex);
    m_running = false;
    copy = m_run;
  }
  m_strand.post([this] { m_nextTick.reset(); });
  m_strand.drain();
  m_store.remove(copy);
}

LaunchMarker RunHeartbeat::marker() const {
  QMutexLocker lock(&m_mutex);
  return m_run;
}

quint64 RunHeartbeat::generation() const {
  QMutexLocker lock(&m_mutex);
  return m_generation;
}

}  // namespace brevio
