#pragma once

#include <QString>

#include <optional>

namespace brevio::whisper {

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

// The fp32 path the engine takes: OpenBLAS. It multiplies the published
// 16-bit weights as they are, where oneDNN's fp32 product needs them widened
// to twice the memory (large-v3-turbo: 4.2 GB resident instead of 2.1 GB),
// and a decoded token, which reads every weight once, takes twice as long
// from fp32 weights: on an AVX2 processor oneDNN's fp32 kernels ran the
// encoder faster, but the final pass at half the speed.
MatrixPath fp32MatrixPath();

MatrixPath matrixPathFor(MatrixPrecision precision);

bool runsOnOneDnn(MatrixPath path);
bool isBf16(MatrixPath path);

// "AMX bf16", "AVX512-BF16", "fp32 oneDNN" or "fp32 OpenBLAS", for the log.
QString matrixPathName(MatrixPath path);

// The setting's text ("auto" or "fp32"); anything else is automatic.
MatrixPrecision parseMatrixPrecision(const QString& text);
// The user default `whisperMatrixPrecision`.
MatrixPrecision matrixPrecisionSetting();

}  // namespace brevio::whisper
