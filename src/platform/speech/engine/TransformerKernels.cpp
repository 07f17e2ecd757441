#include "platform/speech/engine/TransformerKernels.h"

#include "platform/speech/engine/Bf16Rounding.h"
#include "platform/speech/engine/FusedBf16Attention.h"
#include "platform/speech/engine/LargestValue.h"
#include "platform/speech/engine/MemoryReadRate.h"
#include "platform/speech/engine/OneDnnProduct.h"
#include "platform/speech/engine/OneQueryAttention.h"
#include "platform/speech/engine/PanelProduct.h"
#include "platform/speech/engine/PanelledWeights.h"
#include "platform/speech/engine/StridedProduct.h"
#include "platform/speech/engine/WorkerPool.h"
#include "platform/speech/engine/VectorExp.h"
#include "platform/speech/engine/Blocks.h"

#include <cblas.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <numeric>
#include <type_traits>

namespace brevio::engine {

namespace {

constexpr float kNormEpsilon = 1e-5f;
// Below this many rows a product is split by output columns (each worker
// streams its share of the weights once); above it into row × column tiles.
constexpr int kThinRows = kRowsReadTogether;
constexpr int kColumnBlock = 512;
constexpr int kLeastColumnBlock = 32;
// Queries per attention task at most: their scores over a 30 s window stay
// in a core's own cache through the softmax and the product with the
// values. Fewer, down to kLeastQueryBlock, where the heads' tasks then share
// out over the workers more evenly.
constexpr int kQueryBlock = 128;
constexpr int kLeastQueryBlock = 32;


struct Tile {
  int row0, row1, column0, column1;
};

// A thin product's columns go out in runs of this many, and its weights
// in pieces of about this many bytes, a multiple of the workers (a product
// of 1280 columns cut 64 at a time gave 20 pieces to 15 workers, and the
// token waited for the five that had two). Pieces of a quarter megabyte
// still stream one long run of memory each, and let the workers that read
// faster (a core's only thread, one its neighbours leave alone) take more
// of a product than those that share a core: a megabyte a piece gave most
// products one piece a worker, and the token waited for the slowest.
constexpr int kColumnGrain = 8;
constexpr double kPieceBytes = 1 << 18;

// Pieces of a thin product whose columns weigh `columnBytes` each: a
// multiple of the threads that run it.
int thinPieces(int columns, size_t columnBytes, int threads) {
  const double perThread = static_cast<double>(columns) * static_cast<double>(columnBytes) / threads;
  const int rounds = std::max(1, static_cast<int>(std::lround(perThread / kPieceBytes)));
  return std::min(threads * rounds, ceilDiv(columns, kColumnGrain));
}

// Rows per tile of work cut into `columnBlocks` blocks across: the height,
// a multiple of kTileRowStep from `least` to `most` rows, whose tiles the
// workers finish soonest, each round of tiles taking as long as a tile is
// high. About two tiles a worker left the encoder's 1500 × 2048 product 32
// tiles for 15 workers: a third round that two of them ran alone.
constexpr int kTileRowStep = 8;
constexpr int kLeastTileRows = 64;

int balancedTileHeight(int rows, int columnBlocks, int threads, int least = kLeastTileRows,
                       int most = std::numeric_limits<int>::max()) {
  int best = std::min(rows, most);
  long bestSpan = std::numeric_limits<long>::max();
  const int tallest = std::min(roundUp(rows, kTileRowStep), std::max(kTileRowStep, most - most % kTileRowStep));
  for (int height = tallest; height >= kTileRowStep; height -= kTileRowStep) {
    if (height < least && height < rows) break;
    const long tiles = static_cast<long>(ceilDiv(rows, height)) * columnBlocks;
    const long rounds = (tiles + threads - 1) / threads;
    const long span = rounds * std::min(height, rows);
    // Ties go to the taller tiles: fewer of them, each packed once.
    if (span < bestSpan) {
      bestSpan = span;
      best = std::min(height, rows);
    }
  }
  return best;
}

// Splits a rows × columns product into tiles and runs `body` on each: a
// thin one (see above) into even runs of columns, a wide one into tiles the
// workers finish in even rounds (see above).
// Tiles start at a multiple of `grain` columns.
template <typename Body>
void forEachTile(int rows, int columns, size_t columnBytes, int grain, const Body& body) {
  const int threads = passThreads();
  if (rows < kThinRows) {
    const int grains = ceilDiv(columns, grain);
    const int pieces = std::min(thinPieces(columns, columnBytes, std::min(threads, memoryBoundThreads())), grains);
    const auto columnAt = [&](long piece) {
      return std::min(columns, static_cast<int>(piece * grains / pieces) * grain);
    };
    parallelMemoryBoundSlices(pieces, 1, [&](long begin, long end) {
      for (long s = begin; s < end; ++s) body(Tile{0, rows, columnAt(s), columnAt(s + 1)});
    });
    return;
  }
  // Blocks of even width, at most kColumnBlock: 1280 columns cut at 512
  // left a block of 256, whose tiles finished in half the others' time.
  // Tiles are cut for the machine's processors (tilePlanThreads), whatever
  // the threads of the moment: a tile's kernel sums in an order of its own
  // shape's.
  const int plan = tilePlanThreads();
  int width = roundUp(ceilDiv(columns, ceilDiv(columns, kColumnBlock)), grain);
  int columnBlocks = ceilDiv(columns, width);
  const int height = balancedTileHeight(rows, columnBlocks, plan);
  const int rowBlocks = ceilDiv(rows, height);
  if (rowBlocks * columnBlocks < plan) {
    // Too few rows to give every worker a tile of whole column blocks (a
    // text of 60 tokens through a 512-column product was one tile on one
    // worker): narrower columns, down to kLeastColumnBlock.
    width = std::min(width, std::max(kLeastColumnBlock, roundUp(ceilDiv(columns, ceilDiv(plan, rowBlocks)), grain)));
    columnBlocks = ceilDiv(columns, width);
  }
  parallelSlices(static_cast<long>(rowBlocks) * columnBlocks, 1, [&](long begin, long end) {
    for (long t = begin; t < end; ++t) {
      const int r = static_cast<int>(t / columnBlocks);
      const int c = static_cast<int>(t % columnBlocks);
      body(Tile{r * height, std::min(rows, (r + 1) * height), c * width, std::min(columns, (c + 1) * width)});
    }
  });
}

// Weights widened per sgemm call when a 16-bit product is wide: a block of
// this depth for the tile's columns stays within a core's own cache.
constexpr int kWidenedDepth = 512;

// 16-bit weights. A thin product reads each weight once, widening as it
// goes; a wide one widens a block of weights at a time for sgemm, a cost the
// tile's rows share.
void multiplyHalfTile(RowView x, const Linear& layer, const Tile& tile, float* out, float beta) {
  const int rows = tile.row1 - tile.row0;
  const int columns = tile.column1 - tile.column0;
  const float* a = x.data + static_cast<size_t>(tile.row0) * x.stride;
  float* c = out + static_cast<size_t>(tile.row0) * layer.out + tile.column0;
  const WeightMatrix& weight = layer.weight;
  if (rows < kThinRows) {
    float sums[kThinRows];
    for (int column = 0; column < columns; ++column) {
      const uint16_t* w = weight.halfData() + static_cast<size_t>(tile.column0 + column) * layer.in;
      halfRowDots(weight.type, w, layer.in, a, x.stride, rows, sums);
      for (int r = 0; r < rows; ++r) {
        float& cell = c[static_cast<size_t>(r) * layer.out + column];
        cell = (beta != 0.0f ? cell : 0.0f) + sums[r];
      }
    }
    return;
  }
  thread_local std::vector<float> block;
  for (int k0 = 0; k0 < layer.in; k0 += kWidenedDepth) {
    const int depth = std::min(kWidenedDepth, layer.in - k0);
    block.resize(static_cast<size_t>(columns) * depth);
    for (int column = 0; column < columns; ++column)
      weight.widen(static_cast<size_t>(tile.column0 + column) * layer.in + k0, static_cast<size_t>(depth),
                   block.data() + static_cast<size_t>(column) * depth);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, columns, depth, 1.0f, a + k0, x.stride, block.data(),
                depth, k0 == 0 ? beta : 1.0f, c, layer.out);
  }
}

// out tile = x · weightᵀ (beta 0) or out tile += x · weightᵀ (beta 1).
void multiplyTile(RowView x, const Linear& layer, const Tile& tile, float* out, float beta) {
  if (layer.panels) {
    layer.panels->multiply(x.data + static_cast<size_t>(tile.row0) * x.stride, x.stride, tile.row1 - tile.row0,
                           tile.column0, tile.column1, out + static_cast<size_t>(tile.row0) * layer.out, layer.out,
                           beta != 0.0f);
    return;
  }
  if (layer.weight.isHalf()) {
    multiplyHalfTile(x, layer, tile, out, beta);
    return;
  }
  const int rows = tile.row1 - tile.row0;
  const int columns = tile.column1 - tile.column0;
  const float* a = x.data + static_cast<size_t>(tile.row0) * x.stride;
  const float* w = layer.weight.floatData() + static_cast<size_t>(tile.column0) * layer.in;
  float* c = out + static_cast<size_t>(tile.row0) * layer.out + tile.column0;
  if (rows == 1) {
    cblas_sgemv(CblasRowMajor, CblasNoTrans, columns, layer.in, 1.0f, w, layer.in, a, 1, beta, c, 1);
  } else {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, columns, layer.in, 1.0f, a, x.stride, w, layer.in, beta,
                c, layer.out);
  }
}

