#include "audio/ResidentCapacity.h"

#include <algorithm>

namespace brevio {

void reserveResident(std::vector<float>& samples, std::size_t capacity) {
  if (samples.capacity() >= capacity) return;
  // Written through once, so that every page is in memory before the
  // recording needs it; shrinking the size keeps the capacity.
  std::vector<float> held(capacity, 0.0f);
  std::copy(samples.begin(), samples.end(), held.begin());
  held.resize(samples.size());
  samples.swap(held);
}

}  // namespace brevio
