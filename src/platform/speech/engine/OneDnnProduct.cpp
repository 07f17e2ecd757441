#include "platform/speech/engine/OneDnnProduct.h"

#include "platform/speech/engine/Bf16Rounding.h"
#include "platform/speech/engine/TallTilePlan.h"
#include "platform/core/Log.h"
#include "platform/speech/engine/WorkerPool.h"
#include "platform/speech/engine/Blocks.h"

#include <oneapi/dnnl/dnnl.hpp>
#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <compare>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace brevio::engine {

BREVIO_LOG_CATEGORY(lcOneDnnProduct, "Recognizer")

namespace {

using dnnl::memory;
using Tag = memory::format_tag;
using Type = memory::data_type;

// As the OpenBLAS products: below this many rows a product is split by
// output columns only, above it into row × column tiles.
constexpr int kThinRows = 32;
constexpr int kColumnBlock = 512;
// 4 MB of fp32 weights.
constexpr int kWidenedBandValues = 1 << 20;

std::atomic<bool> referenceBf16Products{false};
std::atomic<bool> inputsReadByName{false};

const dnnl::engine& cpuEngine() {
  static const dnnl::engine engine(dnnl::engine::kind::cpu, 0);
  return engine;
}

// The worker pool owns the cores: each tile runs on one of its threads, so
// oneDNN is kept to one thread per call (OpenMP keeps the count per thread).
void keepOneDnnOnCallingThread() {
  if (omp_get_max_threads() != 1) omp_set_num_threads(1);
}

struct FreeLargePages {
  size_t bytes = 0;
  void operator()(void* memory) const noexcept { freeLargePages(memory, bytes); }
};
using Buffer = std::unique_ptr<void, FreeLargePages>;

Buffer buffer(size_t bytes) { return Buffer(allocateLargePages(bytes), FreeLargePages{bytes}); }

dnnl::primitive_attr attributesFor(OneDnnProduct::Output output) {
  dnnl::post_ops operations;
  if (output == OneDnnProduct::Output::accumulate) operations.append_sum(1.0f);
  if (output == OneDnnProduct::Output::overwriteGelu)
    operations.append_eltwise(1.0f, dnnl::algorithm::eltwise_gelu_erf, 0.0f, 0.0f);
  dnnl::primitive_attr attributes;
  attributes.set_post_ops(operations);
  // oneDNN's own scratch memory is one per process; tiles run at once, so
  // each thread brings its own.
  attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  return attributes;
}

// to[i] += from[i], sixteen at a time where the processor can: a tile of
// every product that adds to its output passes through here, and the plain
// loop, which the compiler leaves scalar at this file's optimisation, took
// about a fiftieth of an encoder pass.
__attribute__((target("avx512f"))) void addWith512(const float* from, float* to, int count) {
  int i = 0;
  for (; i + 16 <= count; i += 16) _mm512_storeu_ps(to + i, _mm512_add_ps(_mm512_loadu_ps(to + i), _mm512_loadu_ps(from + i)));
  for (; i < count; ++i) to[i] += from[i];
}

void addInto(const float* from, float* to, int count) {
  static const bool wide = __builtin_cpu_supports("avx512f");
  if (wide) {
    addWith512(from, to, count);
    return;
  }
  for (int i = 0; i < count; ++i) to[i] += from[i];
}

bool isReference(const dnnl::matmul::primitive_desc& description) {
  return std::string(description.impl_info_str()).starts_with("ref");
}

// The weights of a band of output columns, in the layout the band's
// primitive prefers.
struct Band {
  int column0 = 0;
  int columns = 0;
  Buffer buffer;
  memory weights;
  // The reference product's: the band's published [columns][in] rows, rounded to bf16.
  std::vector<uint16_t> plainBf16;
};

struct Key {
  int band;
  int rows;
  int xStride;
  OneDnnProduct::Output output;
  // Writes bf16 rather than fp32.
  bool rounded = false;
  auto operator<=>(const Key&) const = default;
};

// Where a product's outputs go: fp32 rows `out` apart, overwritten or added
// to; or bf16 (rounded as the processor's conversion rounds), in rows `out`
// apart or, with `columnBlock`, in blocks of that many columns, each block's
// rows together (block b's row r at rounded + (b · rows + r) · columnBlock).
struct Destination {
  float* values = nullptr;
  uint16_t* rounded = nullptr;
  int columnBlock = 0;
  int rows = 0;
};

// The calling thread's rounded inputs: the workers of a product are handed
// only their address, since the name inside their body would mean each one's own.
std::vector<uint16_t>& roundedInputsOfThisThread() {
  thread_local std::vector<uint16_t> rounded;
  return rounded;
}

struct Primitive {
  dnnl::matmul matmul;
  memory::desc source, destination, bias, scratchpad;
  // Weights of this primitive's own layout, when it takes none other than
  // one its band's weights are not in.
  Buffer ownBuffer;
  memory ownWeights;
};

}  // namespace

