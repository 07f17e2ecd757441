#include "platform/speech/engine/LargePages.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdint>
#include <numeric>

namespace brevio::engine {
namespace {

constexpr size_t kLargePage = size_t{2} << 20;

// The flags line of the mapping that holds `address`, from /proc/self/smaps.
QByteArray mappingFlags(const void* address) {
  QFile smaps(QStringLiteral("/proc/self/smaps"));
  if (!smaps.open(QIODevice::ReadOnly)) return {};
  const auto wanted = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (const QByteArray& line : smaps.readAll().split('\n')) {
    // A mapping's first line is its range, "start-end perms …", in lower-case hex.
    const int dash = line.indexOf('-');
    const int space = line.indexOf(' ');
    bool startRead = false, endRead = false;
    const uintptr_t start = dash > 0 ? line.left(dash).toULongLong(&startRead, 16) : 0;
    const uintptr_t end = space > dash ? line.mid(dash + 1, space - dash - 1).toULongLong(&endRead, 16) : 0;
    if (startRead && endRead) {
      inside = wanted >= start && wanted < end;
    } else if (inside && line.startsWith("VmFlags:")) {
      return line;
    }
  }
  return {};
}

TEST(LargePages, BigTensorsStartOnALargePageAndAreMarkedForLargePages) {
  for (const size_t bytes : {kLargePage, 3 * kLargePage + 12, size_t{106} << 20}) {
    void* memory = allocateLargePages(bytes);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % kLargePage, 0u) << bytes;
    // Every byte asked for is usable, the last one included.
    static_cast<unsigned char*>(memory)[0] = 1;
    static_cast<unsigned char*>(memory)[bytes - 1] = 2;
    EXPECT_TRUE(mappingFlags(memory).contains(" hg")) << bytes << ": " << mappingFlags(memory).constData();
    freeLargePages(memory, bytes);
  }
}

TEST(LargePages, SmallTensorsComeFromTheOrdinaryHeap) {
  EXPECT_FALSE(usesLargePages(kLargePage - 1));
  EXPECT_TRUE(usesLargePages(kLargePage));
  void* memory = allocateLargePages(4096);
  ASSERT_NE(memory, nullptr);
  EXPECT_FALSE(mappingFlags(memory).contains(" hg"));
  freeLargePages(memory, 4096);
}

TEST(LargePages, WeightsBehaveAsAVectorAcrossTheSizeBoundary) {
  Weights values(100);
  std::iota(values.begin(), values.end(), 0.0f);
  // Growing past the boundary moves the values into large pages and back.
  values.resize(kLargePage / sizeof(float) + 5, -1.0f);
  EXPECT_EQ(values[99], 99.0f);
  EXPECT_EQ(values.back(), -1.0f);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(values.data()) % kLargePage, 0u);
  Weights copy = values;
  copy.resize(10);
  copy.shrink_to_fit();
  EXPECT_EQ(copy[9], 9.0f);
  EXPECT_EQ(values.size(), kLargePage / sizeof(float) + 5);
}

}  // namespace
}  // namespace brevio::engine
