#include "recording/PreRollCapture.h"

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr float kSilence = 0.0001f;

bool isSilent(const std::vector<float>& samples) {
  return std::all_of(samples.begin(), samples.end(), [](float sample) { return std::abs(sample) <= kSilence; });
}

void keepNewest(std::vector<float>& samples, size_t count) {
  if (samples.size() > count) samples.erase(samples.begin(), samples.end() - std::ptrdiff_t(count));
}

}  // namespace

PreRollCapture::Taken PreRollCapture::align(std::vector<float> mic, std::vector<float> system) {
  if (!mic.empty() && !system.empty()) {
    const size_t count = std::min(mic.size(), system.size());
    keepNewest(mic, count);
    keepNewest(system, count);
  } else if (mic.empty() && !system.empty()) {
    mic.assign(system.size(), 0.0f);
  } else if (system.empty() && !mic.empty()) {
    system.assign(mic.size(), 0.0f);
  }
  return Taken{std::move(mic), std::move(system)};
}

bool PreRollCapture::shouldDrop(const Taken& taken, bool callActive) {
  if (taken.mic.empty() && taken.system.empty()) return true;
  return callActive && isSilent(taken.system) && isSilent(taken.mic);
}

}  // namespace brevio