size_t columnBytes(const Linear& layer) {
  return layer.panels ? static_cast<size_t>(layer.in) * sizeof(uint16_t) : layer.weight.bytesPerRow(layer.in);
}

int columnGrain(const Linear& layer) { return layer.panels ? kPanelColumns : kColumnGrain; }

// Starts a tile at its bias, so that the product adds onto it: OpenBLAS
// would otherwise clear the tile first and the bias need a pass of its own.
void fillTileWithBias(const Linear& layer, const Tile& tile, float* out) {
  const int columns = tile.column1 - tile.column0;
  const float* bias = layer.bias.data() + tile.column0;
  for (int r = tile.row0; r < tile.row1; ++r) std::copy(bias, bias + columns, out + static_cast<size_t>(r) * layer.out + tile.column0);
}

void addBiasToTile(const Linear& layer, const Tile& tile, float* out) {
  const int columns = tile.column1 - tile.column0;
  const float* bias = layer.bias.data() + tile.column0;
  for (int r = tile.row0; r < tile.row1; ++r) {
    float* row = out + static_cast<size_t>(r) * layer.out + tile.column0;
    for (int c = 0; c < columns; ++c) row[c] += bias[c];
  }
}

// Φ(−z·√2)·2 = erfc(z) for z ≥ 0, to about one part in 10⁷ of its value
// everywhere (a Chebyshev fit of its logarithm), so both GELU's positive
// side and its vanishing negative tail stay accurate. The library's erff is
// a call per value; this vectorises.
inline float complementaryErrorFunction(float z) {
  const float t = 1.0f / (1.0f + 0.5f * z);
  float p = 0.17087277f;
  p = p * t - 0.82215223f;
  p = p * t + 1.48851587f;
  p = p * t - 1.13520398f;
  p = p * t + 0.27886807f;
  p = p * t - 0.18628806f;
  p = p * t + 0.09678418f;
  p = p * t + 0.37409196f;
  p = p * t + 1.00002368f;
  // The exponent is ≤ 0 up to rounding, which the exponential tolerates.
  return t * expOfNonPositive(p * t - 1.26551223f - z * z);
}