struct OneDnnProduct::State {
  int in = 0;
  int out = 0;
  bool bf16 = false;
  // Tiles multiply on referenceTile, not on oneDNN.
  bool reference = false;
  // fp32 products of 16-bit weights keep the published weights and widen a
  // band's at a time as its tiles run: resident in fp32 they would take
  // twice the memory (large-v3-turbo's encoder alone 2.5 GB), and oneDNN's
  // fp32 kernels take the plain layout the widened band already has.
  WeightMatrix published;
  // The threads the tiles are cut for (tilePlanThreads): a primitive sums
  // each output in an order of its own shape's, so tiles of the same shapes
  // at every thread count give the same bits.
  int threads = 1;
  // A bf16 product made for tall inputs (an encoder's window) has its bands
  // and tiles from tallTilePlan; the others keep theirs as they were, so
  // that a decoder's rows sum as they always have.
  bool tallPlan = false;
  std::vector<Band> bands;
  Weights biasValues;
  std::string implementation;
  std::mutex mutex;
  std::map<Key, std::unique_ptr<Primitive>> primitives;

  Type inputType() const { return bf16 ? Type::bf16 : Type::f32; }

  // Bands of about two per worker for a thin product; a tall-planned one's
  // as its tile plan has them; else of kColumnBlock.
  int bandWidth(int typicalRows) const {
    if (typicalRows < kThinRows) return std::min(out, std::max(64, roundUp(ceilDiv(out, 2 * threads), 64)));
    if (tallPlan) return tallTilePlan(typicalRows, out, threads).bandWidth;
    return std::min(out, kColumnBlock);
  }

  // Rows per tile: all of a thin product's; a tall-planned one's as its
  // tile plan has them; else enough row blocks that with the bands there are
  // about two tiles per worker, on the ladder of primitive rows.
  int tileHeight(int rows) const {
    if (rows < kThinRows || reference) return rows;
    if (tallPlan) return tallTileHeight(rows, static_cast<int>(bands.size()), threads);
    const int rowBlocks = std::max(1, ceilDiv(2 * threads, static_cast<int>(bands.size())));
    return primitiveRows(ceilDiv(rows, rowBlocks));
  }

  // The rows of the primitive a tile of `rows` runs on: exact on the
  // reference loop, else rounded up the ladder.
  int rowsOfPrimitive(int rows) const { return reference ? rows : primitiveRows(rows); }

  // A band as wide as the product writes into it; a narrower one into a
  // dense tile of its own, copied over after: oneDNN's matrix-unit kernels
  // take only dense outputs. So does every band of a destination in blocks.
  bool writesInPlace(const Band& band, const Destination& to) const {
    return band.columns == out && !(to.rounded && to.columnBlock > 0);
  }

  // Rows the input of a product of `rows` rows holds: the last tile's
  // primitive may read past them.
  int paddedRows(int rows) const {
    const int height = tileHeight(rows);
    const int lastRow0 = (ceilDiv(rows, height) - 1) * height;
    return lastRow0 + rowsOfPrimitive(rows - lastRow0);
  }

  dnnl::matmul::primitive_desc describe(const Key& key, const memory::desc& weightsLayout) const {
    const int columns = bands[static_cast<size_t>(key.band)].columns;
    const memory::desc source({key.rows, in}, inputType(), memory::dims{key.xStride, 1});
    const memory::desc destination({key.rows, columns}, key.rounded ? Type::bf16 : Type::f32, Tag::ab);
    const dnnl::matmul::desc product =
        biasValues.empty()
            ? dnnl::matmul::desc(source, weightsLayout, destination)
            : dnnl::matmul::desc(source, weightsLayout, memory::desc({1, columns}, Type::f32, Tag::ab), destination);
    return dnnl::matmul::primitive_desc(product, attributesFor(key.output), cpuEngine());
  }

