#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace brevio {

// When a retired audio engine may finally be let go: only once the hardware
// has been quiet for `quiet` seconds and the engine itself was retired at
// least that long ago, oldest first. Releasing an engine while the audio
// server is still reshuffling devices is what wedges it.
template <typename Item>
struct EngineReleasePolicy {
  struct Held {
    Item item;
    double at;
  };
  struct Answer {
    std::optional<Item> item;
    std::optional<double> nextCheck;
  };

  double quiet = 30;
  std::vector<Held> held;
  double lastChange = -std::numeric_limits<double>::infinity();

  Answer releasable(double now) {
    if (held.empty()) {
      return {};
    }
    if (now < lastChange + quiet) {
      return {std::nullopt, lastChange + quiet};
    }
    auto oldest = held.begin();
    for (auto it = held.begin(); it != held.end(); ++it) {
      if (it->at < oldest->at) {
        oldest = it;
      }
    }
    if (now < oldest->at + quiet) {
      return {std::nullopt, oldest->at + quiet};
    }
    Item item = std::move(oldest->item);
    held.erase(oldest);
    return {std::move(item), held.empty() ? std::nullopt : std::optional<double>(now)};
  }
};

}  // namespace brevio
