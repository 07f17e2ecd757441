#pragma once

#include "recording/MeetingEngine.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace brevio {

class MeetingRecovery;

// The one mutable record of the recording in progress, owned by the meeting
// controller for its whole life and touched on the main thread only. It holds
// no audio and runs nothing: it says which phase the recording is in, which
// start it belongs to, and keeps the crash insurance while capture runs.
//
// Work started for a recording remembers `generation()` and, after each
// await, continues only while `isCurrent(generation)` still holds.
class RecordingSession {
 public:
  enum class Phase { idle, starting, recording, tearingDown };

  // The engine decision settled once capture has begun.
  struct EngineSettlement {
    MeetingEngine engine = MeetingEngine::whisper;
    std::optional<QString> notice;
    bool timedOut = false;
  };

  // The crash reporter's set of current activities lives above this folder;
  // the application wires this hook so that "recording" is in that set
  // exactly while the phase is not idle. Called with true to add the entry
  // (again) and false to remove it.
  static void setRunActivityHook(std::function<void(bool recording)> hook);

  RecordingSession();
  ~RecordingSession();
  RecordingSession(const RecordingSession&) = delete;
  RecordingSession& operator=(const RecordingSession&) = delete;

  Phase phase() const { return m_phase; }
  int64_t generation() const { return m_generation; }
  bool isLive() const { return m_phase == Phase::starting || m_phase == Phase::recording; }
  // The work of `generation` still feeds this recording.
  bool isCurrent(int64_t generation) const { return generation == m_generation && isLive(); }

  // ---- Transitions ----
  // `meeting` is the calendar meeting being recorded; the session keeps it
  // whole and reads nothing of it.
  void begin(std::any meeting, bool callLinked, bool callSeen);
  void markRecording();
  void abortStart();
  std::shared_ptr<MeetingRecovery> beginTeardown();
  std::shared_ptr<MeetingRecovery> teardownForDiscard();
  void endTeardown();

  // ---- Fields the controller sets and reads ----
  std::optional<QDateTime> buttonAt() const { return m_buttonAt; }
  double preRollOffset() const { return m_preRollOffset; }
  void setPreRollOffset(double seconds) { m_preRollOffset = seconds; }
  // The moment of the first captured sample: the press moved back by the
  // spliced pre-roll.
  std::optional<QDateTime> audioStart() const;

  const std::any& meeting() const { return m_meeting; }
  bool callLinked() const { return m_callLinked; }
  bool callSeen() const { return m_callSeen; }
  void setCallSeen() { m_callSeen = true; }
  // The auto-stop after a hang-up has acted; it does not act twice.
  void clearCallLinked() { m_callLinked = false; }

  int64_t transcriptSeedPrefix() const { return m_transcriptSeedPrefix; }
  void setTranscriptSeedPrefix(int64_t characters) { m_transcriptSeedPrefix = characters; }
  // The confirmed transcript as the crash insurance keeps it: the characters
  // that came from the pre-roll seed cut off, then trimmed.
  QString checkpointTranscript(const QString& confirmed) const;
  // A live note's time as the insurance keeps it: relative to the press.
  double checkpointNoteTime(double secondsSinceAudioStart) const;

  MeetingRecovery* recovery() const { return m_recovery.get(); }
  void setRecovery(std::shared_ptr<MeetingRecovery> recovery);

  MeetingEngine engine() const { return m_engine; }
  void setEngine(MeetingEngine engine, std::optional<QCoro::Task<EngineSettlement>> settle);
  std::optional<QCoro::Task<EngineSettlement>> takeEngineSettle();
  bool hasEngineSettle() const { return m_engineSettle.has_value(); }
  void clearEngineSettle() { m_engineSettle.reset(); }

 private:
  void setActivity(bool recording);

  Phase m_phase = Phase::idle;
  int64_t m_generation = 0;
  std::optional<QDateTime> m_buttonAt;
  double m_preRollOffset = 0;
  std::any m_meeting;
  bool m_callLinked = false;
  bool m_callSeen = false;
  int64_t m_transcriptSeedPrefix = 0;
  std::shared_ptr<MeetingRecovery> m_recovery;
  MeetingEngine m_engine = MeetingEngine::whisper;
  std::optional<QCoro::Task<EngineSettlement>> m_engineSettle;
};

}  // namespace brevio
