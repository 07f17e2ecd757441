#include "speech/whisper/TrackVoice.h"

#include "platform/speech/whisper/WhisperTranscriber.h"

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr double kSampleRate = 16000;
// The stretch measured around a segment: as long as a recognizer's window,
// so that the voice measure sets its threshold from as much of the track as
// it did from the mix.
constexpr double kMeasuredSeconds = 30;

bool voiceOnTrack(const TrackSource& track, const RecognizedSegment& segment) {
  const double middle = (segment.start + segment.end) / 2;
  const double trackSeconds = double(track.size()) / kSampleRate;
  const double from = std::clamp(middle - kMeasuredSeconds / 2, 0.0, std::max(0.0, trackSeconds - kMeasuredSeconds));
  const double to = std::min(trackSeconds, from + kMeasuredSeconds);
  const QVector<float> window = track.read(qint64(std::llround(from * kSampleRate)), qint64(std::llround(to * kSampleRate)));
  const std::vector<float> samples(window.begin(), window.end());
  for (const VoicedSpan& span : whisper::voicedStretches(samples, 0, to - from))
    if (span.start + from < segment.end && span.end + from > segment.start) return true;
  return false;
}

bool voiceInTrack(const TrackSource& track) {
  const qint64 step = qint64(kMeasuredSeconds * kSampleRate);
  for (qint64 from = 0; from < track.size(); from += step) {
    const QVector<float> window = track.read(from, std::min(track.size(), from + step));
    const std::vector<float> samples(window.begin(), window.end());
    if (!whisper::voicedStretches(samples, 0, double(samples.size()) / kSampleRate).empty()) return true;
  }
  return false;
}

// Whether each frame's middle lies in one of the stretches.
std::vector<bool> voicedFramesOf(const std::vector<VoicedSpan>& spans, double from, int count, double frameSeconds) {
  std::vector<bool> voiced(std::size_t(std::max(count, 0)), false);
  for (std::size_t i = 0; i < voiced.size(); ++i) {
    const double middle = from + (double(i) + 0.5) * frameSeconds;
    voiced[i] = std::any_of(spans.begin(), spans.end(),
                            [&](const VoicedSpan& span) { return span.start <= middle && middle < span.end; });
  }
  return voiced;
}

}  // namespace

QVector<TranscriptionResult> withVoiceOnTracks(QVector<TranscriptionResult> results,
                                               const std::vector<TrackHandle>& tracks) {
  for (TranscriptionResult& result : results) {
    for (RecognizedSegment& segment : result.segments) {
      if (segment.voiceHeard != false) continue;
      for (const TrackHandle& track : tracks) {
        if (!track || track->empty() || !voiceOnTrack(*track, segment)) continue;
        segment.voiceHeard = true;
        break;
      }
    }
  }
  return results;
}

bool voiceOnAnyTrack(const std::vector<TrackHandle>& tracks) {
  return std::any_of(tracks.begin(), tracks.end(),
                     [](const TrackHandle& track) { return track && !track->empty() && voiceInTrack(*track); });
}

std::vector<std::optional<bool>> trackHeardAlone(const std::vector<VoicedSpan>& micSpans,
                                                 const std::vector<VoicedSpan>& systemSpans, double from, int count,
                                                 double frameSeconds) {
  const std::vector<bool> onMic = voicedFramesOf(micSpans, from, count, frameSeconds);
  const std::vector<bool> onSystem = voicedFramesOf(systemSpans, from, count, frameSeconds);
  std::vector<std::optional<bool>> heard(onMic.size());
  for (std::size_t i = 0; i < heard.size(); ++i)
    if (onMic[i] != onSystem[i]) heard[i] = onMic[i];
  return heard;
}

}  // namespace brevio
