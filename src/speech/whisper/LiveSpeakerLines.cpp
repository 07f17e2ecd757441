#include "speech/whisper/LiveSpeakerLines.h"

#include "audio/LiveChannelWindow.h"
#include "platform/core/FeatureSwitch.h"
#include "platform/core/UserDefaults.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/TrackVoice.h"

#include <cmath>

namespace brevio {

namespace {

constexpr double kFragmentSpan = 1.0;
constexpr double kFragmentGap = 0.8;
constexpr double kTrackFrame = 0.1;
// Two turns of at least 0.6 s each: a shorter segment is never cut.
constexpr double kShortestSplit = 1.2;
// How much of each track the voice measure hears a segment's voice in.
constexpr double kVoiceContext = 30;

qint64 memoKey(float start, float end) { return qint64(end * 100) + qint64(start * 100) * 100000; }

DecidedSegment decide(const TrackPiece& piece, const LiveChannelWindow& channels, double origin, double latestEnd,
                      SpeakerMemo& memo, LiveLabelLedger& ledger, const LiveSpeakerLabels* labels, bool& previousYou) {
  const RecognizedSegment& segment = piece.segment;
  DecidedSegment decided;
  decided.text = segment.text;
  decided.you = piece.microphone ? *piece.microphone
                                 : memo.userSpeaks(channels, float(segment.start), float(segment.end), previousYou);
  previousYou = decided.you;
  decided.start = segment.start + origin;
  decided.end = segment.end + origin;
  if (decided.you)
    decided.name = QStringLiteral("You");
  else if (!labels)
    decided.name = QStringLiteral("Others");
  if (decided.you || !labels) return decided;
  const double duration = std::max(decided.end - decided.start, 0.001);
  const auto attribution = labels->attribution(decided.start, decided.end, duration);
  const LiveLabelLedger::Verdict verdict = ledger.verdict(decided.start, latestEnd, attribution);
  decided.id = verdict.id;
  decided.unsure = verdict.unsure;
  if (verdict.named && verdict.id) decided.name = labels->name(*verdict.id);
  return decided;
}

}  // namespace

bool liveSpeakersOn() { return featureSwitch(FeatureSwitch::LiveSpeakers, true); }

bool speakerMemoryEnabled() {
  return liveSpeakersOn() && UserDefaults::standard().boolean(QStringLiteral("speakerMemoryEnabled"));
}

bool SpeakerMemo::userSpeaks(const LiveChannelWindow& channels, float start, float end, bool previous) {
  const qint64 key = memoKey(start, end);
  {
    QMutexLocker lock(&m_lock);
    const auto found = m_decisions.constFind(key);
    if (found != m_decisions.cend()) return *found;
  }
  const auto [mic, system] = channels.attributionLevels(start, end, 16000);
  const bool you =
      mic < kSilentLevel && system < kSilentLevel ? clearlyLouderTrack(mic, system).value_or(previous) : mic > system;
  QMutexLocker lock(&m_lock);
  m_decisions.insert(key, you);
  return you;
}

SpeakerMemo::TrackFrames SpeakerMemo::trackFrames(const LiveChannelWindow& channels, const RecognizedSegment& segment) {
  const qint64 key = memoKey(float(segment.start), float(segment.end));
  {
    QMutexLocker lock(&m_lock);
    const auto found = m_frames.constFind(key);
    if (found != m_frames.cend()) return *found;
  }
  TrackFrames frames;
  frames.levels = channels.attributionFrames(segment.start, segment.end, 16000, kTrackFrame);
  // The voice measure sets its threshold from the speech it hears, so each
  // track is measured over as long a stretch as a recognizer's window, up
  // to the segment's end.
  const double start = channels.origin() + segment.start;
  const double end = channels.origin() + segment.end;
  const double from = std::min(start, std::max({end - kVoiceContext, double(channels.trimmed()) / 16000, 0.0}));
  const std::vector<float> mic = channels.micSlice(from, end, 16000);
  const std::vector<float> system = channels.systemSlice(from, end, 16000);
  // Where the slices start among the window's samples, as it counts them.
  const std::int64_t first = std::max<std::int64_t>(static_cast<long>(from * 16000), channels.trimmed());
  std::vector<VoicedSpan> onMic;
  std::vector<VoicedSpan> onSystem;
  {
    QMutexLocker measuring(&m_voiceLock);
    onMic = m_micVoice.stretches(mic, first);
    onSystem = m_systemVoice.stretches(system, first);
  }
  frames.heardAlone = trackHeardAlone(onMic, onSystem, start - from, int(frames.levels.size()), kTrackFrame);
  QMutexLocker lock(&m_lock);
  m_frames.insert(key, frames);
  return frames;
}

QVector<TrackPiece> SpeakerMemo::piecesByTrack(const LiveChannelWindow& channels, const RecognizedSegment& segment) {
  if (segment.words.isEmpty() && segment.end - segment.start < kShortestSplit) return {{segment, std::nullopt}};
  const TrackFrames frames = trackFrames(channels, segment);
  if (QVector<TrackPiece> pieces = piecesByWordTrack(segment, frames.levels, kTrackFrame, frames.heardAlone);
      !pieces.isEmpty())
    return pieces;
  if (segment.end - segment.start < kShortestSplit) return {{segment, std::nullopt}};
  QVector<TrackPiece> pieces;
  const QVector<TrackTurn> turns =
      trackTurns(frames.levels, segment.start, segment.end, kTrackFrame, frames.heardAlone);
  for (RecognizedSegment& cut : splitAtTurns(segment, turns)) pieces.append({std::move(cut), std::nullopt});
  return pieces;
}

LiveLabelLedger::Verdict LiveLabelLedger::verdict(double start, double latestEnd,
                                                  const std::optional<LiveSpeakerLabels::Attribution>& attribution) {
  const auto key = static_cast<qint64>(std::round(start * 100));
  QMutexLocker lock(&m_lock);
  const auto found = m_verdicts.constFind(key);
  if (found != m_verdicts.cend() && (found->named || latestEnd - start > kRecentSeconds)) return *found;
  Verdict decided;
  if (attribution) {
    decided.named = attribution->name.has_value() && attribution->share >= kNamedShare &&
                    attribution->share - attribution->runnerUp >= kNamedLead;
    decided.unsure = !decided.named;
    decided.id = attribution->id;
  }
  m_verdicts.insert(key, decided);
  return decided;
}

QVector<LiveSpeakerLine> speakerLines(const QVector<RecognizedSegment>& segments, const LiveChannelWindow& channels,
                                      SpeakerMemo& memo, LiveLabelLedger* ledger, const LiveSpeakerLabels* labels,
                                      bool& previousYou) {
  if (!liveSpeakersOn() || segments.isEmpty()) return {};
  LiveLabelLedger fresh;
  LiveLabelLedger& used = ledger ? *ledger : fresh;
  const double origin = channels.origin();
  const double latestEnd = segments.last().end + origin;
  QList<SegmentGroup> groups;
  for (const RecognizedSegment& segment : segments) {
    for (const TrackPiece& piece : memo.piecesByTrack(channels, segment)) {
      const DecidedSegment decided = decide(piece, channels, origin, latestEnd, memo, used, labels, previousYou);
      if (!groups.isEmpty() && groups.last().last().voice() == decided.voice())
        groups.last().append(decided);
      else
        groups.append({decided});
    }
  }
  if (labels) groups = mergeShortRuns(groups);
  QVector<LiveSpeakerLine> lines;
  for (const SegmentGroup& group : groups)
    if (auto line = lineFor(group)) lines.append(*line);
  return lines;
}

QList<SegmentGroup> mergeShortRuns(const QList<SegmentGroup>& groups) {
  QList<SegmentGroup> out;
  for (const SegmentGroup& group : groups) {
    if (!out.isEmpty()) {
      SegmentGroup& previous = out.last();
      const double span = group.last().end - group.first().start;
      const double gap = group.first().start - previous.last().end;
      if (group.size() == 1 && span < kFragmentSpan && gap < kFragmentGap) {
        previous.append(group.first());
        continue;
      }
      if (group.first().voice() == previous.first().voice()) {
        previous += group;
        continue;
      }
    }
    out.append(group);
  }
  return out;
}

std::optional<LiveSpeakerLine> lineFor(const SegmentGroup& group) {
  QStringList texts;
  for (const DecidedSegment& segment : group) texts.append(segment.text);
  const QString text = stripSpecialTokens(texts.join(QLatin1Char(' ')));
  if (text.isEmpty()) return std::nullopt;
  LiveSpeakerLine line;
  line.text = text;
  const DecidedSegment::Voice voice = group.first().voice();
  bool anyUnsure = false;
  for (const DecidedSegment& segment : group) {
    if (segment.voice() != voice) continue;
    if (segment.name) {
      line.speaker = segment.name;
      break;
    }
    anyUnsure = anyUnsure || segment.unsure;
  }
  line.unsure = !line.speaker && anyUnsure;
  line.speakerID = group.first().id;
  line.start = group.first().start;
  return line;
}

QVector<LiveSpeakerLine> refreshSpeakerNames(const QVector<LiveSpeakerLine>& lines, const LiveSpeakerLabels* labels) {
  if (!labels) return lines;
  QVector<LiveSpeakerLine> out = lines;
  for (LiveSpeakerLine& line : out) {
    if (!line.speaker || !line.speakerID) continue;
    const auto name = labels->name(*line.speakerID);
    if (name && *name != *line.speaker) line.speaker = name;
  }
  return out;
}

}  // namespace brevio
