// A Whisper model that does not load, through the engine's real loading code:
// damaged files are fetched again (only they), whole ones are kept, and the
// reason reaches the log and the coordinator's state that Settings shows.
#include "EngineFixture.h"
#include "speech/whisper/ModelDownloader.h"
#include "support/RealWhisperModel.h"

#include "platform/speech/InferenceSettings.h"
#include "platform/speech/engine/InferenceThreads.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent>

#include <sys/resource.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;
using test::kBase;
using test::launch;

QString modelFile(const char* name) { return QDir(whisperModelFolder(kBase)).filePath(QLatin1String(name)); }

struct FaultCase {
  const char* what;
  std::function<void()> damage;
  bool refetched;
  const char* reasonHas;  // a fragment of the reason shown and logged
};

class ModelLoadFailure : public test::EngineFixture {
 protected:
  // The real engine reads on the pool's threads while the virtual clock
  // stands: each round waits for the reads running to end and takes in what
  // they post, then moves the clock a step for the waits the load takes on
  // it. A load that needs more than a minute of the clock is stuck.
  template <typename Outcome>
  void waitFor(const Outcome& outcome) {
    for (int step = 0; step < 600 && !outcome->done; ++step) {
      QThreadPool::globalInstance()->waitForDone();
      QCoreApplication::processEvents();
      if (!outcome->done) settle(100ms);
    }
  }

  void SetUp() override {
    EngineFixture::SetUp();
    overrideSpeechRecognizer(nullptr);  // the real engine reads the files
  }
};

TEST_F(ModelLoadFailure, DamagedFilesAreFetchedAgainAndWholeOnesKeptWithTheirReason) {
  const QByteArray unsupportedConfig = [] {
    QJsonObject config = QJsonDocument::fromJson(test::tinyConfigJson({})).object();
    config.insert(QStringLiteral("num_mel_bins"), 7);
    return QJsonDocument(config).toJson();
  }();
  const std::vector<FaultCase> cases = {
      {"weights cut short", [] { test::cutShort(modelFile("model.safetensors")); }, true,
       "model.safetensors is cut short or damaged"},
      {"config not JSON", [] { test::writeFile(modelFile("config.json"), "{\"d_model\": 6"); }, true,
       "config.json is not valid JSON"},
      {"generation config missing", [] { QFile::remove(modelFile("generation_config.json")); }, true,
       "generation_config.json is missing"},
      {"weights missing", [] { QFile::remove(modelFile("model.safetensors")); }, true, "model.safetensors is missing"},
      {"tokenizer the engine cannot read",
       [] {
         const QByteArray unigram = R"({"model": {"type": "Unigram", "vocab": [["a", 0.0]]}})";
         test::writeFile(modelFile("tokenizer.json"), unigram);
         test::writeFile(QDir(whisperTokenizerFolder(kBase)).filePath(QStringLiteral("tokenizer.json")), unigram);
       },
       false, "tokenizer.json is not usable (not a BPE model)"},
      {"config the engine does not support", [unsupportedConfig] { test::writeFile(modelFile("config.json"), unsupportedConfig); },
       false, "num_mel_bins is missing or out of range"},
      // Run as root, permissions do not stop a read: a folder where the
      // file should be cannot be read by anyone.
      {"weights unreadable",
       [] {
         QFile::remove(modelFile("model.safetensors"));
         QDir().mkpath(modelFile("model.safetensors"));
       },
       false, "model.safetensors cannot be read. Check its permissions."},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(whisperModelsFolder()).removeRecursively();
    QDir(ModelDownloader::stagingFolder(kBase)).removeRecursively();
    downloads = 0;
    test::installModel(kBase);
    c.damage();
    LogCapture capture;
    auto loaded = launch(engine->cachedLoad(kBase));
    waitFor(loaded);
    ASSERT_TRUE(loaded->done);
    const std::optional<QString> reason = coordinator.loadFailure(kBase);
    if (c.refetched) {
      EXPECT_FALSE(loaded->error) << loaded->errorText().toStdString();
      EXPECT_EQ(downloads, 1);
      EXPECT_TRUE(capture.contains(QStringLiteral("— deleting it and re-fetching: The speech model's ") + QLatin1String(c.reasonHas)));
      // Loaded after the new download: nothing is left to report.
      EXPECT_FALSE(reason.has_value()) << reason.value_or(QString()).toStdString();
      EXPECT_TRUE(whisperModelIsComplete(kBase));
    } else {
      ASSERT_TRUE(loaded->failed());
      EXPECT_EQ(downloads, 0);
      ASSERT_TRUE(reason.has_value());
      EXPECT_TRUE(reason->contains(QLatin1String(c.reasonHas))) << reason->toStdString();
      EXPECT_TRUE(reason->endsWith(QStringLiteral("are kept, and Tavlin asks the model hub for newer ones when it next starts.")) ||
                  reason->endsWith(QStringLiteral("The model's files are kept.")))
          << reason->toStdString();
      EXPECT_FALSE(reason->contains(QStringLiteral("downloaded again"))) << reason->toStdString();
      EXPECT_EQ(loaded->errorText(), *reason);
      EXPECT_TRUE(capture.contains(QStringLiteral("— keeping its files. ") + *reason));
      for (const char* name : {"config.json", "generation_config.json", "tokenizer.json", "model.safetensors"})
        EXPECT_TRUE(QFileInfo::exists(modelFile(name))) << name;
    }
  }
}

