// oneDNN's products as the engine cuts them (inputs rounded to bf16 in
// slices, bands of output columns, blocks of rows, each on whichever thread
// of the pool takes it), in bf16 and in fp32, against their definition in
// double: every row comes out of the inputs given in this call, at every
// pool size. Run again with oneDNN held below its kernels for bf16 matrix
// units (Bf16WithoutUnits.*), they run as on a processor without them.
// The reference bf16 product, which the bf16 path multiplies on in tests
// where oneDNN makes no bf16 product, is forced here on the same shapes.
#include "platform/speech/engine/Bf16Rounding.h"
#include "platform/speech/engine/HalfFloats.h"
#include "platform/speech/engine/KernelTestValues.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/engine/OneDnnProduct.h"
#include "platform/speech/engine/WorkerPool.h"
#include "support/MatrixPathsUnderTest.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <iterator>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brevio::engine {
namespace {

using Output = OneDnnProduct::Output;

struct ProductCase {
  const char* name;
  TensorType weights;
  bool bf16;
  int rows, in, out;
  bool bias;
  Output output;
};

// Thin products (under 32 rows) split by columns only, wide ones into
// tiles; 700 outputs are a band of 512 and one of 188, which writes into
// a tile of its own first; a wide bf16 product of 1,280 is cut into even
// bands.
const ProductCase kCases[] = {
    {"bf16_one_row", TensorType::BF16, true, 1, 96, 700, true, Output::overwrite},
    {"bf16_thin_rows_added", TensorType::BF16, true, 31, 96, 700, false, Output::accumulate},
    {"bf16_wide_f16_weights_gelu", TensorType::F16, true, 33, 80, 700, true, Output::overwriteGelu},
    {"bf16_wide_f32_weights_added", TensorType::F32, true, 301, 64, 700, true, Output::accumulate},
    {"bf16_wide_one_band", TensorType::BF16, true, 200, 128, 256, false, Output::overwrite},
    {"bf16_wide_even_bands", TensorType::BF16, true, 301, 64, 1280, true, Output::overwriteGelu},
    {"fp32_thin_f16_weights", TensorType::F16, false, 9, 96, 700, true, Output::overwrite},
    {"fp32_wide_f16_weights_added", TensorType::F16, false, 301, 64, 700, false, Output::accumulate},
    {"fp32_wide_f32_weights_gelu", TensorType::F32, false, 100, 72, 300, true, Output::overwriteGelu},
};

// What a bf16 product counts a value as: rounded to nearest even.
float asBf16(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  return std::bit_cast<float>(((bits + 0x7fffu + ((bits >> 16) & 1u)) >> 16) << 16);
}

WeightMatrix weightsOf(TensorType type, const std::vector<float>& values) {
  if (type == TensorType::F32) return WeightMatrix(Weights(values.begin(), values.end()));
  HalfWeights halves(values.size());
  for (size_t i = 0; i < values.size(); ++i)
    halves[i] = type == TensorType::BF16 ? static_cast<uint16_t>(std::bit_cast<uint32_t>(asBf16(values[i])) >> 16)
                                         : floatToHalf(values[i]);
  return WeightMatrix(type, std::move(halves));
}

double geluOf(double x) { return 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0))); }

class OneDnnProducts : public testing::TestWithParam<ProductCase> {
 protected:
  void TearDown() override { setWorkerThreads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))); }
};

