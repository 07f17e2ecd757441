#pragma once

#include "platform/speech/Recognizer.h"
#include "platform/speech/whisper/CaptureVoice.h"
#include "speech/whisper/LiveSpeakerLabels.h"
#include "speech/whisper/TrackTurns.h"
#include "speech/whisper/TranscriptUpdate.h"

#include <QHash>
#include <QMutex>
#include <QUuid>

#include <memory>
#include <optional>

namespace brevio {

class LiveChannelWindow;

// Whether live transcripts carry speaker lines (the live speaker feature
// switch, on unless overridden).
bool liveSpeakersOn();
// Whether the live speaker memory runs: live speakers on and the user default
// `speakerMemoryEnabled` set (off when absent; nothing in the application
// sets it).
bool speakerMemoryEnabled();

// The live speaker memory as the live loop holds it; stopped when the loop ends.
class LiveSpeakerMemory {
 public:
  virtual ~LiveSpeakerMemory() = default;
  virtual void stop() = 0;
};

// One window's memo of whether the user spoke in a segment, so a segment seen
// again in a later update keeps its first decision.
class SpeakerMemo {
 public:
  // Whether the user speaks between the window-relative `start` and `end`:
  // louder on the microphone (echo taken out) than on the system audio; when
  // both are under the silence floor, the one clearly louder still, else the
  // decision of the segment before.
  bool userSpeaks(const LiveChannelWindow& channels, float start, float end, bool previous);
  // The segment cut where speech passes from one track to the other, so the
  // user's sentence and the other side's reply heard as one utterance become
  // two: at the tracks' turns, each word in the turn it was spoken in where
  // the words have times (each piece then knows its track), else the words
  // shared out by the turns' length. The levels read at first sight are kept.
  // A voice too soft for the silence floor still has its turn where the
  // voice measure hears it on its own track alone.
  QVector<TrackPiece> piecesByTrack(const LiveChannelWindow& channels, const RecognizedSegment& segment);

 private:
  // The (microphone, system) levels of a segment's frames and the track the
  // voice measure hears a voice on alone in each.
  struct TrackFrames {
    std::vector<std::pair<float, float>> levels;
    std::vector<std::optional<bool>> heardAlone;
  };
  TrackFrames trackFrames(const LiveChannelWindow& channels, const RecognizedSegment& segment);

  QMutex m_lock;
  QHash<qint64, bool> m_decisions;
  QHash<qint64, TrackFrames> m_frames;
  // Each track's voice: a segment still being heard is measured again with
  // every update, over mostly the same samples, and each frame of them is
  // analysed once.
  QMutex m_voiceLock;
  whisper::CaptureVoice m_micVoice;
  whisper::CaptureVoice m_systemVoice;
};

// The speaker verdicts of one window's segments, kept so a named segment
// stays named and an unnamed one is reconsidered only while it is recent.
class LiveLabelLedger {
 public:
  struct Verdict {
    std::optional<QUuid> id;
    bool named = false;
    bool unsure = false;
    bool operator==(const Verdict&) const = default;
  };

  static constexpr double kRecentSeconds = 15;
  static constexpr double kNamedShare = 0.6;
  static constexpr double kNamedLead = 0.2;

  Verdict verdict(double start, double latestEnd, const std::optional<LiveSpeakerLabels::Attribution>& attribution);

 private:
  QMutex m_lock;
  QHash<qint64, Verdict> m_verdicts;
};

// A live segment with its speaker decided; times are meeting seconds.
struct DecidedSegment {
  QString text;  // raw recognizer text
  double start = 0;
  double end = 0;
  bool you = false;
  std::optional<QUuid> id;
  std::optional<QString> name;
  bool unsure = false;

  struct Voice {
    bool you = false;
    std::optional<QUuid> id;
    bool operator==(const Voice&) const = default;
  };
  Voice voice() const { return {you, id}; }
  bool operator==(const DecidedSegment&) const = default;
};

using SegmentGroup = QList<DecidedSegment>;

// Speaker lines of one update's segments. Empty when live speakers are off.
// `ledger` absent: a fresh one for this call. `previousYou` carries the user
// decision from one call to the next.
QVector<LiveSpeakerLine> speakerLines(const QVector<RecognizedSegment>& segments, const LiveChannelWindow& channels,
                                      SpeakerMemo& memo, LiveLabelLedger* ledger, const LiveSpeakerLabels* labels,
                                      bool& previousYou);

// A single short fragment of another voice is absorbed into the turn it
// interrupts; a group of the same voice as the turn before joins it.
QList<SegmentGroup> mergeShortRuns(const QList<SegmentGroup>& groups);
std::optional<LiveSpeakerLine> lineFor(const SegmentGroup& group);

// Lines of voices named since they were built take the current name.
QVector<LiveSpeakerLine> refreshSpeakerNames(const QVector<LiveSpeakerLine>& lines, const LiveSpeakerLabels* labels);

}  // namespace brevio
