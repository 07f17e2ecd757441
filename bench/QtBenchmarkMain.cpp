#include "RepeatableVoices.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

// The entry point of every benchmark that needs only an event loop around it.
int main(int argc, char** argv) {
  brevio::bench::keepSynthesisedVoicesRepeatable();
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
