#pragma once

#include "platform/speech/engine/MatrixPath.h"

namespace brevio::test {

// A test process started with this flag holds oneDNN below its kernels for
// bf16 matrix units (AMX, AVX512-BF16), so that its bf16 products run as
// on a processor without them, on the slower kernels oneDNN has for that;
// below AVX-512, where oneDNN has none, on the engine's reference bf16
// product (takeReferenceBf16ProductsForTesting). Only the tests' own main
// reads it.
inline constexpr char kBf16WithoutMatrixUnits[] = "--bf16-without-matrix-units";

// A test process started with this flag runs self-attention's products on
// OpenBLAS, as a processor without AVX-512 does where the panel kernels do
// not take them, rather than on oneDNN's AVX-512 kernels, which this
// machine would take for every query over every key. Only the tests' own
// main reads it.
inline constexpr char kSelfAttentionOnOpenBlas[] = "--self-attention-on-openblas";

// Leaves the engine's strided products for the rest of the process.
void takeSelfAttentionOnOpenBlas();
// Whether this process did so.
bool selfAttentionOnOpenBlas();

// Caps oneDNN's instruction set at AVX-512 without BF16, and takes the
// reference bf16 product where oneDNN then makes no bf16 product; only
// before the process makes its first primitive. False when oneDNN refused.
bool holdOneDnnBelowBf16MatrixUnits();
// Whether this process did so.
bool oneDnnHeldBelowBf16MatrixUnits();

// The bf16 path the tests run: the processor's own where oneDNN drives its
// bf16 matrix units, else the same code of ours on the bf16 kernels oneDNN
// has without them (slow: for small shapes only). The engine itself takes
// bf16 only where bf16MatrixPath() names a path, so only tests reach these.
// Below AVX-512 oneDNN makes no bf16 product at all: there it takes the
// engine's reference bf16 product for the rest of the process
// (makeBf16ProductsOnThisProcessor).
engine::MatrixPath bf16PathUnderTest();

// Where oneDNN makes no bf16 product (below AVX-512), takes the engine's
// reference bf16 product for the rest of the process, so that the bf16
// path's own code (conversion, bands, tiles, threading) still runs there.
void makeBf16ProductsOnThisProcessor();

// While one lives, models loaded and products run take the panelled 16-bit
// kernels wherever the processor can run them, also where it has AVX-512
// and the engine would not.
class PanelProductsTaken {
 public:
  PanelProductsTaken();
  ~PanelProductsTaken();
  PanelProductsTaken(const PanelProductsTaken&) = delete;
  PanelProductsTaken& operator=(const PanelProductsTaken&) = delete;
};

// While one lives, every matrix path's check at its first use fails, so
// that models loaded meanwhile fall back to fp32.
class MatrixPathChecksSpoiled {
 public:
  MatrixPathChecksSpoiled();
  ~MatrixPathChecksSpoiled();
  MatrixPathChecksSpoiled(const MatrixPathChecksSpoiled&) = delete;
  MatrixPathChecksSpoiled& operator=(const MatrixPathChecksSpoiled&) = delete;
};

}  // namespace brevio::test