// Whisper's exact GELU, x·Φ(x), with Φ from the tail on the far side of 0.
inline float geluOf(float v) {
  const float tail = 0.5f * complementaryErrorFunction(std::fabs(v) * 0.70710678118654752f);
  return v * (v >= 0.0f ? 1.0f - tail : tail);
}

__attribute__((target_clones("avx2", "default"))) void geluInPlace(float* x, long count) {
  for (long i = 0; i < count; ++i) x[i] = geluOf(x[i]);
}

void geluOfTile(const Linear& layer, const Tile& tile, float* out) {
  for (int r = tile.row0; r < tile.row1; ++r)
    geluInPlace(out + static_cast<size_t>(r) * layer.out + tile.column0, tile.column1 - tile.column0);
}

// Reductions in independent lanes, which the compiler keeps in vector
// registers (a single running value would be an ordered scalar chain).
constexpr int kLanes = 16;

// row[c] = e^(row[c] − shift); returns their sum.
__attribute__((target_clones("avx512f", "avx2", "default"))) float exponentiate(float* row, int count, float shift) {
  float lanes[kLanes] = {};
  int c = 0;
  for (; c + kLanes <= count; c += kLanes)
    for (int j = 0; j < kLanes; ++j) {
      row[c + j] = expOfNonPositive(row[c + j] - shift);
      lanes[j] += row[c + j];
    }
  for (; c < count; ++c) {
    row[c] = expOfNonPositive(row[c] - shift);
    lanes[0] += row[c];
  }
  float sum = 0;
  for (float lane : lanes) sum += lane;
  return sum;
}

__attribute__((target_clones("avx512f", "avx2", "default"))) float sumOfExponentials(const float* row, int count, float shift) {
  float lanes[kLanes] = {};
  int c = 0;
  for (; c + kLanes <= count; c += kLanes)
    for (int j = 0; j < kLanes; ++j) lanes[j] += expOfNonPositive(row[c + j] - shift);
  for (; c < count; ++c) lanes[0] += expOfNonPositive(row[c] - shift);
  float sum = 0;
  for (float lane : lanes) sum += lane;
  return sum;
}

// Mean and variance in double lanes, two passes for accuracy.
__attribute__((target_clones("avx2", "default"))) void normaliseRow(const float* in, int width, const LayerNorm& norm,
                                                                    float* out) {
  double lanes[kLanes] = {};
  int i = 0;
  for (; i + kLanes <= width; i += kLanes)
    for (int j = 0; j < kLanes; ++j) lanes[j] += in[i + j];
  for (; i < width; ++i) lanes[0] += in[i];
  double mean = 0;
  for (double lane : lanes) mean += lane;
  mean /= width;
  std::fill(lanes, lanes + kLanes, 0.0);
  for (i = 0; i + kLanes <= width; i += kLanes)
    for (int j = 0; j < kLanes; ++j) lanes[j] += (in[i + j] - mean) * (in[i + j] - mean);
  for (; i < width; ++i) lanes[0] += (in[i] - mean) * (in[i] - mean);
  double variance = 0;
  for (double lane : lanes) variance += lane;
  variance /= width;
  const float scale = static_cast<float>(1.0 / std::sqrt(variance + kNormEpsilon));
  const float centre = static_cast<float>(mean);
  const float* gamma = norm.gamma.data();
  const float* beta = norm.beta.data();
  for (i = 0; i < width; ++i) out[i] = (in[i] - centre) * scale * gamma[i] + beta[i];
}

