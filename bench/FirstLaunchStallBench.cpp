// How long the interface's thread is held while a fresh home's models
// arrive and load, as at a first launch: Parakeet's published files from a
// model hub on loopback (listing, 2.5 GB of transfer, the check of every
// file against the pins, the install), then its load and priming, then
// Whisper base's download and load. A 10 ms timer on the thread that runs
// all of it records the longest wait between two of its turns; the goal is
// under 100 ms. The check of the weights alone, timed apart, is how long the
// thread was held when it ran there.
//   BREVIO_REAL_PARAKEET=… BREVIO_REAL_WHISPER_BASE=… build/bench/bench_first_launch_stall
#include "e2e/ModelHub.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/parakeet/NativeParakeetBackend.h"
#include "speech/parakeet/ParakeetModelDownload.h"
#include "speech/parakeet/ParakeetModelStore.h"
#include "speech/parakeet/ParakeetRecognizer.h"
#include "speech/whisper/WhisperEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>

namespace {

using namespace brevio;

// The longest wait between two turns of this thread's event loop while it lives.
class LongestStall {
 public:
  LongestStall() {
    m_ticker.setInterval(10);
    QObject::connect(&m_ticker, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_sinceTick.restart()); });
    m_sinceTick.start();
    m_ticker.start();
  }
  qint64 ms() const { return m_longest; }

 private:
  QElapsedTimer m_sinceTick;
  qint64 m_longest = 0;
  QTimer m_ticker;
};

// A home of its own, as a new user's: nothing downloaded yet.
void freshHome(const QTemporaryDir& home) {
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    qputenv(name, QDir(home.path()).filePath(QString::fromLatin1(name)).toUtf8());
}

template <typename Step>
bool run(benchmark::State& state, const char* what, Step step) {
  try {
    QCoro::waitFor(step());
    return true;
  } catch (const std::exception& error) {
    state.SkipWithError((std::string(what) + ": " + error.what()).c_str());
    return false;
  }
}

void FirstLaunchModelsArriveAndLoad(benchmark::State& state) {
  const QString parakeet = qEnvironmentVariable("BREVIO_REAL_PARAKEET");
  const QString base = qEnvironmentVariable("BREVIO_REAL_WHISPER_BASE");
  if (parakeet.isEmpty() || base.isEmpty()) {
    state.SkipWithError("BREVIO_REAL_PARAKEET and BREVIO_REAL_WHISPER_BASE name no published weights (./scripts/test exports them)");
    return;
  }
  static parakeet::NativeParakeetBackend engine;
  setParakeetBackend(&engine);
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir home;
    freshHome(home);
    e2e::ModelHub hub;
    if (!hub.listen()) {
      state.SkipWithError("the loopback hub did not listen");
      return;
    }
    hub.publishFolder(QStringLiteral("nvidia/parakeet-tdt-0.6b-v3"), parakeet);
    hub.publishFolder(QStringLiteral("openai/whisper-base"), base);
    UserDefaults::standard().set(QStringLiteral("modelHubBaseURL"), hub.url());
    state.ResumeTiming();

    LongestStall arriving;
    const QString folder = ParakeetModelStore::downloadedFolder();
    if (!run(state, "Parakeet's download", [&] { return ParakeetModelDownload::downloadPublished(folder, false, {}, {}); }))
      return;
    ParakeetModelStore::writeMarker();
    const qint64 arrivalStall = arriving.ms();

    LongestStall loading;
    ParakeetRecognizer::shared().reset();
    if (!run(state, "Parakeet's load", [] { return ParakeetRecognizer::shared().ensureLoaded(); })) return;
    const qint64 parakeetStall = loading.ms();

    LongestStall whisper;
    WhisperEngine whisperEngine;
    if (!run(state, "Whisper base", [&] { return whisperEngine.loadModel(); })) return;
    const qint64 whisperStall = whisper.ms();

    state.PauseTiming();
    // What the weights' check holds a thread for: the interface's, when it ran there.
    QElapsedTimer checking;
    checking.start();
    ParakeetModelStore::verify(folder, ParakeetModelStore::pinsOf(folder));
    state.counters["weights_check_ms"] = double(checking.elapsed());
    state.counters["stall_arrival_ms"] = double(arrivalStall);
    state.counters["stall_parakeet_load_ms"] = double(parakeetStall);
    state.counters["stall_whisper_ms"] = double(whisperStall);
    state.counters["stall_longest_ms"] = double(std::max({arrivalStall, parakeetStall, whisperStall}));
    ParakeetRecognizer::shared().reset();
    state.ResumeTiming();
  }
}
BENCHMARK(FirstLaunchModelsArriveAndLoad)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