// The weights alone were cut short: the download that mends them finds the
// other files waiting and fetches only the weights.
TEST_F(ModelLoadFailure, OnlyTheDamagedFileIsLeftToFetch) {
  test::installModel(kBase);
  test::cutShort(modelFile("model.safetensors"));
  QStringList waiting;
  overrideModelDownload([&](QString variant, QString, FetchProgress, CancellationToken) -> QCoro::Task<void> {
    waiting = QDir(ModelDownloader::stagingFolder(variant)).entryList(QDir::Files, QDir::Name);
    test::installModel(variant);
    co_return;
  });
  auto loaded = launch(engine->cachedLoad(kBase));
  waitFor(loaded);
  ASSERT_TRUE(loaded->done);
  EXPECT_FALSE(loaded->error) << loaded->errorText().toStdString();
  EXPECT_EQ(waiting, QStringList({QStringLiteral("config.json"), QStringLiteral("generation_config.json"),
                                  QStringLiteral("tokenizer.json")}));
}

// A load that cannot have the memory for the weights (the address space
// capped below their size) finds the files whole: none is deleted or fetched,
// no failure is kept for a later launch, and the model loads once the
// memory is there.
TEST_F(ModelLoadFailure, AShortageOfMemoryIsNoDamage) {
  const QString published = test::realWhisperBaseFolder();
  ASSERT_FALSE(published.isEmpty());
  QDir().mkpath(whisperModelFolder(kBase));
  ASSERT_TRUE(test::linkWhisperCheckpoint(published, whisperModelFolder(kBase)));
  const qint64 weights = QFileInfo(modelFile("model.safetensors")).size();
  ASSERT_GT(weights, 100LL << 20);
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &original), 0);
  LogCapture capture;
  std::shared_ptr<test::Outcome<std::pair<PipelineHandle, QString>>> loaded;
  // A running app has its threads long before memory runs short: the
  // engine's pool and a worker of the loading pool start here, before the
  // cap, so that the cap falls on the weights and not on thread stacks.
  engine::applyInferenceThreads(storedInferenceSettings().threads);
  QtConcurrent::run([] {}).waitForFinished();
  {
    // Room for everything but the weights' copy.
    QFile status(QStringLiteral("/proc/self/status"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    qint64 mapped = 0;
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("VmSize:")) mapped = line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    ASSERT_GT(mapped, 0);
    rlimit capped = original;
    capped.rlim_cur = static_cast<rlim_t>(mapped + weights / 2);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
    loaded = launch(engine->cachedLoad(kBase));
    waitFor(loaded);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &original), 0);
  }
  ASSERT_TRUE(loaded->failed());
  EXPECT_TRUE(loaded->errorText().contains(QStringLiteral("not enough free memory"))) << loaded->errorText().toStdString();
  EXPECT_EQ(downloads, 0);
  EXPECT_TRUE(capture.contains(QStringLiteral("keeping its files: they are whole, the memory is not free")));
  EXPECT_FALSE(capture.contains(QStringLiteral("deleting it")));
  EXPECT_FALSE(WhisperModelFiles::keptLoadFailure(kBase));
  EXPECT_EQ(QFileInfo(modelFile("model.safetensors")).size(), weights);
  for (const char* name : {"config.json", "generation_config.json", "tokenizer.json"})
    EXPECT_TRUE(QFileInfo::exists(modelFile(name))) << name;

  auto again = launch(engine->cachedLoad(kBase));
  waitFor(again);
  ASSERT_TRUE(again->done);
  EXPECT_FALSE(again->error) << again->errorText().toStdString();
  EXPECT_FALSE(coordinator.loadFailure(kBase));
}

}  // namespace
}  // namespace brevio
