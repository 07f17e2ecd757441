#include "audio/ResidentCapacity.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace brevio {
namespace {

// How many of the pages behind [data, data + count) are in memory.
std::size_t residentPages(const float* data, std::size_t count, std::size_t* pages) {
  const auto pageSize = std::uintptr_t(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(data) / pageSize * pageSize;
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(data + count);
  *pages = (end - first + pageSize - 1) / pageSize;
  std::vector<unsigned char> states(*pages);
  if (::mincore(reinterpret_cast<void*>(first), end - first, states.data()) != 0) return 0;
  std::size_t resident = 0;
  for (unsigned char state : states) resident += state & 1;
  return resident;
}

TEST(ReserveResident, TheWholeCapacityIsInMemoryAtOnceAndTheSamplesStay) {
  std::vector<float> samples{0.25f, -0.5f, 0.75f};
  constexpr std::size_t kCapacity = 2'000'000;  // 8 MB: far above the allocator's mapping threshold
  reserveResident(samples, kCapacity);
  ASSERT_GE(samples.capacity(), kCapacity);
  EXPECT_EQ(samples, (std::vector<float>{0.25f, -0.5f, 0.75f}));
  std::size_t pages = 0;
  const std::size_t resident = residentPages(samples.data(), samples.capacity(), &pages);
  // A fresh mapping of that size is all zero pages not yet in memory; only
  // what was written is.
  EXPECT_EQ(resident, pages);
}

TEST(ReserveResident, ABufferWithRoomEnoughIsLeftAsItIs) {
  std::vector<float> samples(10, 0.5f);
  samples.reserve(100);
  const float* before = samples.data();
  reserveResident(samples, 50);
  EXPECT_EQ(samples.data(), before);
  EXPECT_EQ(samples.size(), 10u);
}

}  // namespace
}  // namespace brevio