  memory::desc anyLayout(int columns) const { return memory::desc({in, columns}, inputType(), Tag::any); }
  // The published [out][in] rows of a band, read as its in × columns weights.
  memory::desc plainLayout(int columns) const { return memory::desc({in, columns}, Type::f32, memory::dims{1, in}); }

  // Whether oneDNN multiplies fp32 weights in the plain layout with more
  // than its reference code (on x86 its gemm does, on any instruction set).
  bool takesPlainWeights(int typicalHeight) const {
    try {
      return !isReference(describe({0, typicalHeight, in, OneDnnProduct::Output::overwrite}, plainLayout(bands.front().columns)));
    } catch (const dnnl::error&) {
      return false;
    }
  }

  const Primitive& primitiveFor(const Key& key) {
    const std::lock_guard lock(mutex);
    std::unique_ptr<Primitive>& slot = primitives[key];
    if (slot) return *slot;
    const Band& band = bands[static_cast<size_t>(key.band)];
    auto made = std::make_unique<Primitive>();
    dnnl::matmul::primitive_desc description;
    try {
      description = describe(key, band.weights.get_desc());
    } catch (const dnnl::error&) {
      if (!published.empty()) throw;
    }
    if (published.empty() && (!description || isReference(description))) {
      // This row count's kernel wants another layout: it gets a copy of its
      // own, made once.
      description = describe(key, anyLayout(band.columns));
      made->ownBuffer = buffer(description.weights_desc().get_size());
      made->ownWeights = memory(description.weights_desc(), cpuEngine(), made->ownBuffer.get());
      dnnl::stream stream(cpuEngine());
      memory bandWeights = band.weights;
      dnnl::reorder(bandWeights, made->ownWeights).execute(stream, bandWeights, made->ownWeights);
      stream.wait();
      qCInfo(lcOneDnnProduct).noquote() << QStringLiteral("a %1 × %2 product over %3 rows keeps weights of its own layout")
                                              .arg(in)
                                              .arg(band.columns)
                                              .arg(key.rows);
    }
    made->matmul = dnnl::matmul(description);
    made->source = description.src_desc();
    made->destination = description.dst_desc();
    made->scratchpad = description.scratchpad_desc();
    if (!biasValues.empty()) made->bias = memory::desc({1, band.columns}, Type::f32, Tag::ab);
    slot = std::move(made);
    return *slot;
  }

  // A tile of `rows` rows from `row0` on a primitive of `key.rows` rows
  // (as many or more: the rows past the tile's are padding, there to read).
  void runTile(Key key, int rows, const void* x, int row0, const Destination& to) {
    const Band& band = bands[static_cast<size_t>(key.band)];
    const bool accumulate = key.output == OneDnnProduct::Output::accumulate;
    if (reference) {
      thread_local std::vector<float> sums;
      sums.resize(static_cast<size_t>(rows) * band.columns);
      referenceTile(key, static_cast<const uint16_t*>(x), row0, rows, sums.data());
      if (to.rounded) {
        thread_local std::vector<uint16_t> rounded;
        rounded.resize(sums.size());
        roundToBf16(sums.data(), sums.size(), rounded.data());
        storeRounded(rounded.data(), rows, band, row0, to);
      } else {
        copyTile(sums.data(), rows, band.columns, to.values + static_cast<size_t>(row0) * out + band.column0, accumulate);
      }
      return;
    }
    const bool inPlace = writesInPlace(band, to) && rows == key.rows;
    if (!inPlace && accumulate) key.output = OneDnnProduct::Output::overwrite;
    const Primitive& primitive = primitiveFor(key);
    const memory weights = primitive.ownBuffer ? primitive.ownWeights
                           : published.empty()  ? band.weights
                                                : widenedWeights(band);
    const size_t inputBytes = bf16 ? sizeof(uint16_t) : sizeof(float);
    const auto* source = static_cast<const char*>(x) + static_cast<size_t>(row0) * key.xStride * inputBytes;
    const size_t offset = static_cast<size_t>(row0) * out + band.column0;
    void* target = to.rounded ? static_cast<void*>(to.rounded + offset) : static_cast<void*>(to.values + offset);
    thread_local std::vector<float> tile;
    thread_local std::vector<uint16_t> roundedTile;
    const size_t tileValues = static_cast<size_t>(key.rows) * band.columns;
    void* dense = nullptr;
    if (!inPlace) {
      if (to.rounded) {
        roundedTile.resize(tileValues);
        dense = roundedTile.data();
      } else {
        tile.resize(tileValues);
        dense = tile.data();
      }
    }
    std::unordered_map<int, memory> arguments{
        {DNNL_ARG_SRC, memory(primitive.source, cpuEngine(), const_cast<char*>(source))},
        {DNNL_ARG_WEIGHTS, weights},
        {DNNL_ARG_DST, memory(primitive.destination, cpuEngine(), inPlace ? target : dense)}};
    if (!biasValues.empty())
      arguments.emplace(DNNL_ARG_BIAS,
                        memory(primitive.bias, cpuEngine(), const_cast<float*>(biasValues.data()) + band.column0));
    thread_local std::vector<char> scratch;
    scratch.resize(std::max(scratch.size(), primitive.scratchpad.get_size()));
    arguments.emplace(DNNL_ARG_SCRATCHPAD, memory(primitive.scratchpad, cpuEngine(), scratch.data()));
    keepOneDnnOnCallingThread();
    thread_local dnnl::stream stream(cpuEngine());
    primitive.matmul.execute(stream, arguments);
    stream.wait();
    if (inPlace) return;
    if (to.rounded)
      storeRounded(roundedTile.data(), rows, band, row0, to);
    else
      copyTile(tile.data(), rows, band.columns, static_cast<float*>(target), accumulate);
  }

