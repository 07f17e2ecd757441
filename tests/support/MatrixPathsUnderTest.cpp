#include "support/MatrixPathsUnderTest.h"

#include "platform/speech/engine/MatrixPathCheck.h"
#include "platform/speech/engine/OneDnnProduct.h"
#include "platform/speech/engine/PanelProduct.h"
#include "platform/speech/engine/StridedProduct.h"

#include <oneapi/dnnl/dnnl.hpp>

namespace brevio::test {

namespace {

bool held = false;
bool onOpenBlas = false;

}  // namespace

bool holdOneDnnBelowBf16MatrixUnits() {
  try {
    // Below AVX-512 oneDNN makes no bf16 product at all, not even with its
    // reference code; at AVX-512 without BF16 it emulates the instructions.
    dnnl::set_max_cpu_isa(dnnl::cpu_isa::avx512_core);
    held = true;
  } catch (const dnnl::error&) {
    held = false;
  }
  if (held) makeBf16ProductsOnThisProcessor();
  return held;
}

bool oneDnnHeldBelowBf16MatrixUnits() { return held; }

void takeSelfAttentionOnOpenBlas() {
  engine::leaveStridedProductsForTesting(true);
  onOpenBlas = true;
}

bool selfAttentionOnOpenBlas() { return onOpenBlas; }

void makeBf16ProductsOnThisProcessor() {
  // Below AVX-512 oneDNN makes no bf16 product at all, not even with its
  // reference code: the bf16 path's own code then multiplies on our loop.
  if (!engine::oneDnnMakesBf16Products()) engine::takeReferenceBf16ProductsForTesting(true);
}

engine::MatrixPath bf16PathUnderTest() {
  makeBf16ProductsOnThisProcessor();
  return engine::bf16MatrixPath().value_or(engine::MatrixPath::avx512Bf16);
}

PanelProductsTaken::PanelProductsTaken() { engine::takePanelProductsForTesting(true); }

PanelProductsTaken::~PanelProductsTaken() { engine::takePanelProductsForTesting(false); }

MatrixPathChecksSpoiled::MatrixPathChecksSpoiled() { engine::spoilMatrixPathChecksForTesting(true); }

MatrixPathChecksSpoiled::~MatrixPathChecksSpoiled() { engine::spoilMatrixPathChecksForTesting(false); }

}  // namespace brevio::test