// Exponentials of each row in place over its visible keys (hidden keys get
// 0), leaving each row's normalising factor in `inverseSums`: the division
// is done on the far smaller product with the values.
void unnormalisedSoftmaxRows(float* scores, int rows, int columns, int firstQuery, int causalOffset, float* inverseSums) {
  for (int r = 0; r < rows; ++r) {
    float* row = scores + static_cast<size_t>(r) * columns;
    const int visible = causalOffset >= 0 ? std::min(columns, causalOffset + firstQuery + r + 1) : columns;
    inverseSums[r] = 1.0f / exponentiate(row, visible, largestOf(row, visible));
    std::fill(row + visible, row + columns, 0.0f);
  }
}

// Rows of a head's keys or values as f32 for sgemm: float rows are used
// where they lie; half ones are widened into `widened`, `width` apart.
const float* headRowsAsFloats(const float* rows, int /*count*/, int /*width*/, int /*stride*/, std::vector<float>& /*widened*/) {
  return rows;
}

const float* headRowsAsFloats(const uint16_t* rows, int count, int width, int stride, std::vector<float>& widened) {
  widened.resize(static_cast<size_t>(count) * width);
  for (int j = 0; j < count; ++j)
    widenHalves(TensorType::F16, rows + static_cast<size_t>(j) * stride, static_cast<size_t>(width),
                widened.data() + static_cast<size_t>(j) * width);
  return widened.data();
}

// A decoded token's one query attends over each head's keys in runs, so
// that every worker has an even share of the window's keys and values: 20
// heads on 15 workers would leave five of them a second head to read while
// the rest wait. Heads × runs is the least common multiple of the heads and
// the workers, as far as each run keeps kMinimumRunKeys keys. How the keys
// are cut decides how the runs' sums add up, so they are cut for the
// machine's processors (tilePlanThreads), not for the threads of the moment.
constexpr int kMinimumRunKeys = 128;

int keyRunsPerHead(int keys, int heads, int threads) {
  const int evenShare = std::lcm(heads, threads) / heads;
  return std::clamp(evenShare, 1, std::max(1, keys / kMinimumRunKeys));
}

// What one run of a head's keys gives besides its values weighted by the
// exponentials of its scores: its largest score, and the sum of those
// exponentials, each taken relative to that largest score.
struct KeyRun {
  float largest;
  float sum;
};

// Each query's heads go out in runs of keys (above), the runs of all the
// queries as one set of tasks; each query's runs are then summed as if over
// one softmax, as they would be were it the only query.
template <typename View>
void attendOneQueries(const std::vector<OneQuery<View>>& queries, int heads, int headWidth,
                      const std::vector<HeadCapture>& captures = {}) {
  const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
  // Where each query's tasks start, heads × runs of them.
  thread_local std::vector<long> firstTask;
  thread_local std::vector<int> runsOf;
  firstTask.assign(queries.size() + 1, 0);
  runsOf.resize(queries.size());
  for (size_t i = 0; i < queries.size(); ++i) {
    runsOf[i] = keyRunsPerHead(queries[i].keys, heads, tilePlanThreads());
    firstTask[i + 1] = firstTask[i] + static_cast<long>(heads) * runsOf[i];
  }
  const long tasks = firstTask.back();
  thread_local std::vector<KeyRun> results;
  thread_local std::vector<float> weighted;
  results.assign(static_cast<size_t>(tasks), KeyRun{-std::numeric_limits<float>::infinity(), 0.0f});
  weighted.assign(static_cast<size_t>(tasks) * headWidth, 0.0f);
  KeyRun* runResults = results.data();
  float* runWeighted = weighted.data();
  const long* starts = firstTask.data();
  const int* runCounts = runsOf.data();
  parallelMemoryBoundSlices(tasks, 1, [&](long begin, long end) {
    thread_local std::vector<float> scores;
    for (long task = begin; task < end; ++task) {
      const size_t i = static_cast<size_t>(std::upper_bound(starts, starts + queries.size() + 1, task) - starts - 1);
      const OneQuery<View>& query = queries[i];
      const int runs = runCounts[i];
      const int runKeys = ceilDiv(query.keys, runs);
      const long own = task - starts[i];
      const int h = static_cast<int>(own / runs);
      const int first = static_cast<int>(own % runs) * runKeys;
      const int count = std::min(query.keys, first + runKeys) - first;
      if (count <= 0) continue;
      scores.resize(static_cast<size_t>(count));
      const View k = query.k;
      const View v = query.v;
      const auto* kh = k.data + h * (k.headStride != 0 ? k.headStride : static_cast<size_t>(headWidth)) +
                       static_cast<size_t>(first) * k.stride;
      const auto* vh = v.data + h * (v.headStride != 0 ? v.headStride : static_cast<size_t>(headWidth)) +
                       static_cast<size_t>(first) * v.stride;
      oneQueryScores(query.q + h * headWidth, kh, k.stride, count, headWidth, scale, scores.data());
      for (const HeadCapture& capture : captures)
        if (capture.head == h) std::copy(scores.begin(), scores.end(), capture.scores + first);
      KeyRun& run = runResults[task];
      run.largest = largestOf(scores.data(), count);
      run.sum = exponentiate(scores.data(), count, run.largest);
      weightedRowSum(scores.data(), vh, v.stride, count, headWidth, runWeighted + task * headWidth);
    }
  });
  // The runs' sums as if over one softmax: each scaled to the head's
  // largest score. With one run this is the plain division by its sum.
  std::vector<float> factors;
  for (size_t i = 0; i < queries.size(); ++i) {
    const int runs = runsOf[i];
    factors.resize(static_cast<size_t>(runs));
    for (int h = 0; h < heads; ++h) {
      const long task0 = firstTask[i] + static_cast<long>(h) * runs;
      const KeyRun* head = runResults + task0;
      float largest = -std::numeric_limits<float>::infinity();
      for (int r = 0; r < runs; ++r) largest = std::max(largest, head[r].largest);
      float total = 0;
      for (int r = 0; r < runs; ++r) {
        factors[static_cast<size_t>(r)] = head[r].sum > 0 ? std::exp(head[r].largest - largest) : 0.0f;
        total += head[r].sum * factors[static_cast<size_t>(r)];
      }
      float* oh = queries[i].out + static_cast<size_t>(h) * headWidth;
      std::fill(oh, oh + headWidth, 0.0f);
      for (int r = 0; r < runs; ++r) {
        const float factor = factors[static_cast<size_t>(r)] / total;
        const float* partial = runWeighted + (task0 + r) * headWidth;
        for (int c = 0; c < headWidth; ++c) oh[c] += partial[c] * factor;
      }
    }
  }
}

