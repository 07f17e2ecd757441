#include "platform/speech/engine/StridedProduct.h"

#include <oneapi/dnnl/dnnl.hpp>
#include <omp.h>

#include <atomic>
#include <bit>
#include <compare>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace brevio::engine {

namespace {

using dnnl::memory;

// An encoder brings two shapes per product (its query blocks and the last,
// shorter one), in fp32 or bf16; a caller with shapes of every size falls back to OpenBLAS
// rather than keeping a kernel for each.
constexpr size_t kMostShapes = 32;

std::atomic<bool> stridedProductsLeft{false};

struct Key {
  int rows, depth, columns;
  size_t aStride, bRowStride, bColumnStride, outStride;
  uint32_t scaleBits;
  bool bf16;
  bool bf16Out = false;
  auto operator<=>(const Key&) const = default;
};

struct Primitive {
  dnnl::matmul matmul;
  memory::desc a, b, out, scratchpad;
};

const dnnl::engine& cpuEngine() {
  static const dnnl::engine engine(dnnl::engine::kind::cpu, 0);
  return engine;
}

std::mutex& primitivesMutex() {
  static std::mutex mutex;
  return mutex;
}

// None where oneDNN offers only its reference loop.
std::map<Key, std::unique_ptr<Primitive>>& primitives() {
  static std::map<Key, std::unique_ptr<Primitive>> kept;
  return kept;
}

std::unique_ptr<Primitive> made(const Key& key) {
  auto primitive = std::make_unique<Primitive>();
  const auto inputs = key.bf16 ? memory::data_type::bf16 : memory::data_type::f32;
  primitive->a = memory::desc({key.rows, key.depth}, inputs, memory::dims{static_cast<long>(key.aStride), 1});
  primitive->b = memory::desc({key.depth, key.columns}, inputs,
                              memory::dims{static_cast<long>(key.bRowStride), static_cast<long>(key.bColumnStride)});
  primitive->out = memory::desc({key.rows, key.columns}, key.bf16Out ? memory::data_type::bf16 : memory::data_type::f32,
                                memory::dims{static_cast<long>(key.outStride), 1});
  dnnl::primitive_attr attributes;
  if (key.scaleBits != std::bit_cast<uint32_t>(1.0f)) attributes.set_output_scales(0, {std::bit_cast<float>(key.scaleBits)});
  // oneDNN's own scratch memory is one per process; products run on several
  // threads at once, so each brings its own.
  attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  try {
    const dnnl::matmul::primitive_desc description(dnnl::matmul::desc(primitive->a, primitive->b, primitive->out),
                                                   attributes, cpuEngine());
    if (std::string(description.impl_info_str()).starts_with("ref")) return nullptr;
    primitive->matmul = dnnl::matmul(description);
    primitive->scratchpad = description.scratchpad_desc();
  } catch (const dnnl::error&) {
    return nullptr;
  }
  return primitive;
}

// The primitive of `key`, made on first use (with OpenMP at one thread, so
// that it sums in the same order on whichever thread runs it); none where
// oneDNN has no kernel for it or too many are kept.
const Primitive* primitiveFor(const Key& key) {
  const std::lock_guard lock(primitivesMutex());
  auto& kept = primitives();
  const auto found = kept.find(key);
  if (found != kept.end()) return found->second.get();
  if (kept.size() >= kMostShapes) return nullptr;
  return kept.emplace(key, made(key)).first->second.get();
}

}  // namespace

bool takesStridedProducts() {
  static const bool takes = __builtin_cpu_supports("avx512f");
  return takes && !stridedProductsLeft.load(std::memory_order_relaxed);
}

void leaveStridedProductsForTesting(bool leave) { stridedProductsLeft.store(leave, std::memory_order_relaxed); }

namespace {

Key keyOf(const StridedShape& shape, bool bf16, bool bf16Out = false) {
  return {shape.rows,      shape.depth,         shape.columns, shape.aStride, shape.bRowStride, shape.bColumnStride,
          shape.outStride, std::bit_cast<uint32_t>(shape.scale), bf16, bf16Out};
}

bool multiplied(const Key& key, const void* a, const void* b, void* out) {
  if (omp_get_max_threads() != 1) omp_set_num_threads(1);
  const Primitive* primitive = primitiveFor(key);
  if (!primitive) return false;
  thread_local std::vector<char> scratch;
  scratch.resize(std::max(scratch.size(), primitive->scratchpad.get_size()));
  const std::unordered_map<int, memory> arguments{
      {DNNL_ARG_SRC, memory(primitive->a, cpuEngine(), const_cast<void*>(a))},
      {DNNL_ARG_WEIGHTS, memory(primitive->b, cpuEngine(), const_cast<void*>(b))},
      {DNNL_ARG_DST, memory(primitive->out, cpuEngine(), out)},
      {DNNL_ARG_SCRATCHPAD, memory(primitive->scratchpad, cpuEngine(), scratch.data())}};
  thread_local dnnl::stream stream(cpuEngine());
  primitive->matmul.execute(stream, arguments);
  stream.wait();
  return true;
}

}  // namespace

bool stridedProduct(const StridedShape& shape, const float* a, const float* b, float* out) {
  return multiplied(keyOf(shape, false), a, b, out);
}

bool stridedProduct(const StridedShape& shape, const uint16_t* a, const uint16_t* b, float* out) {
  return multiplied(keyOf(shape, true), a, b, out);
}

bool stridedProduct(const StridedShape& shape, const uint16_t* a, const uint16_t* b, uint16_t* out) {
  return multiplied(keyOf(shape, true, true), a, b, out);
}

bool takesBf16StridedProduct(const StridedShape& shape, bool bf16Out) {
  if (omp_get_max_threads() != 1) omp_set_num_threads(1);
  return primitiveFor(keyOf(shape, true, bf16Out)) != nullptr;
}

}  // namespace brevio::engine
