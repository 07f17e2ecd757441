#pragma once

#include "audio/MeetingAudioInsurance.h"
#include "recording/MeetingEngine.h"
#include "recording/RecoveryMeta.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace brevio {

class CafWriter;
class SerialExecutor;

// The crash insurance of meetings and the waiting room of imports.
//
// Every recording in progress and every imported file that still waits for
// its note has a session folder in `Brevio/recovery`, named by its creation
// time in milliseconds since 1970. It holds the tracks (`mix.caf`, `mic.caf`,
// `sys.caf`), `meta.json` and the markers `attempts`, `failed` and `noted`.
//
// The static operations read, mark and remove single session folders and run
// the launch-time scan; none of them throws or reports: each failure has a
// fixed fallback. An instance is the insurance writer of one recording: it
// fills its session folder on its own strand while the meeting records, and
// a clean stop discards the folder.
class MeetingRecovery final : public MeetingAudioInsurance {
 public:
  // The format every track of a session (and an import's mix) is written in.
  struct TrackSettings {
    uint32_t formatID = 0x6c70636d;  // 'lpcm'
    double sampleRate = 16000;
    int channels = 1;
    int bitDepth = 16;
    bool isFloat = false;
    bool isNonInterleaved = false;
  };

  struct Session {
    RecoveryMeta meta;
    QString folder;
  };

  struct Audio {
    std::vector<float> mix;
    std::vector<float> mic;  // empty when the session has no microphone track
    std::optional<std::vector<float>> system;
  };

  // A session's tracks as they lie on disk, read window by window.
  struct TrackFiles {
    TrackHandle mix;
    TrackHandle mic;  // empty when the session has no microphone track
    std::optional<TrackHandle> system;
  };

  // Samples the writer may hold in memory across all three tracks before it
  // refuses appends: 60 s of each track at 16 kHz.
  static constexpr int64_t kMaxQueuedSamples = 2'880'000;
  // A mix track must be larger than this to be worth recovering (about 1 s).
  static constexpr int64_t kRecoverableMixBytes = 32'000;

  // ---- The store ----------------------------------------------------------

  // `Brevio/recovery` in the data folder; creates nothing.
  static QString recoveryFolder();
  // Session folders, newest first. Staging folders and stray entries never
  // appear; a missing recovery folder gives an empty list.
  static QStringList sessionFolders();
  static TrackSettings trackSettings();

  static int64_t attempts(const QString& session);
  // True when the raised count reached the disk.
  static bool countAttempt(const QString& session);
  static void uncountAttempt(const QString& session);
  static void markFailed(const QString& session, const QString& reason);
  static std::optional<QString> failureReason(const QString& session);
  static void clearFailure(const QString& session);
  static bool isNoted(const QString& session);
  // Records that the session's note has been written; the folder then only
  // waits for removal and is never offered again.
  static void markNoted(const QString& session);
  static bool hasRecoverableAudio(const QString& session);

  // The session's metadata; none when `meta.json` is missing or unreadable.
  // Image paths that lead outside the data folder and import identifiers
  // that are not plain names are dropped, since both are later used as paths.
  static std::optional<RecoveryMeta> readMeta(const QString& session);
  static std::optional<std::vector<float>> readTrack(const QString& file);
  // None when the mix is missing or empty.
  static std::optional<Audio> loadAudio(const QString& session);
  // The same tracks without reading their samples; none when the mix is
  // missing or empty.
  static std::optional<TrackFiles> openTracks(const QString& session);
  // Deletes a session folder, only when it lies inside the recovery folder.
  static void removeRecovered(const QString& session);
  // Every image that a note of a readable session names.
  static QSet<QString> referencedImagePaths();

  // ---- At launch ------------------------------------------------------------