TEST_P(OneDnnProducts, EveryRowIsThisCallsProductOnAnyPool) {
  const ProductCase& c = GetParam();
  if (c.bf16) test::makeBf16ProductsOnThisProcessor();
  std::mt19937 random(17);
  const WeightMatrix weight = weightsOf(c.weights, normalValues(static_cast<size_t>(c.in) * c.out, random, 0.1f));
  std::vector<float> counted(weight.size());
  weight.widen(0, counted.size(), counted.data());
  if (c.bf16)
    for (float& value : counted) value = asBf16(value);
  const std::vector<float> biasValues = c.bias ? normalValues(static_cast<size_t>(c.out), random) : std::vector<float>{};
  const Weights bias(biasValues.begin(), biasValues.end());
  // Inputs inside wider rows, as a layer's views of its activations are.
  const int xStride = c.in + 5;
  for (const int threads : {1, 4, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))}) {
    setWorkerThreads(threads);
    const OneDnnProduct product(weight, c.in, c.out, bias, c.bf16, c.rows);
    if (test::oneDnnHeldBelowBf16MatrixUnits()) {
      EXPECT_FALSE(bf16MatrixPath().has_value()) << "oneDNN still drives the bf16 units: " << product.implementation();
    }
    // Fresh inputs every call: rows rounded into a buffer other than the
    // one multiplied would give the previous call's product.
    for (int call = 0; call < 3; ++call) {
      SCOPED_TRACE(testing::Message() << threads << " threads, call " << call);
      const std::vector<float> x = normalValues(static_cast<size_t>(c.rows) * xStride, random);
      const std::vector<float> before = normalValues(static_cast<size_t>(c.rows) * c.out, random);
      std::vector<float> out = c.output == Output::accumulate ? before : std::vector<float>(before.size(), std::nanf(""));
      product.multiply(x.data(), xStride, c.rows, out.data(), c.output);
      for (int r = 0; r < c.rows; ++r) {
        for (int column = 0; column < c.out; ++column) {
          double sum = c.bias ? biasValues[static_cast<size_t>(column)] : 0.0;
          double magnitude = std::abs(sum);
          for (int k = 0; k < c.in; ++k) {
            const float input = x[static_cast<size_t>(r) * xStride + k];
            const double term =
                static_cast<double>(c.bf16 ? asBf16(input) : input) * counted[static_cast<size_t>(column) * c.in + k];
            sum += term;
            magnitude += std::abs(term);
          }
          const size_t at = static_cast<size_t>(r) * c.out + column;
          // Sums in fp32 in some order; GELU's slope stays below 1.13.
          const double tolerance = 1.2 * (1e-5 * magnitude + 1e-6);
          const double expected = c.output == Output::overwriteGelu ? geluOf(sum)
                                  : c.output == Output::accumulate  ? before[at] + sum
                                                                    : sum;
          ASSERT_NEAR(out[at], expected, tolerance + (c.output == Output::accumulate ? 1e-6 * std::abs(before[at]) : 0))
              << "row " << r << ", column " << column;
        }
      }
    }
  }
}