// scores = scale · q · kᵀ for one head's block of queries: false where
// oneDNN does not take it (the caller runs sgemm).
bool scoresOnOneDnn(const float* q, size_t qStride, int queries, const float* k, size_t kStride, int keys, int headWidth,
                    float scale, float* scores) {
  return stridedProduct({queries, headWidth, keys, qStride, 1, kStride, static_cast<size_t>(keys), scale}, q, k, scores);
}
bool scoresOnOneDnn(const float*, size_t, int, const uint16_t*, size_t, int, int, float, float*) { return false; }

// out = weights · v for one head's block of queries, likewise.
bool weightedSumOnOneDnn(const float* weights, int queries, int keys, const float* v, size_t vStride, int headWidth,
                         float* out, int outStride) {
  return stridedProduct({queries, keys, headWidth, static_cast<size_t>(keys), vStride, 1, static_cast<size_t>(outStride), 1.0f},
                        weights, v, out);
}
bool weightedSumOnOneDnn(const float*, int, int, const uint16_t*, size_t, int, float*, int) { return false; }

template <typename View>
void attendOver(RowView q, int queries, View k, View v, int keys, int heads, int headWidth, int causalOffset,
                float* out, const std::vector<HeadCapture>& captures) {
  // Half keys and values are widened a head at a time for sgemm.
  constexpr bool widens = std::is_same_v<View, HalfRowView>;
  if (queries == 1) {
    // One query sees every key up to its own position.
    const int visible = causalOffset >= 0 ? std::min(keys, causalOffset + 1) : keys;
    attendOneQueries(std::vector<OneQuery<View>>{{q.data, k, v, visible, out}}, heads, headWidth, captures);
    return;
  }
  keepBlasOnCallingThread();
  const int width = heads * headWidth;
  const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
  // Blocks of queries cut for the machine's processors (tilePlanThreads):
  // sgemm's kernels for a block's rows sum in an order of their own.
  const int queryBlock = balancedTileHeight(queries, heads, tilePlanThreads(), kLeastQueryBlock, kQueryBlock);
  const int blocks = ceilDiv(queries, queryBlock);
  // Over f32 keys and values where the processor runs panel products, each
  // head's keys are laid out in panels once for all its blocks of queries,
  // and its values read where they lie; sgemm packed both again for every
  // block, and the block's scores too: a tenth of an encoder's time.
  const bool inPanels = !widens && queries >= kThinRows && runsPanelProducts() && headWidth % kPanelColumns == 0;
  const size_t headPanels = panelledSize(keys, headWidth);
  // The calling thread's: the workers below see only this pointer.
  thread_local std::vector<float> keyPanels;
  float* allKeyPanels = nullptr;
  if constexpr (!widens) {
    if (inPanels) {
      keyPanels.resize(headPanels * heads);
      allKeyPanels = keyPanels.data();
      parallelFor(heads, 1, [&](long from, long to) {
        for (long h = from; h < to; ++h)
          rowsAsPanels(k.data + h * (k.headStride != 0 ? k.headStride : static_cast<size_t>(headWidth)), keys,
                       headWidth, static_cast<size_t>(k.stride), scale, allKeyPanels + h * headPanels);
      });
    }
  }
  // An encoder's self-attention (every query over every key, a few fixed
  // shapes) on oneDNN's AVX-512 kernels, where it has them: on OpenBLAS's it
  // took about as long as all of the encoder's bf16 projections.
  const bool onOneDnn = !widens && !inPanels && queries == keys && causalOffset < 0 && takesStridedProducts();
  const auto run = queries < kThinRows ? parallelMemoryBoundSlices : parallelSlices;
  run(static_cast<long>(heads) * blocks, 1, [&](long begin, long end) {
    thread_local std::vector<float> scores, inverseSums, widenedKeys, widenedValues;
    for (long task = begin; task < end; ++task) {
      const int h = static_cast<int>(task / blocks);
      const int first = static_cast<int>(task % blocks) * queryBlock;
      const int count = std::min(queries, first + queryBlock) - first;
      scores.resize(static_cast<size_t>(count) * keys);
      const float* qh = q.data + static_cast<size_t>(first) * q.stride + h * headWidth;
      const auto* kh = k.data + h * (k.headStride != 0 ? k.headStride : static_cast<size_t>(headWidth));
      const auto* vh = v.data + h * (v.headStride != 0 ? v.headStride : static_cast<size_t>(headWidth));
      float* oh = out + static_cast<size_t>(first) * width + h * headWidth;
      if (count == 1) {
        oneQueryScores(qh, kh, k.stride, keys, headWidth, scale, scores.data());
      } else if (inPanels) {
        const Panels<float> keyColumns{allKeyPanels + h * headPanels, static_cast<size_t>(headWidth) * kPanelColumns,
                                       kPanelColumns};
        multiplyPanels(qh, q.stride, count, headWidth, keyColumns, 0, keys, scores.data(), keys, false);
      } else if (!(onOneDnn && scoresOnOneDnn(qh, q.stride, count, kh, k.stride, keys, headWidth, scale, scores.data()))) {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, count, keys, headWidth, scale, qh, q.stride,
                    headRowsAsFloats(kh, keys, headWidth, k.stride, widenedKeys), widens ? headWidth : k.stride, 0.0f,
                    scores.data(), keys);
      }
      for (const HeadCapture& capture : captures)
        if (capture.head == h)
          std::copy(scores.begin(), scores.end(), capture.scores + static_cast<size_t>(first) * keys);
      inverseSums.resize(static_cast<size_t>(count));
      unnormalisedSoftmaxRows(scores.data(), count, keys, first, causalOffset, inverseSums.data());
      if (count == 1) {
        weightedRowSum(scores.data(), vh, v.stride, keys, headWidth, oh);
      } else if (inPanels) {
        if constexpr (!widens)
          multiplyPanels(scores.data(), keys, count, keys, Panels<float>{vh, kPanelColumns, static_cast<size_t>(v.stride)},
                         0, headWidth, oh, width, false);
      } else if (!(onOneDnn && weightedSumOnOneDnn(scores.data(), count, keys, vh, v.stride, headWidth, oh, width))) {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, count, headWidth, keys, 1.0f, scores.data(), keys,
                    headRowsAsFloats(vh, keys, headWidth, v.stride, widenedValues), widens ? headWidth : v.stride, 0.0f,
                    oh, width);
      }
      for (int r = 0; r < count; ++r) {
        float* row = oh + static_cast<size_t>(r) * width;
        for (int c = 0; c < headWidth; ++c) row[c] *= inverseSums[static_cast<size_t>(r)];
      }
    }
  });
}

