// A layer norm that writes its rows in bf16 for the product after it gives
// the bits of the fp32 layer norm rounded as a product rounds its inputs.
#include "platform/speech/engine/Bf16Rounding.h"
#include "platform/speech/engine/KernelTestValues.h"
#include "platform/speech/engine/TransformerKernels.h"
#include "platform/speech/engine/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

namespace brevio::engine {
namespace {

TEST(LayerNormToBf16, GivesTheFp32NormsRoundedBits) {
  std::mt19937 random(3);
  // Widths with and without a remainder past the rounding's sixteen lanes.
  for (const int width : {1280, 517}) {
    const int rows = 301;
    SCOPED_TRACE(testing::Message() << "width " << width);
    const std::vector<float> gamma = normalValues(static_cast<size_t>(width), random);
    const std::vector<float> beta = normalValues(static_cast<size_t>(width), random);
    const LayerNorm norm{Weights(gamma.begin(), gamma.end()), Weights(beta.begin(), beta.end())};
    std::vector<float> x = normalValues(static_cast<size_t>(rows) * width, random, 3.0f);
    for (size_t i = 0; i < x.size(); i += 97) x[i] += 40.0f;
    std::vector<float> normed(x.size());
    layerNorm(x.data(), rows, width, norm, normed.data());
    std::vector<uint16_t> expected(x.size());
    roundToBf16(normed.data(), normed.size(), expected.data());
    for (const int threads : {1, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))}) {
      setWorkerThreads(threads);
      std::vector<uint16_t> out(x.size(), 0xffff);
      layerNormToBf16(x.data(), rows, width, norm, out.data());
      EXPECT_EQ(out, expected) << threads << " threads";
    }
  }
  setWorkerThreads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

}  // namespace
}  // namespace brevio::engine
