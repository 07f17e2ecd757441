#pragma once

#include <QString>

#include <optional>

namespace brevio::engine {

// The precision asked for: automatic takes bf16 where the processor
// multiplies bf16 matrices in hardware, fp32 elsewhere; fp32 keeps every
// product in fp32.
enum class MatrixPrecision { automatic, fp32 };

// Where the engine's matrix products run. The bf16 paths keep weights and
// product inputs in bf16 and accumulate in fp32, on oneDNN primitives for
// the processor's matrix unit; the fp32 ones keep every product in fp32.
enum class MatrixPath { amxBf16, avx512Bf16, oneDnnFp32, openBlasFp32 };

// The bf16 path this processor runs at hardware speed, as oneDNN reports it
// at run time (its instruction set, and a bf16 product it implements on
// more than its reference code); none on processors without bf16 matrix
// support. Decided once.
std::optional<MatrixPath> bf16MatrixPath();

// Whether oneDNN makes bf16 products here at all, on kernels for a bf16
// unit or without one; below AVX-512 it makes none.
bool oneDnnMakesBf16Products();

// The fp32 path the engine takes: OpenBLAS. Both fp32 paths keep the
// published 16-bit weights and decode tokens on the same 16-bit kernels;
// oneDNN's fp32 encoder, which widens a band of weights per tile as it
// runs, was a few percent faster on an AVX2 processor, but each worker's
// widened band adds to the resident size, for a final pass no faster.
MatrixPath fp32MatrixPath();

MatrixPath matrixPathFor(MatrixPrecision precision);

bool runsOnOneDnn(MatrixPath path);
bool isBf16(MatrixPath path);

// "AMX bf16", "AVX512-BF16", "fp32 oneDNN" or "fp32 OpenBLAS", for the log.
QString matrixPathName(MatrixPath path);

// How a window's cross-attention keys and values are held. After the
// weights they are the most a decoded token reads, so the automatic
// precision keeps them as IEEE halves, whose products accumulate in fp32;
// fp32 keeps them in fp32 with every other product input.
enum class KeyValuePrecision { half, fp32 };
KeyValuePrecision keyValuePrecisionFor(MatrixPrecision precision);

// The setting's text ("auto" or "fp32"); anything else is automatic.
MatrixPrecision parseMatrixPrecision(const QString& text);

}  // namespace brevio::engine