// A head's queries, keys or values in bf16, [positions][headWidth] dense:
// the layout oneDNN's bf16 kernels read without a copy of their own.
struct Bf16Heads {
  const uint16_t* data;
  int positions;
  int headWidth;
  const uint16_t* head(int h) const { return data + static_cast<size_t>(h) * positions * headWidth; }
};

// Each head's columns of `rows` rows of x rounded to bf16, head after head.
void roundHeadsToBf16(RowView x, int rows, int heads, int headWidth, uint16_t* out) {
  parallelFor(rows, 16, [&](long from, long to) {
    for (long r = from; r < to; ++r)
      for (int h = 0; h < heads; ++h)
        roundToBf16(x.data + static_cast<size_t>(r) * x.stride + static_cast<size_t>(h) * headWidth,
                    static_cast<size_t>(headWidth),
                    out + (static_cast<size_t>(h) * rows + static_cast<size_t>(r)) * headWidth);
  });
}

// The products of a block of `count` queries: its scores over every key
// (q · kᵀ, scaled) and its weights times the values.
StridedShape scoresShape(int count, int keys, int headWidth, float scale) {
  return {count, headWidth, keys, static_cast<size_t>(headWidth), 1, static_cast<size_t>(headWidth),
          static_cast<size_t>(keys), scale};
}

