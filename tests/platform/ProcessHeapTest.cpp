// The pages of freed heap blocks go back to the system after a decode's
// work, where the allocator would otherwise keep them among the blocks
// still in use.
#include "platform/core/ProcessHeap.h"
#include "platform/speech/PoolOutcome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace brevio {
namespace {

double anonymousMegabytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("RssAnon:")) return line.mid(8).trimmed().split(' ').first().toDouble() / 1024.0;
  return 0;
}

constexpr size_t kBlock = 16 * 1024;  // below the size the allocator maps on its own
constexpr int kBlocks = 4096;         // 64 MB

// A decode's buffers, touched, then freed; a small block each stays in use
// between them (a segment, a token), so none can merge with the heap's top.
std::vector<std::unique_ptr<char[]>> decodeLeavingKeepers() {
  std::vector<std::unique_ptr<char[]>> buffers;
  std::vector<std::unique_ptr<char[]>> keepers;
  for (int i = 0; i < kBlocks; ++i) {
    buffers.emplace_back(new char[kBlock]);
    std::memset(buffers.back().get(), 1, kBlock);
    keepers.emplace_back(new char[64]);
  }
  buffers.clear();
  return keepers;
}

TEST(ProcessHeap, TheFreedBlocksOfAWorkOnThePoolGoBackWhenItEnds) {
  const double before = anonymousMegabytes();
  const PoolOutcome<std::vector<std::unique_ptr<char[]>>> outcome = attemptOnPool(decodeLeavingKeepers);
  ASSERT_TRUE(outcome.value);
  EXPECT_EQ(outcome.value->size(), size_t(kBlocks));
  // 64 MB were touched and freed; what stays is the keepers and the heap's own.
  EXPECT_LT(anonymousMegabytes() - before, 16.0) << before << " MB before, " << anonymousMegabytes() << " MB after";
}

TEST(ProcessHeap, FreedBlocksAmongBlocksInUseAreHandedBack) {
  const double before = anonymousMegabytes();
  const auto keepers = decodeLeavingKeepers();
  const double freed = anonymousMegabytes();
  returnFreedHeap();
  const double returned = anonymousMegabytes();
  EXPECT_GT(freed - before, 48.0) << "the allocator gave the pages back itself: this case shows nothing";
  EXPECT_LT(returned - before, 16.0) << before << " MB before, " << returned << " MB after";
}

}  // namespace
}  // namespace brevio
