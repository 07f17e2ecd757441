#pragma once

// What the final pass's benchmarks share: running a pass to its end, and a
// process whose base model folder holds the model the benchmark installs.
#include "RepeatableVoices.h"
#include "speech/whisper/WhisperEngine.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <functional>

namespace brevio::bench {

// The Whisper final pass over `samples`, waited for on the event loop.
inline QVector<TranscriptionResult> finalPass(WhisperEngine& engine, const QVector<float>& samples) {
  bool done = false;
  QVector<TranscriptionResult> results;
  auto run = [&]() -> QCoro::Task<void> {
    results = co_await engine.runFinalPass(trackInMemory(samples), false, MeetingEngine::whisper);
    done = true;
  };
  auto task = run();
  while (!done) QTest::qWait(5);
  return results;
}

// Runs the registered benchmarks in a fresh data folder whose model
// `installBaseModel` lays out first (base, or large-v3-turbo), then `afterAll`.
inline int runFinalPassBenchmarks(int argc, char** argv, const std::function<void()>& installBaseModel,
                                  const std::function<void()>& afterAll = {}) {
  QTemporaryDir home(QStringLiteral("/tmp/brevio-bench-XXXXXX"));
  qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
  keepSynthesisedVoicesRepeatable();
  QCoreApplication app(argc, argv);
  installBaseModel();
  // Decide the compute kind up front: no background rebuild during timing.
  for (const char* variant : {kWhisperBase, kWhisperLarge})
    ModelLoadCoordinator::shared().recordPipeline(QString::fromLatin1(variant), PipeCompute::ane, std::nullopt);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (afterAll) afterAll();
  benchmark::Shutdown();
  return 0;
}

}  // namespace brevio::bench
