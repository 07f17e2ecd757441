// Per-frame costs of the kit's animated drawings: the dictation pill's weave
// (advanced and turned into dot paths every display frame), the confetti
// burst (460 pieces looked up per frame) and the icon shelf's layout
// (recomputed on every frame of its magnification).

#include "ui/ConfettiBurst.h"
#include "ui/PillWeave.h"
#include "ui/SnowLeopardShelf.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace brevio {
namespace {

void PillWeaveFrame(benchmark::State& state) {
  PillWeave weave;
  double t = 0;
  for (auto _ : state) {
    t += 1.0 / 60.0;
    weave.advance(ScopeVoice{0.45 + 0.25 * std::sin(t * 9), 0.55, 0, 0}, 1.0 / 60.0);
    auto paths = PillWeave::dotPaths(weave.figures(), 1.0);
    benchmark::DoNotOptimize(paths);
  }
}
BENCHMARK(PillWeaveFrame);

void ConfettiFrame(benchmark::State& state) {
  const QList<ConfettiBurst::Piece> pieces = ConfettiBurst::makePieces(460, 0x3f1a7d29e4cULL);
  double t = 0;
  for (auto _ : state) {
    t = std::fmod(t + 1.0 / 60.0, 1.6);
    auto drawn = ConfettiBurst::frame(pieces, t, QSizeF(800, 600), false);
    benchmark::DoNotOptimize(drawn);
  }
}
BENCHMARK(ConfettiFrame);

void ConfettiPieces(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ConfettiBurst::makePieces(460, 0x3f1a7d29e4cULL));
}
BENCHMARK(ConfettiPieces);

void ShelfLayout(benchmark::State& state) {
  double x = 0;
  for (auto _ : state) {
    x = std::fmod(x + 7, 800);
    benchmark::DoNotOptimize(SnowLeopardShelf::layout(13, 800, QPointF(x, 120), 0.7));
  }
}
BENCHMARK(ShelfLayout);

}  // namespace
}  // namespace brevio

BENCHMARK_MAIN();
