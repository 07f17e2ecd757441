#include "speech/speakers/SpeakerMemoryDriver.h"

#include "audio/LiveChannelWindow.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"

namespace brevio {

BREVIO_LOG_CATEGORY(lcSpeakerMemory, "SpeakerMemory")

namespace {
constexpr double kRate = 16000;
constexpr long kShortestClip = 16000;
}  // namespace

SpeakerMemoryDriver::SpeakerMemoryDriver(std::shared_ptr<LiveChannelWindow> channels,
                                         std::shared_ptr<LiveSpeakerLabels> labels,
                                         std::unique_ptr<SpeakerRegistry> registry,
                                         std::unique_ptr<SpeakerEmbedder> embedder,
                                         std::optional<SpeakerMemoryDebugLog> debugLog, QObject* parent)
    : QObject(parent),
      m_channels(std::move(channels)),
      m_labels(std::move(labels)),
      m_registry(std::move(registry)),
      m_embedder(std::move(embedder)),
      m_debugLog(std::move(debugLog)) {}

SpeakerMemoryDriver::~SpeakerMemoryDriver() { stop(); }

void SpeakerMemoryDriver::start() {
  if (m_task.isValid()) return;
  QPointer<SpeakerMemoryDriver> self(this);
  m_task = SharedTask<Unit>::start([self](CancellationToken token) { return loop(self, token); });
}

void SpeakerMemoryDriver::stop() {
  m_task.cancel();
  m_task = {};
}

QCoro::Task<Unit> SpeakerMemoryDriver::loop(QPointer<SpeakerMemoryDriver> driver, CancellationToken token) {
  while (!token.isCancelled()) {
    co_await Clock::shared().sleep(Milliseconds(1000), token);
    if (token.isCancelled()) break;
    if (!driver) continue;
    co_await driver->tick();
  }
  co_return Unit{};
}

QCoro::Task<void> SpeakerMemoryDriver::tick() {
  const double horizon = m_channels->endSeconds() - kSettleLag;
  if (!(horizon > m_cursor + kMinimumAdvance)) co_return;
  const QList<GateFrame> frames = gateFrames(*m_channels, m_cursor, horizon, kFrame);
  const QList<SpeakerSpan> windows = speechWindows(frames, m_cursor, kFrame, kGap, kMinSpeech, kMaxSpeech);
  if (!windows.isEmpty())
    m_cursor = std::max(m_cursor, windows.last().end);
  else if (m_cursor <= horizon - kCursorLag)
    m_cursor = horizon - kCursorLag;
  for (const SpeakerSpan& window : windows) processWindow(window);
}

void SpeakerMemoryDriver::processWindow(const SpeakerSpan& window) {
  const double clipSeconds = m_embedder->waveformSamples / kRate;
  const double ringFrom = double(m_channels->trimmed()) / kRate;
  const double ringTo = m_channels->endSeconds();
  const double clipStart = std::max(window.end - clipSeconds, 0.0);
  const std::vector<float> clip = m_channels->systemSlice(clipStart, clipStart + clipSeconds, kRate);
  if (static_cast<long>(clip.size()) < kShortestClip) return;
  std::optional<std::vector<float>> vector;
  try {
    vector = m_embedder->embedding(clip, window.start - clipStart, window.end - clipStart);
  } catch (const std::exception& e) {
    qCCritical(lcSpeakerMemory).noquote() << "embed failed:" << e.what();
    return;
  }
  if (!vector) return;
  const SpeakerAdmission admission = m_registry->admit(*vector, window);
  ++m_sinceMerge;
  const auto* assigned = admission.verdict.assignment();
  m_labels->stamp({window.start, window.end, assigned ? std::optional<QUuid>(assigned->id) : std::nullopt});
  recordAdmission(admission, static_cast<long>(clip.size()), window, clipSeconds, ringFrom, ringTo);
  if (m_sinceMerge >= kMergePeriod) {
    m_registry->mergePass();
    m_sinceMerge = 0;
  }
  refreshNames();
}

void SpeakerMemoryDriver::recordAdmission(const SpeakerAdmission& admission, long clipSamples,
                                          const SpeakerSpan& window, double clipSeconds, double ringFrom,
                                          double ringTo) {
  const auto* assigned = admission.verdict.assignment();
  if (assigned && assigned->number && !m_announced.contains(*assigned->number)) {
    m_announced.insert(*assigned->number);
    qCInfo(lcSpeakerMemory).noquote() << QStringLiteral("Speaker %1 confirmed at %2 s")
                                             .arg(*assigned->number)
                                             .arg(window.end, 0, 'f', 6);
  }
  if (!m_debugLog) return;
  const double realShare = double(clipSamples) / std::max(clipSeconds * kRate, 1.0);
  const QString distance = admission.nearestDistance ? QString::number(*admission.nearestDistance, 'f', 3) : QString();
  const QString cluster = assigned ? assigned->id.toString(QUuid::WithoutBraces).toUpper() : QString();
  const QString number = assigned && assigned->number ? QString::number(*assigned->number) : QString();
  const QString label = number.isEmpty() ? QStringLiteral("Others") : QStringLiteral("Speaker ") + number;
  m_debugLog->append(QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10")
                         .arg(window.start, 0, 'f', 2)
                         .arg(window.end, 0, 'f', 2)
                         .arg(ringFrom, 0, 'f', 2)
                         .arg(ringTo, 0, 'f', 2)
                         .arg(realShare, 0, 'f', 3)
                         .arg(assigned ? QStringLiteral("assigned") : QStringLiteral("uncertain"))
                         .arg(distance, cluster, number, label));
}

void SpeakerMemoryDriver::refreshNames() {
  QHash<QUuid, QString> names;
  for (const SpeakerCluster& cluster : m_registry->clusters())
    if (cluster.number) names.insert(cluster.id, QStringLiteral("Speaker %1").arg(*cluster.number));
  const QHash<QUuid, QUuid>& parent = m_registry->parent();
  for (auto it = parent.cbegin(); it != parent.cend(); ++it) {
    if (names.contains(it.key())) continue;
    QUuid root = it.key();
    // Links form a forest; the bound guards against a cycle all the same.
    for (int steps = 0; steps <= parent.size(); ++steps) {
      const auto up = parent.constFind(root);
      if (up == parent.cend() || *up == root) break;
      root = *up;
    }
    if (names.contains(root)) names.insert(it.key(), names.value(root));
  }
  m_labels->replaceNames(names);
}

}  // namespace brevio