// The same inputs give the same bits on every pool size, whether the
// product was made on that pool or on another: how the work is shared out
// never changes the order its sums add in.
TEST_P(OneDnnProducts, GivesTheSameBitsOnEveryThreadCount) {
  const ProductCase& c = GetParam();
  if (c.bf16) test::makeBf16ProductsOnThisProcessor();
  fitWorkerThreadsToMachine(false);
  const auto fitAgain = qScopeGuard([] { fitWorkerThreadsToMachine(true); });
  std::mt19937 random(23);
  const WeightMatrix weight = weightsOf(c.weights, normalValues(static_cast<size_t>(c.in) * c.out, random, 0.1f));
  const std::vector<float> biasValues = c.bias ? normalValues(static_cast<size_t>(c.out), random) : std::vector<float>{};
  const Weights bias(biasValues.begin(), biasValues.end());
  const std::vector<float> x = normalValues(static_cast<size_t>(c.rows) * c.in, random);
  const std::vector<float> before = normalValues(static_cast<size_t>(c.rows) * c.out, random);
  const auto productOn = [&](const OneDnnProduct& product) {
    std::vector<float> out = before;
    product.multiply(x.data(), c.in, c.rows, out.data(), c.output);
    return out;
  };
  const auto sameBits = [](const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
  };
  setWorkerThreads(1);
  const OneDnnProduct first(weight, c.in, c.out, bias, c.bf16, c.rows);
  const std::vector<float> alone = productOn(first);
  for (const int threads : {2, 3, 4, 8}) {
    setWorkerThreads(threads);
    ASSERT_EQ(passThreads(), threads);
    const OneDnnProduct made(weight, c.in, c.out, bias, c.bf16, c.rows);
    EXPECT_TRUE(sameBits(productOn(first), alone)) << "made on 1 thread, run on " << threads;
    EXPECT_TRUE(sameBits(productOn(made), alone)) << "made and run on " << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, OneDnnProducts, testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

std::vector<ProductCase> bf16Cases() {
  std::vector<ProductCase> cases;
  std::copy_if(std::begin(kCases), std::end(kCases), std::back_inserter(cases), [](const ProductCase& c) { return c.bf16; });
  return cases;
}

// While one lives, bf16 products made take the reference product.
class ReferenceBf16ProductsTaken {
 public:
  explicit ReferenceBf16ProductsTaken(bool take = true) : m_before(referenceBf16ProductsTaken()) {
    takeReferenceBf16ProductsForTesting(m_before || take);
  }
  ~ReferenceBf16ProductsTaken() { takeReferenceBf16ProductsForTesting(m_before); }
  ReferenceBf16ProductsTaken(const ReferenceBf16ProductsTaken&) = delete;
  ReferenceBf16ProductsTaken& operator=(const ReferenceBf16ProductsTaken&) = delete;

 private:
  bool m_before;
};

using ReferenceBf16Products = OneDnnProducts;

// The reference product through the bf16 path's own bands, tiles and
// threads, against the plain fp32 product within bf16's rounding of inputs
// and weights, and, where oneDNN multiplies bf16 here, against oneDNN's
// product within fp32 sums' rounding.
TEST_P(ReferenceBf16Products, StayWithinBf16OfFp32AndAgreeWithOneDnn) {
  const ProductCase& c = GetParam();
  std::mt19937 random(23);
  const std::vector<float> published = normalValues(static_cast<size_t>(c.in) * c.out, random, 0.1f);
  const WeightMatrix weight = weightsOf(c.weights, published);
  std::vector<float> exact(weight.size());
  weight.widen(0, exact.size(), exact.data());
  const std::vector<float> biasValues = c.bias ? normalValues(static_cast<size_t>(c.out), random) : std::vector<float>{};
  const Weights bias(biasValues.begin(), biasValues.end());
  const int xStride = c.in + 3;
  const std::vector<float> x = normalValues(static_cast<size_t>(c.rows) * xStride, random);
  const std::vector<float> before = normalValues(static_cast<size_t>(c.rows) * c.out, random);
  const auto productOf = [&](const OneDnnProduct& product) {
    std::vector<float> out = c.output == Output::accumulate ? before : std::vector<float>(before.size(), std::nanf(""));
    product.multiply(x.data(), xStride, c.rows, out.data(), c.output);
    return out;
  };
  const bool oneDnnMultipliesBf16 = oneDnnMakesBf16Products();
  for (const int threads : {1, 4, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    setWorkerThreads(threads);
    std::vector<float> ours;
    {
      const ReferenceBf16ProductsTaken taken;
      const OneDnnProduct reference(weight, c.in, c.out, bias, true, c.rows);
      ASSERT_EQ(std::string(reference.implementation()), "reference bf16 loop (tests only)");
      ours = productOf(reference);
    }
    std::vector<float> oneDnns;
    if (oneDnnMultipliesBf16) oneDnns = productOf(OneDnnProduct(weight, c.in, c.out, bias, true, c.rows));
    for (int r = 0; r < c.rows; ++r) {
      for (int column = 0; column < c.out; ++column) {
        double sum = c.bias ? biasValues[static_cast<size_t>(column)] : 0.0;
        double magnitude = std::abs(sum);
        for (int k = 0; k < c.in; ++k) {
          const double term = static_cast<double>(x[static_cast<size_t>(r) * xStride + k]) * exact[static_cast<size_t>(column) * c.in + k];
          sum += term;
          magnitude += std::abs(term);
        }
        const size_t at = static_cast<size_t>(r) * c.out + column;
        const double expected = c.output == Output::overwriteGelu ? geluOf(sum)
                                : c.output == Output::accumulate  ? before[at] + sum
                                                                  : sum;
        // Input and weight each within half a bf16 step (2⁻⁹) of their value;
        // GELU's slope stays below 1.13.
        const double bf16Tolerance = 1.2 * (std::ldexp(1.0, -8) * magnitude + 1e-6) + 1e-6 * std::abs(before[at]);
        ASSERT_NEAR(ours[at], expected, bf16Tolerance) << "row " << r << ", column " << column;
        if (oneDnnMultipliesBf16) {
          ASSERT_NEAR(ours[at], oneDnns[at], 1.2 * (1.1e-5 * magnitude + 1e-6) + 1e-6 * std::abs(before[at]))
              << "row " << r << ", column " << column << " against oneDNN's " << oneDnns[at];
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReferenceBf16Products, testing::ValuesIn(bf16Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

using RoundedBf16Products = OneDnnProducts;

// A product on inputs already rounded to bf16 gives multiply()'s bits, and
// written in bf16 those bits rounded as the inputs are, in rows or in blocks
// of columns: a step that writes bf16 for the next product changes nothing
// it computes. The padding rows past the product's hold values it must drop.
TEST_P(RoundedBf16Products, GiveMultiplysBitsFromAndToBf16) {
  const ProductCase& c = GetParam();
  test::makeBf16ProductsOnThisProcessor();
  std::mt19937 random(31);
  const WeightMatrix weight = weightsOf(c.weights, normalValues(static_cast<size_t>(c.in) * c.out, random, 0.1f));
  const std::vector<float> biasValues = c.bias ? normalValues(static_cast<size_t>(c.out), random) : std::vector<float>{};
  const Weights bias(biasValues.begin(), biasValues.end());
  const std::vector<float> x = normalValues(static_cast<size_t>(c.rows) * c.in, random);
  const std::vector<float> before = normalValues(static_cast<size_t>(c.rows) * c.out, random);
  const int block = c.out % 64 == 0 ? 64 : 100;
  ASSERT_EQ(c.out % block, 0);
  for (const bool reference : {false, true}) {
    if (!reference && referenceBf16ProductsTaken()) continue;  // the reference pass covers it
    const ReferenceBf16ProductsTaken taken(reference);
    for (const int threads : {1, 4, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))}) {
      SCOPED_TRACE(testing::Message() << threads << " threads" << (reference ? ", reference product" : ""));
      setWorkerThreads(threads);
      const OneDnnProduct product(weight, c.in, c.out, bias, true, c.rows);
      std::vector<float> expected = before;
      product.multiply(x.data(), c.in, c.rows, expected.data(), c.output);
      const int padded = product.paddedRows(c.rows);
      ASSERT_GE(padded, c.rows);
      std::vector<uint16_t> rounded(static_cast<size_t>(padded) * c.in, 0x7f00);  // about 1.7e38
      roundToBf16(x.data(), x.size(), rounded.data());
      std::vector<float> out = before;
      product.multiplyRounded(rounded.data(), c.rows, out.data(), c.output);
      ASSERT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0);
      if (c.output == Output::accumulate) {
        std::vector<uint16_t> halves(before.size());
        EXPECT_THROW(product.multiplyRoundedToBf16(rounded.data(), c.rows, halves.data(), c.output), std::logic_error);
        continue;
      }
      std::vector<uint16_t> expectedHalves(expected.size());
      roundToBf16(expected.data(), expected.size(), expectedHalves.data());
      std::vector<uint16_t> inRows(expected.size(), 0xffff), inBlocks(expected.size(), 0xffff);
      product.multiplyRoundedToBf16(rounded.data(), c.rows, inRows.data(), c.output);
      product.multiplyRoundedToBf16(rounded.data(), c.rows, inBlocks.data(), c.output, block);
      for (int r = 0; r < c.rows; ++r) {
        for (int column = 0; column < c.out; ++column) {
          const uint16_t want = expectedHalves[static_cast<size_t>(r) * c.out + column];
          ASSERT_EQ(inRows[static_cast<size_t>(r) * c.out + column], want) << "row " << r << ", column " << column;
          const size_t inBlock = (static_cast<size_t>(column / block) * c.rows + r) * block + column % block;
          ASSERT_EQ(inBlocks[inBlock], want) << "row " << r << ", column " << column << " in blocks of " << block;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, RoundedBf16Products, testing::ValuesIn(bf16Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// A product run at every row count from 1 to 300, as a batch of sequences
// that grows and shrinks and windows that end anywhere bring them, keeps a
// handful of primitives, not one per count: each holds kernels of its own.
TEST(OneDnnProduct, ManyRowCountsShareAFewPrimitives) {
  std::mt19937 random(5);
  const WeightMatrix weight = weightsOf(TensorType::BF16, normalValues(size_t{96} * 700, random, 0.1f));
  for (const bool bf16 : {true, false}) {
    SCOPED_TRACE(bf16 ? "bf16" : "fp32");
    if (bf16) test::makeBf16ProductsOnThisProcessor();
    const OneDnnProduct product(weight, 96, 700, Weights(700, 0.5f), bf16, 1);
    if (bf16 && referenceBf16ProductsTaken()) continue;  // the reference loop keeps none
    for (int rows = 1; rows <= 300; ++rows) {
      const std::vector<float> x = normalValues(static_cast<size_t>(rows) * 96, random);
      std::vector<float> out(static_cast<size_t>(rows) * 700);
      product.multiply(x.data(), 96, rows, out.data(), Output::overwrite);
    }
    // At most eleven bands (of 64 columns at the narrowest), each with a
    // primitive per step of the ladder a tile's rows round up to (ten below
    // 32 rows, a few above); one per row count would be 300 a band.
    EXPECT_LE(product.primitiveCount(), 11u * 20u);
  }
}

#if defined(__x86_64__)
// The processors' own conversion of sixteen values, where they have it.
__attribute__((target("avx512f,avx512bf16"))) void hardwareBf16(const uint32_t* bits, uint16_t* out) {
  const __m512 values = _mm512_castsi512_ps(_mm512_loadu_si512(bits));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), reinterpret_cast<__m256i>(_mm512_cvtneps_pbh(values)));
}

bool hasHardwareBf16() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512bf16");
}
#endif

// The rounding the bf16 path gives its inputs, bit for bit as the
// processors' conversion: to nearest, ties to even; a NaN stays a NaN of its
// sign and is made quiet; a denormal counts as a zero of its sign.
TEST(Bf16Rounding, RoundsAsTheProcessorsOwnConversion) {
  const struct {
    uint32_t in;
    uint16_t out;
    const char* what;
  } cases[] = {
      {0x3f800000u, 0x3f80, "one"},
      {0x3f808000u, 0x3f80, "halfway, down to the even"},
      {0x3f818000u, 0x3f82, "halfway, up to the even"},
      {0x3f808001u, 0x3f81, "past halfway, up"},
      {0xc0200000u, 0xc020, "-2.5"},
      {0x00000000u, 0x0000, "zero"},
      {0x80000000u, 0x8000, "negative zero"},
      {0x000116c2u, 0x0000, "a denormal (1e-40)"},
      {0x807fffffu, 0x8000, "the largest negative denormal"},
      {0x00800000u, 0x0080, "the smallest normal"},
      {0x7f7fffffu, 0x7f80, "the largest float, up to infinity"},
      {0x7f800000u, 0x7f80, "infinity"},
      {0xff800000u, 0xff80, "negative infinity"},
      {0x7fc00000u, 0x7fc0, "a quiet NaN"},
      {0x7fffffffu, 0x7fff, "a NaN of all ones"},
      {0xffffffffu, 0xffff, "a negative NaN of all ones"},
      {0x7f800001u, 0x7fc0, "a signalling NaN, made quiet"},
      {0xff800001u, 0xffc0, "a negative signalling NaN, made quiet"},
      {0x7f80ffffu, 0x7fc0, "a signalling NaN whose low bits would round it up"},
  };
  for (const auto& c : cases) {
    const float value = std::bit_cast<float>(c.in);
    uint16_t rounded = 0;
    roundToBf16(&value, 1, &rounded);
    EXPECT_EQ(rounded, c.out) << c.what << std::hex << ": 0x" << c.in << " gave 0x" << rounded;
  }
#if defined(__x86_64__)
  if (!hasHardwareBf16()) return;
  // Every case above, and a spread of patterns from every exponent.
  std::vector<uint32_t> patterns;
  for (const auto& c : cases) patterns.push_back(c.in);
  std::mt19937 random(7);
  for (int i = 0; i < 1 << 16; ++i) patterns.push_back(static_cast<uint32_t>(random()));
  for (uint32_t exponent : {0x00u, 0x01u, 0xfeu, 0xffu})
    for (uint32_t low = 0; low < 64; ++low) patterns.push_back(exponent << 23 | low | (low & 1u) << 31);
  while (patterns.size() % 16 != 0) patterns.push_back(0x7fa00000u);
  std::vector<float> values(patterns.size());
  for (size_t i = 0; i < patterns.size(); ++i) values[i] = std::bit_cast<float>(patterns[i]);
  // A whole row goes through the processor's conversion where it has one,
  // a row's last few values (one alone here) through the loop of our own.
  std::vector<uint16_t> whole(patterns.size()), oneByOne(patterns.size());
  roundToBf16(values.data(), values.size(), whole.data());
  for (size_t i = 0; i < patterns.size(); ++i) roundToBf16(&values[i], 1, &oneByOne[i]);
  std::vector<uint16_t> hardware(patterns.size());
  for (size_t i = 0; i < patterns.size(); i += 16) hardwareBf16(patterns.data() + i, hardware.data() + i);
  for (size_t i = 0; i < patterns.size(); ++i) {
    ASSERT_EQ(whole[i], hardware[i]) << std::hex << "0x" << patterns[i];
    ASSERT_EQ(oneByOne[i], hardware[i]) << std::hex << "one alone, 0x" << patterns[i];
  }
#endif
}

// A softmax's weights are rounded with their scale in the same pass: each
// gives the bits of its product with the scale, rounded to fp32 and then to
// bf16, over whole rows (the processor's conversion where it has one) and
// their last few values (the loop of our own), NaN, infinities, and products
// that fall to denormals or overflow included.
TEST(Bf16Rounding, RoundsScaledValuesAsTheirFp32ProductsRounded) {
  std::mt19937 random(11);
  std::vector<float> values;
  for (int i = 0; i < 4096; ++i) values.push_back(std::bit_cast<float>(static_cast<uint32_t>(random())));
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (int i = 0; i < 4096; ++i) values.push_back(std::exp(normal(random)));
  for (const uint32_t special : {0x7fc00000u, 0xffffffffu, 0x7f800001u, 0x7f800000u, 0x000116c2u, 0x00000000u})
    values.push_back(std::bit_cast<float>(special));
  values.push_back(1.0f);  // a row whose length is no multiple of sixteen
  for (const float scale : {1.0f / 1500.0f, 0.5f, 3.0f, 1e-30f, 1e30f}) {
    SCOPED_TRACE(scale);
    std::vector<uint16_t> scaled(values.size());
    roundScaledToBf16(values.data(), values.size(), scale, scaled.data());
    for (size_t i = 0; i < values.size(); ++i) {
      const float product = values[i] * scale;
      uint16_t expected = 0, alone = 0;
      roundToBf16(&product, 1, &expected);
      roundScaledToBf16(&values[i], 1, scale, &alone);
      ASSERT_EQ(scaled[i], expected) << std::hex << "0x" << std::bit_cast<uint32_t>(values[i]);
      ASSERT_EQ(alone, expected) << std::hex << "one alone, 0x" << std::bit_cast<uint32_t>(values[i]);
    }
  }
}

}  // namespace
}  // namespace brevio::engine