StridedShape weightedSumShape(int count, int keys, int headWidth, int outStride) {
  return {count, keys, headWidth, static_cast<size_t>(keys), static_cast<size_t>(headWidth), 1,
          static_cast<size_t>(outStride), 1.0f};
}

// Each row of scores as its softmax, in fp32, then rounded to bf16 for the
// product with the values; the normalising and the rounding in one pass.
void softmaxRowsToBf16(float* scores, int rows, int keys, uint16_t* weights) {
  for (int r = 0; r < rows; ++r) {
    float* row = scores + static_cast<size_t>(r) * keys;
    const float inverse = 1.0f / exponentiate(row, keys, largestOf(row, keys));
    roundScaledToBf16(row, static_cast<size_t>(keys), inverse, weights + static_cast<size_t>(r) * keys);
  }
}

}  // namespace

namespace {

// Blocks of queries cut for the machine's processors, as in fp32: a
// block's kernels sum in an order of their own shape's.
int bf16QueryBlock(int positions, int heads) {
  return balancedTileHeight(positions, heads, tilePlanThreads(), kLeastQueryBlock, kQueryBlock);
}

}  // namespace

bool takesSelfAttentionInBf16(int positions, int heads, int headWidth, bool bf16Out) {
  if (positions < kThinRows || !takesStridedProducts()) return false;
  if (takesFusedBf16Attention(headWidth)) return true;
  const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
  const int queryBlock = bf16QueryBlock(positions, heads);
  const int lastBlock = positions - (ceilDiv(positions, queryBlock) - 1) * queryBlock;
  // Every kernel made before any work starts, so that none is missing halfway.
  for (const int count : {queryBlock, lastBlock})
    if (!takesBf16StridedProduct(scoresShape(count, positions, headWidth, scale)) ||
        !takesBf16StridedProduct(weightedSumShape(count, positions, headWidth, heads * headWidth), bf16Out))
      return false;
  return true;
}

namespace {

template <typename Out>
void attendBf16Heads(const uint16_t* qkvHeads, int positions, int heads, int headWidth, Out* out) {
  const int queryBlock = bf16QueryBlock(positions, heads);
  if (takesFusedBf16Attention(headWidth)) {
    fusedBf16Attention(qkvHeads, positions, heads, queryBlock, out);
    return;
  }
  const int width = heads * headWidth;
  const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
  const int blocks = ceilDiv(positions, queryBlock);
  const size_t perPart = static_cast<size_t>(positions) * width;
  const Bf16Heads queries{qkvHeads, positions, headWidth};
  const Bf16Heads keys{qkvHeads + perPart, positions, headWidth};
  const Bf16Heads values{qkvHeads + 2 * perPart, positions, headWidth};
  parallelSlices(static_cast<long>(heads) * blocks, 1, [&](long begin, long end) {
    thread_local std::vector<float> scores;
    thread_local std::vector<uint16_t> weights;
    for (long task = begin; task < end; ++task) {
      const int h = static_cast<int>(task / blocks);
      const int first = static_cast<int>(task % blocks) * queryBlock;
      const int count = std::min(positions, first + queryBlock) - first;
      scores.resize(static_cast<size_t>(count) * positions);
      weights.resize(scores.size());
      stridedProduct(scoresShape(count, positions, headWidth, scale),
                     queries.head(h) + static_cast<size_t>(first) * headWidth, keys.head(h), scores.data());
      softmaxRowsToBf16(scores.data(), count, positions, weights.data());
      stridedProduct(weightedSumShape(count, positions, headWidth, width), weights.data(), values.head(h),
                     out + static_cast<size_t>(first) * width + static_cast<size_t>(h) * headWidth);
    }
  });
}

}  // namespace

void selfAttentionOfBf16Heads(const uint16_t* qkvHeads, int positions, int heads, int headWidth, float* out) {
  attendBf16Heads(qkvHeads, positions, heads, headWidth, out);
}

void selfAttentionOfBf16Heads(const uint16_t* qkvHeads, int positions, int heads, int headWidth, uint16_t* out) {
  attendBf16Heads(qkvHeads, positions, heads, headWidth, out);
}

bool selfAttentionInBf16(RowView q, RowView k, RowView v, int positions, int heads, int headWidth, float* out) {
  if (!takesSelfAttentionInBf16(positions, heads, headWidth)) return false;
  // The calling thread's: the workers see only its address.
  thread_local std::vector<uint16_t> rounded;
  const size_t perPart = static_cast<size_t>(positions) * heads * headWidth;
  rounded.resize(3 * perPart);
  roundHeadsToBf16(q, positions, heads, headWidth, rounded.data());
  roundHeadsToBf16(k, positions, heads, headWidth, rounded.data() + perPart);
  roundHeadsToBf16(v, positions, heads, headWidth, rounded.data() + 2 * perPart);
  selfAttentionOfBf16Heads(rounded.data(), positions, heads, headWidth, out);
  return true;
}

