#include "platform/speech/engine/MatrixPath.h"

#include <oneapi/dnnl/dnnl.hpp>

namespace brevio::engine {

namespace {

bool hasInstructionSet(dnnl::cpu_isa effective, dnnl::cpu_isa wanted) {
  const auto mask = static_cast<unsigned>(wanted);
  return (static_cast<unsigned>(effective) & mask) == mask;
}

// The implementation oneDNN picks for a bf16 product, none where it makes
// none (below AVX-512).
std::optional<QString> bf16ProductImplementation() {
  using dnnl::memory;
  try {
    const dnnl::engine engine(dnnl::engine::kind::cpu, 0);
    const memory::desc source({64, 64}, memory::data_type::bf16, memory::format_tag::ab);
    const memory::desc weights({64, 64}, memory::data_type::bf16, memory::format_tag::any);
    const memory::desc destination({64, 64}, memory::data_type::f32, memory::format_tag::ab);
    const dnnl::matmul::primitive_desc product(dnnl::matmul::desc(source, weights, destination), engine);
    return QString::fromLatin1(product.impl_info_str());
  } catch (const dnnl::error&) {
    return std::nullopt;
  }
}

// oneDNN's reference code multiplies bf16 on any processor, a hundred times
// slower than its matrix-unit kernels: only those count as support.
bool implementsBf16Products() {
  const std::optional<QString> implementation = bf16ProductImplementation();
  return implementation && !implementation->startsWith(QLatin1String("ref"));
}

}  // namespace

std::optional<MatrixPath> bf16MatrixPath() {
  static const std::optional<MatrixPath> path = []() -> std::optional<MatrixPath> {
    const dnnl::cpu_isa isa = dnnl::get_effective_cpu_isa();
    std::optional<MatrixPath> candidate;
    if (hasInstructionSet(isa, dnnl::cpu_isa::avx512_core_amx))
      candidate = MatrixPath::amxBf16;
    else if (hasInstructionSet(isa, dnnl::cpu_isa::avx512_core_bf16))
      candidate = MatrixPath::avx512Bf16;
    if (!candidate || !implementsBf16Products()) return std::nullopt;
    return candidate;
  }();
  return path;
}

bool oneDnnMakesBf16Products() { return bf16ProductImplementation().has_value(); }

MatrixPath fp32MatrixPath() { return MatrixPath::openBlasFp32; }

MatrixPath matrixPathFor(MatrixPrecision precision) {
  if (precision == MatrixPrecision::automatic) {
    if (const std::optional<MatrixPath> bf16 = bf16MatrixPath()) return *bf16;
  }
  return fp32MatrixPath();
}

KeyValuePrecision keyValuePrecisionFor(MatrixPrecision precision) {
  return precision == MatrixPrecision::fp32 ? KeyValuePrecision::fp32 : KeyValuePrecision::half;
}

bool runsOnOneDnn(MatrixPath path) { return path != MatrixPath::openBlasFp32; }

bool isBf16(MatrixPath path) { return path == MatrixPath::amxBf16 || path == MatrixPath::avx512Bf16; }

QString matrixPathName(MatrixPath path) {
  switch (path) {
    case MatrixPath::amxBf16: return QStringLiteral("AMX bf16");
    case MatrixPath::avx512Bf16: return QStringLiteral("AVX512-BF16");
    case MatrixPath::oneDnnFp32: return QStringLiteral("fp32 oneDNN");
    case MatrixPath::openBlasFp32: return QStringLiteral("fp32 OpenBLAS");
  }
  return {};
}

MatrixPrecision parseMatrixPrecision(const QString& text) {
  return text.trimmed().compare(QLatin1String("fp32"), Qt::CaseInsensitive) == 0 ? MatrixPrecision::fp32
                                                                                   : MatrixPrecision::automatic;
}

}  // namespace brevio::engine