  // The newest recorded meeting whose audio and metadata read back and whose
  // note has not been written yet; imports are never offered.
  static std::optional<Session> unfinishedSession(const std::optional<QString>& excluding = std::nullopt);
  // Moves the older single-session layout (files directly in the recovery
  // folder) into a session folder, or leaves it exactly as it was.
  static void migrateLegacyLayout();
  static void sweepStaging();
  // Removes sessions that can never be recovered once they are 2 days old,
  // and recoverable ones once they are 14 days old.
  static void pruneNeverRecovered(const std::optional<QString>& excluding);
  // A new, empty ".staging-<uuid>" folder; none (with the reason) on failure.
  static std::optional<QString> makeImportStaging(QString* error = nullptr);
  // Writes the metadata into the staging folder and renames it into the next
  // free session name from `at`. None (with the reason) on failure; the
  // staging folder then stays for the caller to remove.
  static std::optional<QString> publishImport(const QString& staging, const RecoveryMeta& meta, const QDateTime& at,
                                              QString* error = nullptr);
  // Import sessions, oldest first.
  static std::vector<Session> importSessions();

  // ---- The insurance writer of one recording ---------------------------------

  // Opens the session folder, its three tracks and the first metadata. None
  // when the insurance cannot start; the recording then goes on without it.
  static std::shared_ptr<MeetingRecovery> create(const QDateTime& startedAt, const std::optional<QString>& title,
                                                 const QStringList& attendees, MeetingEngine engine);
  // Closes the tracks after the queued work has run; deletes nothing.
  ~MeetingRecovery() override;
  MeetingRecovery(const MeetingRecovery&) = delete;
  MeetingRecovery& operator=(const MeetingRecovery&) = delete;

  const QString& sessionDir() const { return m_sessionDir; }

  // Called from the mixer's thread for every mixed chunk; never waits for the
  // disk. When too much is queued the chunks are refused; the tracks later get
  // the same length of silence so that they stay on the recording's timeline.
  void append(std::vector<float> mix, std::vector<float> mic, std::vector<float> system);
  // The mixer's side: the chunks are copied only when they are accepted.
  void append(std::span<const float> mix, std::span<const float> mic, std::span<const float> system) override;
  void appendWhole(std::span<const float> mix, std::span<const float> mic, std::span<const float> system) override;
  // Reads back what was appended; the track is complete once the queue drained.
  TrackHandle track(TrackKind kind, qint64 from, qint64 length) const override;
  void checkpoint(QString transcript, std::vector<RecoveryMeta::Note> notes);
  QCoro::Task<void> setEngine(MeetingEngine engine);
  QCoro::Task<void> setFinalPass(MeetingEngine engine);
  // Completes once every operation queued before it has run.
  QCoro::Task<void> awaitDrain();
  // Blocks until every queued operation has run (shutdown, tests).
  void drainNow();
  // Closes the tracks and deletes the folder, after every queued write.
  void discard();

  int64_t queuedSamples() const;

 private:
  MeetingRecovery(QString sessionDir, RecoveryMeta meta);

  bool admit(size_t mix, size_t mic, size_t system);
  void enqueue(std::vector<float> mix, std::vector<float> mic, std::vector<float> system);
  bool writeMeta(QString* error);
  void writeChunks(const std::vector<float>& mix, const std::vector<float>& mic, const std::vector<float>& system,
                   int64_t silenceMix, int64_t silenceMic, int64_t silenceSystem);
  void discardOnQueue();

  QString m_sessionDir;
  RecoveryMeta m_meta;
  std::unique_ptr<CafWriter> m_mixFile;
  std::unique_ptr<CafWriter> m_micFile;
  std::unique_ptr<CafWriter> m_sysFile;

  mutable std::mutex m_queuedLock;
  int64_t m_queuedSamples = 0;
  bool m_backpressureLogged = false;
  // Samples refused per track since the last accepted append.
  int64_t m_droppedMix = 0;
  int64_t m_droppedMic = 0;
  int64_t m_droppedSystem = 0;

  bool m_metaWriteFailureLogged = false;
  bool m_audioWriteFailureLogged = false;

  // Declared last so it is destroyed first: its destructor runs the work
  // still queued while every field above is alive.
  std::unique_ptr<SerialExecutor> m_io;
};

}  // namespace brevio