  // A tile as oneDNN's matmul defines it, into `sums` (rows × the band's
  // columns): a sum in fp32 of bf16 products, the bias added to it, then
  // GELU of it where asked.
  void referenceTile(const Key& key, const uint16_t* x, int row0, int rows, float* sums) const {
    const Band& band = bands[static_cast<size_t>(key.band)];
    for (int r = 0; r < rows; ++r) {
      const uint16_t* input = x + static_cast<size_t>(row0 + r) * key.xStride;
      for (int c = 0; c < band.columns; ++c) {
        const uint16_t* weights = band.plainBf16.data() + static_cast<size_t>(c) * in;
        float sum = 0;
        for (int k = 0; k < in; ++k) sum += bf16ToFloat(input[k]) * bf16ToFloat(weights[k]);
        if (!biasValues.empty()) sum += biasValues[static_cast<size_t>(band.column0 + c)];
        if (key.output == OneDnnProduct::Output::overwriteGelu) sum = 0.5f * sum * (1.0f + std::erf(sum * 0.70710678f));
        sums[static_cast<size_t>(r) * band.columns + c] = sum;
      }
    }
  }

  // A dense bf16 tile of a band, from row0, to where the destination keeps it.
  void storeRounded(const uint16_t* tile, int rows, const Band& band, int row0, const Destination& to) const {
    if (to.columnBlock <= 0) {
      for (int r = 0; r < rows; ++r)
        std::copy_n(tile + static_cast<size_t>(r) * band.columns, band.columns,
                    to.rounded + static_cast<size_t>(row0 + r) * out + band.column0);
      return;
    }
    const auto block = static_cast<size_t>(to.columnBlock);
    for (int c = 0; c < band.columns;) {
      const auto column = static_cast<size_t>(band.column0 + c);
      const size_t within = column % block;
      const int run = std::min(band.columns - c, static_cast<int>(block - within));
      uint16_t* blockRows = to.rounded + column / block * static_cast<size_t>(to.rows) * block + within;
      for (int r = 0; r < rows; ++r)
        std::copy_n(tile + static_cast<size_t>(r) * band.columns + c, run, blockRows + static_cast<size_t>(row0 + r) * block);
      c += run;
    }
  }

  // The tiles of a product of `rows` rows of `source` (rows `xStride`
  // apart, padded to paddedRows), over the pool.
  void runTiles(const void* source, int xStride, int rows, const Destination& to, OneDnnProduct::Output output) {
    const int height = tileHeight(rows);
    const int rowBlocks = ceilDiv(rows, height);
    const int bandCount = static_cast<int>(bands.size());
    const auto run = rows < kThinRows ? parallelMemoryBoundSlices : parallelSlices;
    const bool byName = bf16 && inputsReadByName.load(std::memory_order_relaxed);
    const size_t inputValues = static_cast<size_t>(paddedRows(rows)) * in;
    run(static_cast<long>(rowBlocks) * bandCount, 1, [&](long begin, long end) {
      const void* from = source;
      if (byName) {
        // The fault the first-use check must see: each thread's own buffer.
        std::vector<uint16_t>& own = roundedInputsOfThisThread();
        own.resize(std::max(own.size(), inputValues));
        from = own.data();
      }
      for (long t = begin; t < end; ++t) {
        const int row0 = static_cast<int>(t / bandCount) * height;
        const int tileRows = std::min(rows, row0 + height) - row0;
        const Key key{static_cast<int>(t % bandCount), rowsOfPrimitive(tileRows), xStride, output, to.rounded != nullptr};
        runTile(key, tileRows, from, row0, to);
      }
    });
  }

