// The instance side of MeetingRecovery: the crash-insurance writer of one
// recording in progress.

#include "recording/CafFile.h"
#include "recording/CafTrack.h"
#include "recording/MeetingRecovery.h"

#include "platform/core/AppPaths.h"
#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"
#include "platform/core/SerialExecutor.h"
#include "platform/core/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <utility>

namespace brevio {

BREVIO_DECLARE_LOG_CATEGORY(lcRecovery)

namespace {

constexpr char kKeepRecoveryAudioMeetings[] = "keepRecoveryAudioMeetings";
constexpr size_t kSilenceBlock = 16'000;

QString entry(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }

// The folder name for a recording that starts at `startMs`: a leftover
// meeting folder of the same start is reused, an import's never is.
QString chooseSessionName(int64_t startMs) {
  const QString folder = MeetingRecovery::recoveryFolder();
  for (int64_t n = startMs;; ++n) {
    const QString candidate = entry(folder, QString::number(n));
    const auto meta = MeetingRecovery::readMeta(candidate);
    if (!meta || !meta->isImport()) return candidate;
  }
}

}  // namespace

MeetingRecovery::MeetingRecovery(QString sessionDir, RecoveryMeta meta)
    : m_sessionDir(std::move(sessionDir)),
      m_meta(std::move(meta)),
      m_io(std::make_unique<SerialExecutor>(QStringLiteral("in.corvellan.Brevio.recovery"))) {}

MeetingRecovery::~MeetingRecovery() {
  // Let the queued writes finish before the tracks close.
  m_io.reset();
  if (m_mixFile) m_mixFile->close();
  if (m_micFile) m_micFile->close();
  if (m_sysFile) m_sysFile->close();
}

std::shared_ptr<MeetingRecovery> MeetingRecovery::create(const QDateTime& startedAt,
                                                         const std::optional<QString>& title,
                                                         const QStringList& attendees, MeetingEngine engine) {
  RecoveryMeta meta;
  meta.startedAt = startedAt;
  meta.title = title;
  meta.attendees = attendees;
  meta.engine = meetingEngineName(engine);

  const QString sessionDir = chooseSessionName(startedAt.toMSecsSinceEpoch());
  pruneNeverRecovered(sessionDir);

  const auto fail = [](const QString& reason) -> std::shared_ptr<MeetingRecovery> {
    qCCritical(lcRecovery).noquote() << "recovery insurance unavailable for this session:" << reason;
    return nullptr;
  };

  if (QFileInfo(sessionDir).isDir() && !QFileInfo(sessionDir).isSymLink())
    QDir(sessionDir).removeRecursively();
  else
    QFile::remove(sessionDir);
  if (!makeOwnerOnlyFolder(sessionDir)) return fail(QStringLiteral("The folder %1 couldn't be created.").arg(sessionDir));
  QFile::setPermissions(sessionDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  std::shared_ptr<MeetingRecovery> recovery(new MeetingRecovery(sessionDir, std::move(meta)));
  QString error;
  const std::array<std::pair<std::unique_ptr<CafWriter>*, QString>, 3> tracks{{
      {&recovery->m_mixFile, QStringLiteral("mix.caf")},
      {&recovery->m_micFile, QStringLiteral("mic.caf")},
      {&recovery->m_sysFile, QStringLiteral("sys.caf")},
  }};
  for (const auto& [field, name] : tracks) {
    *field = CafWriter::create(entry(sessionDir, name), &error);
    if (!*field) return fail(error);
  }
  if (!recovery->writeMeta(&error)) return fail(error);
  return recovery;
}

void MeetingRecovery::append(std::span<const float> mix, std::span<const float> mic, std::span<const float> system) {
  if (!admit(mix.size(), mic.size(), system.size())) return;
  enqueue(std::vector<float>(mix.begin(), mix.end()), std::vector<float>(mic.begin(), mic.end()),
          std::vector<float>(system.begin(), system.end()));
}

void MeetingRecovery::appendWhole(std::span<const float> mix, std::span<const float> mic,
                                  std::span<const float> system) {
  // Left out of the queued count: the live chunks right behind it must not
  // be refused while the pre-roll is written.
  m_io->post([this, mix = std::vector<float>(mix.begin(), mix.end()), mic = std::vector<float>(mic.begin(), mic.end()),
              system = std::vector<float>(system.begin(), system.end())] { writeChunks(mix, mic, system, 0, 0, 0); });
}

TrackHandle MeetingRecovery::track(TrackKind kind, qint64 from, qint64 length) const {
  const QString name = kind == TrackKind::mix   ? QStringLiteral("mix.caf")
                       : kind == TrackKind::mic ? QStringLiteral("mic.caf")
                                                : QStringLiteral("sys.caf");
  return cafTrack(entry(m_sessionDir, name), from, length);
}

void MeetingRecovery::append(std::vector<float> mix, std::vector<float> mic, std::vector<float> system) {
  if (!admit(mix.size(), mic.size(), system.size())) return;
  enqueue(std::move(mix), std::move(mic), std::move(system));
}

bool MeetingRecovery::admit(size_t mix, size_t mic, size_t system) {
  const auto count = int64_t(mix + mic + system);
  std::lock_guard lock(m_queuedLock);
  if (m_queuedSamples + count > kMaxQueuedSamples) {
    if (!m_backpressureLogged) {
      m_backpressureLogged = true;
      qCCritical(lcRecovery) << "insurance appends dropped — disk can't keep up; this session's recovery will be "
                                "truncated";
    }
    m_droppedMix += int64_t(mix);
    m_droppedMic += int64_t(mic);
    m_droppedSystem += int64_t(system);
    return false;
  }
  m_queuedSamples += count;
  return true;
}

void MeetingRecovery::enqueue(std::vector<float> mix, std::vector<float> mic, std::vector<float> system) {
  const auto count = int64_t(mix.size() + mic.size() + system.size());
  int64_t silenceMix = 0;
  int64_t silenceMic = 0;
  int64_t silenceSystem = 0;
  {
    std::lock_guard lock(m_queuedLock);
    silenceMix = std::exchange(m_droppedMix, 0);
    silenceMic = std::exchange(m_droppedMic, 0);
    silenceSystem = std::exchange(m_droppedSystem, 0);
  }
  m_io->post([this, count, silenceMix, silenceMic, silenceSystem, mix = std::move(mix), mic = std::move(mic),
              system = std::move(system)] {
    writeChunks(mix, mic, system, silenceMix, silenceMic, silenceSystem);
    std::lock_guard lock(m_queuedLock);
    m_queuedSamples -= count;
  });
}

void MeetingRecovery::writeChunks(const std::vector<float>& mix, const std::vector<float>& mic,
                                  const std::vector<float>& system, int64_t silenceMix, int64_t silenceMic,
                                  int64_t silenceSystem) {
  static const std::vector<float> zeros(kSilenceBlock, 0.0f);
  const auto write = [this](CafWriter* file, std::span<const float> samples) {
    if (!file || samples.empty()) return;
    QString error;
    if (!file->append(samples, &error) && !m_audioWriteFailureLogged) {
      m_audioWriteFailureLogged = true;
      qCCritical(lcRecovery).noquote() << "insurance audio append stopped persisting:" << error;
    }
  };
  const auto writeSilence = [&](CafWriter* file, int64_t samples) {
    while (samples > 0) {
      const auto block = std::min<int64_t>(samples, int64_t(zeros.size()));
      write(file, std::span<const float>(zeros.data(), size_t(block)));
      samples -= block;
    }
  };
  // Audio refused while the disk lagged comes back as silence, so everything
  // after it keeps its place on the recording's timeline.
  writeSilence(m_mixFile.get(), silenceMix);
  write(m_mixFile.get(), mix);
  writeSilence(m_micFile.get(), silenceMic);
  write(m_micFile.get(), mic);
  writeSilence(m_sysFile.get(), silenceSystem);
  write(m_sysFile.get(), system);
}

void MeetingRecovery::checkpoint(QString transcript, std::vector<RecoveryMeta::Note> notes) {
  m_io->post([this, transcript = std::move(transcript), notes = std::move(notes)]() mutable {
    m_meta.transcript = std::move(transcript);
    m_meta.notes = std::move(notes);
    QString error;
    if (!writeMeta(&error) && !m_metaWriteFailureLogged) {
      m_metaWriteFailureLogged = true;
      qCCritical(lcRecovery).noquote() << "transcript checkpoint stopped persisting:" << error;
    }
  });
}

QCoro::Task<void> MeetingRecovery::setEngine(MeetingEngine engine) {
  co_await m_io->run([this, engine] {
    m_meta.engine = meetingEngineName(engine);
    writeMeta(nullptr);
  });
}

QCoro::Task<void> MeetingRecovery::setFinalPass(MeetingEngine engine) {
  co_await m_io->run([this, engine] {
    m_meta.finalEngine = meetingEngineName(engine);
    writeMeta(nullptr);
  });
}

QCoro::Task<void> MeetingRecovery::awaitDrain() {
  co_await m_io->run([] {});
}

void MeetingRecovery::drainNow() { m_io->drain(); }

void MeetingRecovery::discard() {
  m_io->post([this] { discardOnQueue(); });
}

void MeetingRecovery::discardOnQueue() {
  m_mixFile.reset();
  m_micFile.reset();
  m_sysFile.reset();

  UserDefaults& defaults = UserDefaults::standard();
  const qint64 keep = defaults.integer(QLatin1String(kKeepRecoveryAudioMeetings));
  if (keep > 0) {
    const QString name = QFileInfo(m_sessionDir).fileName();
    const QString kept = QFileInfo(recoveryFolder()).path() + QStringLiteral("/kept-recordings/") + name;
    makeOwnerOnlyFolder(kept);
    QFile::rename(entry(m_sessionDir, QStringLiteral("mic.caf")), entry(kept, QStringLiteral("mic.caf")));
    QFile::rename(entry(m_sessionDir, QStringLiteral("sys.caf")), entry(kept, QStringLiteral("sys.caf")));
    defaults.set(QLatin1String(kKeepRecoveryAudioMeetings), keep - 1);
    qCInfo(lcRecovery).noquote()
        << QStringLiteral("kept mic/sys tracks for the two-channel measurement (%1 meetings left)").arg(keep - 1);
  }

  if (!QDir(m_sessionDir).removeRecursively()) {
    qCCritical(lcRecovery) << "session insurance couldn't be discarded: the folder could not be removed";
    QFile::remove(entry(m_sessionDir, QStringLiteral("meta.json")));
  }
}

bool MeetingRecovery::writeMeta(QString* error) {
  const WriteOutcome outcome = writeFileAtomically(entry(m_sessionDir, QStringLiteral("meta.json")), m_meta.toJson());
  if (!outcome.ok && error) *error = outcome.error;
  return outcome.ok;
}

int64_t MeetingRecovery::queuedSamples() const {
  std::lock_guard lock(m_queuedLock);
  return m_queuedSamples;
}

}  // namespace brevio
