#include "speech/speakers/DiarizedSegmentCleanup.h"

#include <algorithm>
#include <map>

namespace brevio {

namespace {

constexpr float kMergeGap = 0.25f;
constexpr float kMinimumDuration = 0.15f;
constexpr float kContainedFragmentLimit = 0.6f;

QList<DiarizedSegment> mergedBySpeaker(QList<DiarizedSegment> ordered) {
  QList<DiarizedSegment> merged;
  std::map<DiarizedSpeaker, qsizetype> latest;
  for (DiarizedSegment& segment : ordered) {
    const auto found = latest.find(segment.speaker);
    if (found != latest.end()) {
      DiarizedSegment& previous = merged[found->second];
      if (segment.startTime - previous.endTime <= kMergeGap) {
        previous.id = QUuid::createUuid();
        previous.endTime = std::max(previous.endTime, segment.endTime);
        previous.speakerWords += segment.speakerWords;
        previous.sourceStartFrame.reset();
        previous.sourceEndFrame.reset();
        continue;
      }
    }
    latest[segment.speaker] = merged.size();
    merged.append(std::move(segment));
  }
  return merged;
}

bool coveredByLongerOtherSpeaker(const DiarizedSegment& segment, const QList<DiarizedSegment>& all) {
  return std::any_of(all.cbegin(), all.cend(), [&](const DiarizedSegment& other) {
    return other.speaker != segment.speaker && other.startTime <= segment.startTime &&
           other.endTime >= segment.endTime && other.duration() > segment.duration();
  });
}

}  // namespace

QList<DiarizedSegment> cleanDiarizedSegments(const QList<DiarizedSegment>& raw) {
  QList<DiarizedSegment> ordered = raw;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const DiarizedSegment& a, const DiarizedSegment& b) { return a.startTime < b.startTime; });
  const QList<DiarizedSegment> merged = mergedBySpeaker(std::move(ordered));
  QList<DiarizedSegment> kept;
  for (const DiarizedSegment& segment : merged) {
    const float duration = segment.duration();
    if (duration < kMinimumDuration) continue;
    if (duration < kContainedFragmentLimit && coveredByLongerOtherSpeaker(segment, merged)) continue;
    kept.append(segment);
  }
  return kept;
}

}  // namespace brevio