  void roundBandsForReference(const WeightMatrix& weight) {
    reference = true;
    implementation = "reference bf16 loop (tests only)";
    Weights widened;
    for (Band& band : bands) {
      const size_t count = static_cast<size_t>(band.columns) * in;
      widened.resize(count);
      weight.widen(static_cast<size_t>(band.column0) * in, count, widened.data());
      band.plainBf16.resize(count);
      roundToBf16(widened.data(), count, band.plainBf16.data());
    }
  }

  // The band's published rows widened to fp32, in this thread's own buffer.
  memory widenedWeights(const Band& band) const {
    thread_local Weights widened;
    const size_t count = static_cast<size_t>(band.columns) * in;
    widened.resize(std::max(widened.size(), count));
    published.widen(static_cast<size_t>(band.column0) * in, count, widened.data());
    return memory(band.weights.get_desc(), cpuEngine(), widened.data());
  }

  void copyTile(const float* tile, int rows, int columns, float* target, bool accumulate) const {
    for (int r = 0; r < rows; ++r) {
      const float* from = tile + static_cast<size_t>(r) * columns;
      float* to = target + static_cast<size_t>(r) * out;
      if (accumulate) {
        addInto(from, to, columns);
      } else {
        std::copy_n(from, columns, to);
      }
    }
  }
};

OneDnnProduct::OneDnnProduct(const WeightMatrix& weight, int in, int out, const Weights& bias, bool bf16, int typicalRows)
    : m_state(std::make_unique<State>()) {
  State& s = *m_state;
  s.in = in;
  s.out = out;
  s.bf16 = bf16;
  s.threads = tilePlanThreads();
  s.tallPlan = bf16 && typicalRows >= kThinRows;
  s.biasValues = bias;
  const bool widensPerTile = !bf16 && weight.isHalf();
  int width = s.bandWidth(typicalRows);
  // Each worker keeps a widened band: bands stay narrow enough that all of
  // them together are small beside the model.
  if (widensPerTile) width = std::min(width, std::max(64, kWidenedBandValues / in / 64 * 64));
  for (int column0 = 0; column0 < out; column0 += width) s.bands.push_back(Band{column0, std::min(width, out - column0), {}, {}});
  if (bf16 && referenceBf16Products.load(std::memory_order_relaxed)) {
    s.roundBandsForReference(weight);
    return;
  }
  const int typicalHeight = s.rowsOfPrimitive(std::min(typicalRows, s.tileHeight(typicalRows)));
  if (widensPerTile && s.takesPlainWeights(typicalHeight)) {
    s.published = weight;
    for (size_t b = 0; b < s.bands.size(); ++b) {
      Band& band = s.bands[b];
      band.weights = memory(s.plainLayout(band.columns), cpuEngine(), DNNL_MEMORY_NONE);
      if (b == 0) s.implementation = s.describe({0, typicalHeight, in, Output::overwrite}, s.plainLayout(band.columns)).impl_info_str();
    }
    return;
  }
  // The published [out][in] is the product's in × out weights column by
  // column; a 16-bit checkpoint that is not bf16 widens first.
  Weights widened;
  if (weight.type == TensorType::F16 || (weight.type == TensorType::BF16 && !bf16)) {
    widened.resize(weight.size());
    weight.widen(0, weight.size(), widened.data());
  }
  const bool asBf16 = weight.type == TensorType::BF16 && bf16;
  const Type publishedType = asBf16 ? Type::bf16 : Type::f32;
  const size_t publishedBytes = asBf16 ? sizeof(uint16_t) : sizeof(float);
  const char* published = asBf16 ? reinterpret_cast<const char*>(weight.halfData())
                          : widened.empty() ? reinterpret_cast<const char*>(weight.floatData())
                                            : reinterpret_cast<const char*>(widened.data());
  // Layers are laid out one per worker of the pool.
  keepOneDnnOnCallingThread();
  dnnl::stream stream(cpuEngine());
  for (size_t b = 0; b < s.bands.size(); ++b) {
    Band& band = s.bands[b];
    const Key typical{static_cast<int>(b), typicalHeight, in, Output::overwrite};
    const dnnl::matmul::primitive_desc chosen = s.describe(typical, s.anyLayout(band.columns));
    if (b == 0) s.implementation = chosen.impl_info_str();
    band.buffer = buffer(chosen.weights_desc().get_size());
    band.weights = memory(chosen.weights_desc(), cpuEngine(), band.buffer.get());
    memory source({{in, band.columns}, publishedType, memory::dims{1, in}}, cpuEngine(),
                  const_cast<char*>(published + static_cast<size_t>(band.column0) * in * publishedBytes));
    dnnl::reorder(source, band.weights).execute(stream, source, band.weights);
  }
  stream.wait();
}

