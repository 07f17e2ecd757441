#pragma once

#include <cstddef>
#include <vector>

namespace brevio {

// Gives `samples` room for `capacity` samples whose memory is resident from
// now on, keeping what it holds. A bounded live buffer then takes its whole
// memory when a recording starts, instead of growing into it over the first
// minutes and moving to ever larger blocks on the way.
void reserveResident(std::vector<float>& samples, std::size_t capacity);

}  // namespace brevio