void attentionOfEach(const std::vector<OneQuery<RowView>>& queries, int heads, int headWidth) {
  attendOneQueries(queries, heads, headWidth);
}

void attentionOfEach(const std::vector<OneQuery<HalfRowView>>& queries, int heads, int headWidth) {
  attendOneQueries(queries, heads, headWidth);
}

double logSumExp(const float* values, int count) {
  const float highest = count > 0 ? largestOf(values, count) : -std::numeric_limits<float>::infinity();
  if (highest == -std::numeric_limits<float>::infinity()) return highest;
  return highest + std::log(static_cast<double>(sumOfExponentials(values, count, highest)));
}

void keepBlasOnCallingThread() {
  if (openblas_get_num_threads() != 1) openblas_set_num_threads(1);
}

void linear(RowView x, int rows, const Linear& layer, float* out, Activation activation) {
  if (layer.product) {
    layer.product->multiply(x.data, x.stride, rows, out,
                            activation == Activation::gelu ? OneDnnProduct::Output::overwriteGelu
                                                           : OneDnnProduct::Output::overwrite);
    return;
  }
  keepBlasOnCallingThread();
  const bool bias = !layer.bias.empty();
  forEachTile(rows, layer.out, columnBytes(layer), columnGrain(layer), [&](const Tile& tile) {
    if (bias) fillTileWithBias(layer, tile, out);
    multiplyTile(x, layer, tile, out, bias ? 1.0f : 0.0f);
    if (activation == Activation::gelu) geluOfTile(layer, tile, out);
  });
}

void linear(const float* x, int rows, const Linear& layer, std::vector<float>& out, Activation activation) {
  out.resize(static_cast<size_t>(rows) * layer.out);
  linear(RowView{x, layer.in}, rows, layer, out.data(), activation);
}

void linearAdd(const float* x, int rows, const Linear& layer, float* residual) {
  if (layer.product) {
    layer.product->multiply(x, layer.in, rows, residual, OneDnnProduct::Output::accumulate);
    return;
  }
  keepBlasOnCallingThread();
  forEachTile(rows, layer.out, columnBytes(layer), columnGrain(layer), [&](const Tile& tile) {
    if (!layer.bias.empty()) addBiasToTile(layer, tile, residual);
    multiplyTile(RowView{x, layer.in}, layer, tile, residual, 1.0f);
  });
}

void linearAdd(const float* x, int rows, const Linear& layer, std::vector<float>& residual) {
  residual.resize(static_cast<size_t>(rows) * layer.out);
  linearAdd(x, rows, layer, residual.data());
}

void layerNorm(const float* x, int rows, int width, const LayerNorm& norm, float* out) {
  parallelFor(rows, 16, [&](long from, long to) {
    for (long r = from; r < to; ++r) normaliseRow(x + r * width, width, norm, out + r * width);
  });
}

void layerNorm(const std::vector<float>& x, int rows, int width, const LayerNorm& norm, std::vector<float>& out) {
  out.resize(x.size());
  layerNorm(x.data(), rows, width, norm, out.data());
}

void layerNormRow(const float* x, int width, const LayerNorm& norm, float* out) { normaliseRow(x, width, norm, out); }

void layerNormToBf16(const float* x, int rows, int width, const LayerNorm& norm, uint16_t* out) {
  parallelFor(rows, 16, [&](long from, long to) {
    thread_local std::vector<float> row;
    row.resize(static_cast<size_t>(width));
    for (long r = from; r < to; ++r) {
      normaliseRow(x + r * width, width, norm, row.data());
      roundToBf16(row.data(), row.size(), out + r * width);
    }
  });
}

void addInto(float* x, const float* y, long count) {
  parallelFor(count, 65536, [&](long from, long to) {
    for (long i = from; i < to; ++i) x[i] += y[i];
  });
}

void attention(RowView q, int queries, RowView k, RowView v, int keys, int heads, int headWidth, int causalOffset,
               float* out, const std::vector<HeadCapture>& captures) {
  attendOver(q, queries, k, v, keys, heads, headWidth, causalOffset, out, captures);
}

void attention(RowView q, int queries, RowView k, RowView v, int keys, int heads, int headWidth, int causalOffset,
               std::vector<float>& out, const std::vector<HeadCapture>& captures) {
  out.resize(static_cast<size_t>(queries) * heads * headWidth);
  attention(q, queries, k, v, keys, heads, headWidth, causalOffset, out.data(), captures);
}

void attention(RowView q, int queries, HalfRowView k, HalfRowView v, int keys, int heads, int headWidth,
               int causalOffset, std::vector<float>& out, const std::vector<HeadCapture>& captures) {
  out.resize(static_cast<size_t>(queries) * heads * headWidth);
  attendOver(q, queries, k, v, keys, heads, headWidth, causalOffset, out.data(), captures);
}

}  // namespace brevio::engine