OneDnnProduct::~OneDnnProduct() = default;

void OneDnnProduct::multiply(const float* x, int xStride, int rows, float* out, Output output) const {
  if (rows <= 0) return;
  State& s = *m_state;
  const void* source = x;
  // The last tile's primitive may read rows past the product's: they are
  // zeros in a buffer of the calling thread's.
  const int paddedRows = s.paddedRows(rows);
  const size_t width = static_cast<size_t>(s.in);
  thread_local std::vector<float> padded;
  if (s.bf16) {
    std::vector<uint16_t>& converted = roundedInputsOfThisThread();
    converted.resize(static_cast<size_t>(paddedRows) * width);
    uint16_t* const rounded = converted.data();
    parallelFor(rows, 8, [&](long from, long to) {
      for (long r = from; r < to; ++r)
        roundToBf16(x + static_cast<size_t>(r) * xStride, width, rounded + static_cast<size_t>(r) * width);
    });
    std::fill(converted.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(rows) * width), converted.end(), uint16_t{0});
    source = rounded;
    xStride = s.in;
  } else if (paddedRows > rows) {
    padded.assign(static_cast<size_t>(paddedRows) * width, 0.0f);
    for (int r = 0; r < rows; ++r)
      std::copy_n(x + static_cast<size_t>(r) * xStride, width, padded.data() + static_cast<size_t>(r) * width);
    source = padded.data();
    xStride = s.in;
  }
  s.runTiles(source, xStride, rows, Destination{out, nullptr, 0, rows}, output);
}

int OneDnnProduct::paddedRows(int rows) const { return rows <= 0 ? 0 : m_state->paddedRows(rows); }

void OneDnnProduct::multiplyRounded(const uint16_t* x, int rows, float* out, Output output) const {
  if (!m_state->bf16) throw std::logic_error("only a bf16 product takes bf16 inputs");
  if (rows <= 0) return;
  m_state->runTiles(x, m_state->in, rows, Destination{out, nullptr, 0, rows}, output);
}

void OneDnnProduct::multiplyRoundedToBf16(const uint16_t* x, int rows, uint16_t* out, Output output,
                                          int columnBlock) const {
  if (!m_state->bf16) throw std::logic_error("only a bf16 product writes bf16");
  if (output == Output::accumulate) throw std::logic_error("a bf16 output is written whole, never added to");
  if (rows <= 0) return;
  m_state->runTiles(x, m_state->in, rows, Destination{nullptr, out, columnBlock, rows}, output);
}

const char* OneDnnProduct::implementation() const { return m_state->implementation.c_str(); }

size_t OneDnnProduct::weightBytes() const {
  if (!m_state->published.empty()) return m_state->published.size() * sizeof(uint16_t);
  size_t bytes = 0;
  for (const Band& band : m_state->bands)
    bytes += m_state->reference ? band.plainBf16.size() * sizeof(uint16_t) : band.weights.get_desc().get_size();
  return bytes;
}

bool OneDnnProduct::holdsOwnWeights() const { return m_state->published.empty(); }

size_t OneDnnProduct::primitiveCount() const {
  const std::lock_guard lock(m_state->mutex);
  return m_state->primitives.size();
}

void takeReferenceBf16ProductsForTesting(bool take) { referenceBf16Products.store(take, std::memory_order_relaxed); }

bool referenceBf16ProductsTaken() { return referenceBf16Products.load(std::memory_order_relaxed); }

void readBf16InputsByNameForTesting(bool byName) { inputsReadByName.store(byName, std::memory_order_relaxed); }

}  // namespace brevio::engine
