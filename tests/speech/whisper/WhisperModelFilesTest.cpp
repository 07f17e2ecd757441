#include "EngineFixture.h"
#include "LoopbackFileServer.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/whisper/TinyWhisperModel.h"
#include "platform/core/DownloadNetwork.h"
#include "speech/whisper/ModelDownloader.h"
#include "speech/whisper/WhisperLargeDownload.h"
#include "speech/whisper/WhisperModelFaults.h"
#include "speech/whisper/WhisperModelFetches.h"
#include "speech/whisper/WhisperErrors.h"
#include "support/RealWhisperModel.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>

namespace brevio {
namespace {

using namespace std::chrono_literals;
using test::kBase;
using test::kLarge;
using test::launch;

// Waits for real network traffic on loopback; gives up after two minutes,
// far more than any transfer here needs on a busy machine.
template <typename Predicate>
bool waitFor(Predicate done) {
  QDeadlineTimer limit(std::chrono::minutes(2));
  while (!done() && !limit.hasExpired()) QTest::qWait(10);
  return done();
}

// Lets real time pass for the loopback transfer while `clock` moves a second
// at a time, until `done`: a watchdog that gives up once no byte came for a
// while of `clock`'s time does so however late the last bytes came on a busy
// machine. Gives up after two minutes of real time, far more than any
// transfer here needs.
template <typename Predicate>
bool advanceUntil(VirtualClock& clock, Predicate done) {
  QDeadlineTimer limit(std::chrono::minutes(2));
  while (!done() && !limit.hasExpired()) {
    QTest::qWait(10);
    clock.advance(std::chrono::seconds(1));
  }
  return done();
}

int whisperErrorCode(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const WhisperError& e) {
    return e.code();
  } catch (...) {
    return -1;
  }
}

class ModelFiles : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    UserDefaults::standard().set(QStringLiteral("modelHubBaseURL"), server.baseUrl());
  }
  void TearDown() override {
    UserDefaults::standard().remove(QStringLiteral("modelHubBaseURL"));
    EngineFixture::TearDown();
  }

  // A download that reports `first`, then waits for `release`, then installs.
  void useControlledDownload(double first) {
    overrideModelDownload([this, first](QString variant, QString, FetchProgress progress,
                                        CancellationToken) -> QCoro::Task<void> {
      ++downloads;
      progress(first);
      co_await release.wait();
      progress(0.9);
      test::installModel(variant);
    });
  }

  LoopbackFileServer server;
  AsyncGate<Unit> release;
};

TEST_F(ModelFiles, CompleteModelReturnsWithoutTakingAListenerId) {
  test::installModel(kBase);
  const int counter = WhisperModelFiles::listenerCounter();
  auto fetched = launch(WhisperModelFiles::fetchModel(kBase, [](double) {}, 90));
  settle();
  EXPECT_TRUE(fetched->done && !fetched->error);
  EXPECT_EQ(WhisperModelFiles::listenerCounter(), counter);
  EXPECT_FALSE(WhisperModelFiles::isFetching(kBase));
  EXPECT_EQ(downloads, 0);
}

TEST_F(ModelFiles, ConcurrentFetchesShareOneDownloadAndLateJoinersCatchUp) {
  useControlledDownload(0.25);
  QVector<double> first;
  QVector<double> second;
  auto a = launch(WhisperModelFiles::fetchModel(kBase, [&](double f) { first << f; }, 90));
  settle();
  EXPECT_TRUE(WhisperModelFiles::isFetching(kBase));
  auto b = launch(WhisperModelFiles::fetchModel(kBase, [&](double f) { second << f; }, 90));
  settle();
  EXPECT_EQ(second, QVector<double>{0.25});  // caught up with the last fraction
  release.open(Unit{});
  settle(3100ms);
  ASSERT_TRUE(a->done && b->done);
  EXPECT_FALSE(a->error);
  EXPECT_FALSE(b->error);
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(first, (QVector<double>{0.25, 0.9}));
  EXPECT_EQ(second, (QVector<double>{0.25, 0.9}));
  EXPECT_FALSE(WhisperModelFiles::isFetching(kBase));
}

TEST_F(ModelFiles, ShippedCopyIsInstalledThroughAPartialFolder) {
  const QString shipped = test::makeTempFolder(QStringLiteral("shipped"));
  const QString savedFolder = whisperModelsFolder();
  // Lay the shipped model out by installing it elsewhere and moving it.
  test::installModel(kBase);
  ASSERT_TRUE(QDir().rename(whisperModelFolder(kBase), QDir(shipped).filePath(kBase)));
  setShippedModelsFolderForTesting(shipped);
  QVector<double> reports;
  auto fetched = launch(WhisperModelFiles::fetchModel(kBase, [&](double f) { reports << f; }, 90));
  settle();
  ASSERT_TRUE(fetched->done);
  EXPECT_FALSE(fetched->error) << fetched->errorText().toStdString();
  EXPECT_EQ(reports, QVector<double>{1.0});
  EXPECT_TRUE(whisperModelIsComplete(kBase));
  EXPECT_FALSE(QFileInfo::exists(whisperModelFolder(kBase) + QStringLiteral(".partial")));
  EXPECT_EQ(downloads, 0);
  setShippedModelsFolderForTesting(std::nullopt);
}

TEST_F(ModelFiles, DownloadWithoutProgressStallsAndLeavesNoModelFolder) {
  overrideModelDownload([](QString variant, QString, FetchProgress, CancellationToken token) -> QCoro::Task<void> {
    test::writeFile(QDir(whisperModelFolder(variant)).filePath(QStringLiteral("partial.bin")), "x");
    co_await Clock::shared().sleep(Milliseconds(3600 * 1000), token);
  });
  auto fetched = launch(WhisperModelFiles::fetchModel(kBase, {}, 90));
  settle(89000ms, 1000ms);
  EXPECT_FALSE(fetched->done);
  settle(4000ms, 1000ms);
  ASSERT_TRUE(fetched->done);
  EXPECT_EQ(whisperErrorCode(fetched->error), 4);
  EXPECT_EQ(fetched->errorText(), QStringLiteral("The speech model download stopped. Check your connection and try again."));
  EXPECT_FALSE(QFileInfo::exists(whisperModelFolder(kBase)));
}

TEST_F(ModelFiles, DownloadReportingEveryEightySecondsNeverStalls) {
  overrideModelDownload([](QString variant, QString, FetchProgress progress, CancellationToken token) -> QCoro::Task<void> {
    for (int i = 1; i <= 4; ++i) {
      co_await Clock::shared().sleep(80s, token);
      progress(i / 4.0);
    }
    test::installModel(variant);
  });
  auto fetched = launch(WhisperModelFiles::fetchModel(kBase, {}, 90));
  settle(330000ms, 1000ms);
  ASSERT_TRUE(fetched->done);
  EXPECT_FALSE(fetched->error) << fetched->errorText().toStdString();
}

TEST_F(ModelFiles, FailedDownloadReportsCodeThreeAndDeletesNothing) {
  overrideModelDownload([](QString variant, QString, FetchProgress, CancellationToken) -> QCoro::Task<void> {
    test::writeFile(QDir(whisperModelFolder(variant)).filePath(QStringLiteral("kept.bin")), "x");
    throw RecognizerError("The speech model download failed (HTTP 500). Try again later.");
    co_return;
  });
  auto fetched = launch(WhisperModelFiles::fetchModel(kBase, {}, 90));
  settle(3100ms);
  ASSERT_TRUE(fetched->done);
  EXPECT_EQ(whisperErrorCode(fetched->error), 3);
  EXPECT_EQ(fetched->errorText(), QStringLiteral("The speech model download failed (HTTP 500). Try again later."));
  EXPECT_TRUE(QFileInfo::exists(QDir(whisperModelFolder(kBase)).filePath(QStringLiteral("kept.bin"))));
}

TEST_F(ModelFiles, TokenizerFetchRejectsLoginPagesAndMissingFiles) {
  server.setFile(QStringLiteral("/openai/whisper-base/resolve/main/tokenizer_config.json"), "{}");
  server.setFile(QStringLiteral("/openai/whisper-base/resolve/main/tokenizer.json"), R"({"model":{"vocab":{"a":1}}})");
  server.setMode(LoopbackFileServer::Mode::html);
  auto html = launch(WhisperModelFiles::fetchTokenizer(kBase));
  ASSERT_TRUE(waitFor([&] { return html->done; }));
  EXPECT_EQ(html->errorText(),
            QStringLiteral("The tokenizer download returned unexpected data — you may be behind a Wi-Fi login page."));
  EXPECT_EQ(whisperErrorCode(html->error), 2);

  server.setMode(LoopbackFileServer::Mode::notFound);
  auto missing = launch(WhisperModelFiles::fetchTokenizer(kBase));
  ASSERT_TRUE(waitFor([&] { return missing->done; }));
  EXPECT_TRUE(missing->errorText().startsWith(QStringLiteral("Could not download the tokenizer. The model hub at ")))
      << missing->errorText().toStdString();
  EXPECT_TRUE(missing->errorText().contains(QStringLiteral("openai/whisper-base/tokenizer_config.json (HTTP 404)")));
  EXPECT_FALSE(QFileInfo::exists(QDir(whisperTokenizerFolder(kBase)).filePath(QStringLiteral("tokenizer.json"))));

  server.setMode(LoopbackFileServer::Mode::serve);
  auto fetched = launch(WhisperModelFiles::fetchTokenizer(kBase));
  ASSERT_TRUE(waitFor([&] { return fetched->done; }));
  EXPECT_FALSE(fetched->error) << fetched->errorText().toStdString();
  EXPECT_TRUE(QFileInfo::exists(QDir(whisperTokenizerFolder(kBase)).filePath(QStringLiteral("tokenizer.json"))));
  EXPECT_TRUE(QFileInfo::exists(QDir(whisperTokenizerFolder(kBase)).filePath(QStringLiteral("tokenizer_config.json"))));
}

TEST_F(ModelFiles, LargeTokenizerLivesBesideTheModelsAndLeavesThemAlone) {
  test::installModel(kBase);
  const QString shipped = test::makeTempFolder(QStringLiteral("tokenizer"));
  test::writeFile(QDir(shipped).filePath(QStringLiteral("tokenizer.json")), "{\"new\":1}");
  test::writeFile(QDir(shipped).filePath(QStringLiteral("tokenizer_config.json")), "{}");
  test::writeFile(QDir(whisperModelsFolder()).filePath(QStringLiteral("tokenizer.json")), "{\"old\":1}");
  WhisperModelFiles::installShippedTokenizer(shipped, whisperTokenizerFolder(kLarge));
  QFile installed(QDir(whisperModelsFolder()).filePath(QStringLiteral("tokenizer.json")));
  ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
  EXPECT_EQ(installed.readAll(), QByteArray("{\"new\":1}"));
  EXPECT_TRUE(whisperModelIsComplete(kBase));
  QStringList staging = QDir(whisperModelsFolder()).entryList({QStringLiteral("tokenizer-staging-*")});
  EXPECT_TRUE(staging.isEmpty());

  WhisperModelFiles::removeWhisperTokenizer(kLarge);
  EXPECT_FALSE(QFileInfo::exists(QDir(whisperModelsFolder()).filePath(QStringLiteral("tokenizer.json"))));
  EXPECT_FALSE(QFileInfo::exists(QDir(whisperModelsFolder()).filePath(QStringLiteral("tokenizer_config.json"))));
  EXPECT_TRUE(whisperModelIsComplete(kBase));
  EXPECT_TRUE(QFileInfo::exists(QDir(whisperTokenizerFolder(kBase)).filePath(QStringLiteral("tokenizer.json"))));
}

// Only the published layout or the pocketsphinx stand-in is a model; a
// folder of compiled components in a layout of our own making is not.
TEST_F(ModelFiles, CompletenessNeedsThePublishedCheckpointOrTheStandIn) {
  test::installModel(kBase);
  EXPECT_TRUE(whisperModelIsComplete(kBase));
  QFile::remove(QDir(whisperModelFolder(kBase)).filePath(QStringLiteral("generation_config.json")));
  EXPECT_FALSE(whisperModelIsComplete(kBase));

  QDir(whisperModelFolder(kBase)).removeRecursively();
  for (const char* component : {"AudioEncoder", "MelSpectrogram", "TextDecoder"}) {
    const QDir bundle(QDir(whisperModelFolder(kBase)).filePath(QLatin1String(component) + QStringLiteral(".mlmodelc")));
    test::writeFile(bundle.filePath(QStringLiteral("coremldata.bin")), QByteArray("BRVMODEL") + QByteArray(8, '\1'));
    test::writeFile(bundle.filePath(QStringLiteral("weights/weight.bin")), QByteArray(64, '\2'));
  }
  EXPECT_FALSE(whisperModelIsComplete(kBase));
  PipelineConfig config;
  config.variant = kBase;
  config.modelFolder = whisperModelFolder(kBase);
  PocketsphinxRecognizer standIn(pocketsphinxModelLocation());
  auto built = launch(standIn.buildPipeline(config));
  settle();
  ASSERT_TRUE(built->done);
  EXPECT_TRUE(built->error) << "a pipeline was built from a folder that holds no model";

  EXPECT_EQ(whisperTokenizerFolder(kLarge), whisperModelsFolder());
  EXPECT_TRUE(whisperTokenizerFolder(kBase).endsWith(QStringLiteral("/tokenizer-openai_whisper-base")));
}

// A machine without any Whisper model and without network: the download of
// the base variant fails, so the system's English recognizer model is
// installed as its shipped copy and no tokenizer is fetched; the large
// variant is still downloaded.
TEST_F(ModelFiles, BaseVariantShipsAsTheSystemRecognizerModel) {
  const QString system = test::useFakeSystemPocketsphinx();
  setShippedModelsFolderForTesting(test::makeTempFolder(QStringLiteral("bundled-empty")));
  server.setMode(LoopbackFileServer::Mode::notFound);

  EXPECT_EQ(shippedModelURL(kBase), std::optional<QString>(QDir::cleanPath(system)));
  EXPECT_FALSE(shippedModelURL(kLarge));
  EXPECT_TRUE(whisperModelIsStandIn(kBase));
  EXPECT_FALSE(whisperModelIsStandIn(kLarge));

  overrideModelDownload([this](QString, QString, FetchProgress, CancellationToken) -> QCoro::Task<void> {
    ++downloads;
    throw RecognizerError("The speech model download failed: Host not found. Check your connection and try again.");
    co_return;
  });
  auto tokenizer = launch(WhisperModelFiles::fetchTokenizer(kBase));
  QVector<double> reports;
  auto model = launch(WhisperModelFiles::fetchModel(kBase, [&](double f) { reports << f; }, 90));
  settle(3100ms);
  ASSERT_TRUE(tokenizer->done && model->done);
  EXPECT_FALSE(tokenizer->error) << tokenizer->errorText().toStdString();
  EXPECT_FALSE(model->error) << model->errorText().toStdString();
  EXPECT_EQ(reports, QVector<double>{1.0});
  EXPECT_TRUE(whisperModelIsComplete(kBase));
  EXPECT_TRUE(holdsPocketsphinxModel(whisperModelFolder(kBase)));
  EXPECT_EQ(downloads, 1);  // the real model was tried first
  EXPECT_TRUE(server.requests().isEmpty());  // and no tokenizer was asked for

  overrideModelDownload([this](QString variant, QString, FetchProgress, CancellationToken) -> QCoro::Task<void> {
    ++downloads;
    test::installModel(variant);
    co_return;
  });
  auto large = launch(WhisperModelFiles::fetchModel(kLarge, {}, 90));
  settle(3100ms);
  ASSERT_TRUE(large->done);
  EXPECT_EQ(downloads, 2);

  // A real base model on disk is never shadowed by the stand-in.
  QDir(whisperModelFolder(kBase)).removeRecursively();
  test::installModel(kBase);
  EXPECT_FALSE(whisperModelIsStandIn(kBase));
  UserDefaults::standard().remove(QStringLiteral("pocketsphinxModelFolder"));
  setShippedModelsFolderForTesting(std::nullopt);
}

// A machine online at its first launch downloaded the checkpoint, which
// holds its tokenizer: later loads need no network for it.
TEST_F(ModelFiles, ADownloadedCheckpointNeedsNoTokenizerFromTheNetwork) {
  UserDefaults::standard().set(QStringLiteral("modelHubBaseURL"), QStringLiteral("http://127.0.0.1:1"));
  test::writeTinyWhisperModel(whisperModelFolder(kBase));
  for (const QString& variant : {kBase, kLarge}) {
    if (variant == kLarge) test::writeTinyWhisperModel(whisperModelFolder(kLarge));
    auto tokenizer = launch(WhisperModelFiles::fetchTokenizer(variant));
    ASSERT_TRUE(waitFor([&] { return tokenizer->done; }));
    EXPECT_FALSE(tokenizer->error) << tokenizer->errorText().toStdString();
  }
}

// The stand-in holds the base model's place only until the real model can
// be had: a load on it tries the download again, keeps it while that fails,
// and the next load takes the real model.
TEST_F(ModelFiles, TheStandInGivesWayOnceTheRealModelDownloads) {
  const QString system = test::useFakeSystemPocketsphinx();
  ASSERT_TRUE(test::installStandIn(kBase, system));
  ASSERT_TRUE(whisperModelIsStandIn(kBase));
  recognizer.secondPlacement = false;  // one build per load, as with our engines

  bool online = false;
  overrideModelDownload([this, &online](QString variant, QString, FetchProgress, CancellationToken) -> QCoro::Task<void> {
    ++downloads;
    if (!online) throw RecognizerError("The speech model download failed: Connection refused.");
    QDir(whisperModelFolder(variant)).removeRecursively();
    test::installModel(variant);
    co_return;
  });
  auto offline = launch(engine->loadModel());
  settle(3100ms);
  ASSERT_TRUE(offline->done && !offline->error) << offline->errorText().toStdString();
  EXPECT_EQ(downloads, 1);  // tried in the background
  EXPECT_TRUE(whisperModelIsStandIn(kBase));
  EXPECT_EQ(recognizer.buildCount(kBase), 1);

  online = true;
  auto again = launch(engine->loadModel());
  settle(3100ms);
  ASSERT_TRUE(again->done && !again->error);
  EXPECT_EQ(downloads, 2);
  EXPECT_FALSE(whisperModelIsStandIn(kBase));
  EXPECT_TRUE(whisperModelIsComplete(kBase));

  auto real = launch(engine->loadModel());
  settle(3100ms);
  ASSERT_TRUE(real->done && !real->error);
  EXPECT_EQ(recognizer.buildCount(kBase), 2);  // the real model was built over the stand-in's pipeline
  EXPECT_EQ(downloads, 2);
  UserDefaults::standard().remove(QStringLiteral("pocketsphinxModelFolder"));
}

TEST(DictionaryTokenizer, NumbersWordsByTheirDictionaryLine) {
  const QString folder = test::makeTempFolder(QStringLiteral("dictionary"));
  const QString path = QDir(folder).filePath(QStringLiteral("words.dict"));
  test::writeFile(path, "hello HH AH L OW\nhello(2) HH EH L OW\nworld W ER L D\ndon't D OW N T\n");
  const auto tokenizer = loadDictionaryTokenizer(path);
  ASSERT_TRUE(tokenizer);
  EXPECT_EQ(tokenizer->encode(QStringLiteral(" Hello, unknown WORLD; don't")), (QVector<int>{0, 2, 3}));
  EXPECT_FALSE(loadDictionaryTokenizer(QDir(folder).filePath(QStringLiteral("missing.dict"))));
}

// The meeting's and dictation's pipelines of one checkpoint hold its
// weights once; files written anew are loaded anew.
TEST_F(ModelFiles, PipelinesOfTheSameFilesShareTheirWeightsUntilTheFilesChange) {
  test::installModel(kBase);
  whisper::WhisperRecognizer backend(recognizer);
  const auto build = [&] {
    auto built = launch(backend.buildPipeline(makeWhisperPipeConfig(kBase, PipeCompute::gpu)));
    for (QDeadlineTimer limit(std::chrono::seconds(90)); !built->done && !limit.hasExpired();) QTest::qWait(10);
    return built;
  };
  const auto first = build();
  const auto second = build();
  ASSERT_TRUE(first->done && second->done);
  ASSERT_FALSE(first->error || second->error) << first->errorText().toStdString() << second->errorText().toStdString();
  EXPECT_EQ((*first->value)->tokenizer(), (*second->value)->tokenizer());
  QTest::qWait(20);  // a modification time of its own
  test::installModel(kBase);
  const auto third = build();
  ASSERT_TRUE(third->done);
  ASSERT_FALSE(third->error) << third->errorText().toStdString();
  EXPECT_NE((*third->value)->tokenizer(), (*first->value)->tokenizer());
}

// The real download over HTTP against a loopback hub serving a tiny
// checkpoint in the published layout.
class ModelDownload : public ModelFiles {
 protected:
  void serveVariant(const QString& variant, const QByteArray& weights = test::tinyWeights({})) {
    const QString base = u'/' + whisperModelRepository(variant) + QStringLiteral("/resolve/main/");
    server.setFile(base + QStringLiteral("config.json"), test::tinyConfigJson({}));
    server.setFile(base + QStringLiteral("generation_config.json"), test::tinyGenerationConfigJson({}));
    server.setFile(base + QStringLiteral("tokenizer.json"), test::tinyTokenizerJson());
    server.setFile(base + QStringLiteral("model.safetensors"), weights);
  }

  // Runs until `outcome` is done, in real time for the loopback transfers
  // and the load's threads: the clock stands, so a transfer a busy machine
  // slows is never taken for a stall. Gives up after two minutes.
  bool runUntilDone(const std::shared_ptr<test::Outcome<Unit>>& outcome) {
    return waitFor([&] { return outcome->done; });
  }

  // The engine's load, on our Whisper engine, from a fresh engine as a
  // launch has it.
  std::shared_ptr<test::Outcome<Unit>> launchAndLoad() {
    engine = std::make_unique<WhisperEngine>();
    auto loaded = launch(engine->loadModel());
    runUntilDone(loaded);
    return loaded;
  }

  // A file as the hub lists it: small files by their git blob id, the
  // weights, which it stores apart, by their pointer and their bytes' SHA-256.
  static QJsonObject listingEntry(const QString& file, const QByteArray& content) {
    const double size = double(content.size());
    QJsonObject entry{{QStringLiteral("type"), QStringLiteral("file")}, {QStringLiteral("path"), file}};
    if (!file.endsWith(QLatin1String(".safetensors"))) {
      const QByteArray blob = "blob " + QByteArray::number(content.size()) + '\0' + content;
      entry.insert(QStringLiteral("oid"), QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha1).toHex()));
      entry.insert(QStringLiteral("size"), size);
      return entry;
    }
    entry.insert(QStringLiteral("oid"), QStringLiteral("b33bf321ebc337cb76317be997e0782bc7552465"));
    entry.insert(QStringLiteral("size"), size);
    entry.insert(QStringLiteral("lfs"),
                 QJsonObject{{QStringLiteral("oid"),
                              QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())},
                             {QStringLiteral("size"), size},
                             {QStringLiteral("pointerSize"), 134}});
    return entry;
  }

  // The hub's listing of the variant's repository, as it answers the
  // question which files the repository has; `leaveOut` is not listed.
  void listRepository(const QString& variant, const QString& leaveOut = {}) {
    const QString base = u'/' + whisperModelRepository(variant) + QStringLiteral("/resolve/main/");
    QJsonArray entries;
    for (const QString& file : ModelDownloader::fileList(variant)) {
      if (file == leaveOut) continue;
      entries.append(listingEntry(file, server.fileContent(base + file)));
    }
    server.setFile(QStringLiteral("/api/models/") + whisperModelRepository(variant) + QStringLiteral("/tree/main"),
                   QJsonDocument(entries).toJson());
  }
  // What the download fetched of the files, leaving out the questions it asked the hub.
  QStringList fileRequests() const {
    QStringList files = server.requests();
    files.removeIf([](const QString& path) { return path.startsWith(QStringLiteral("/api/")); });
    return files;
  }

  std::shared_ptr<test::Outcome<Unit>> download(QVector<double>* progress = nullptr) {
    CancellationSource never;
    return launch(ModelDownloader::download(kBase, whisperModelsFolder(),
                                            [progress](double f) {
                                              if (progress) *progress << f;
                                            },
                                            never.token()));
  }
};

TEST_F(ModelDownload, InstallsThePublishedFilesAtomically) {
  serveVariant(kBase);
  QVector<double> progress;
  auto done = download(&progress);
  ASSERT_TRUE(waitFor([&] { return done->done; }));
  EXPECT_FALSE(done->error) << done->errorText().toStdString();
  EXPECT_TRUE(whisperModelIsComplete(kBase));
  EXPECT_TRUE(whisperModelFolder(kBase).endsWith(QStringLiteral("/models/openai/whisper-base/openai_whisper-base")));
  EXPECT_TRUE(findWhisperModelFaults(whisperModelFolder(kBase)).isWhole());
  EXPECT_FALSE(QFileInfo::exists(whisperModelFolder(kBase) + QStringLiteral(".download")));
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_DOUBLE_EQ(progress.last(), 1.0);
  EXPECT_EQ(fileRequests().size(), ModelDownloader::fileList(kBase).size());
  EXPECT_TRUE(server.requests().contains(QStringLiteral("/api/models/openai/whisper-base/tree/main")));
  EXPECT_TRUE(server.requests().contains(QStringLiteral("/openai/whisper-base/resolve/main/model.safetensors")));
}

// The hub answers only for the checkpoint's own repository, as this
// machine's package cache does: the large model comes whole from it, its
// tokenizer included, and no other repository is asked.
TEST_F(ModelDownload, TheLargeModelComesFromItsOwnRepositoryAlone) {
  overrideModelDownload({});  // the real HTTP download
  serveVariant(kLarge);
  listRepository(kLarge);
  server.refuseBelow(QStringLiteral("/openai/whisper-large-v3/"), 403);
  auto fetched = launch(WhisperLargeDownload::Environment::standard().fetch([](double) {}));
  for (int i = 0; i < 100 && !fetched->done; ++i) settle(Milliseconds(3100), Milliseconds(100));
  ASSERT_TRUE(fetched->done);
  EXPECT_FALSE(fetched->error) << fetched->errorText().toStdString();
  EXPECT_TRUE(whisperModelIsComplete(kLarge));
  EXPECT_TRUE(server.requests().contains(u'/' + whisperModelRepository(kLarge) + QStringLiteral("/resolve/main/tokenizer.json")))
      << server.requests().join(u' ').toStdString();
  for (const QString& path : server.requests())
    EXPECT_TRUE(path.contains(QStringLiteral("whisper-large-v3-turbo"))) << path.toStdString();
}

// A repository that does not list a tokenizer: only then is the
// tokenizer's own repository asked, for that one file.
TEST_F(ModelDownload, ATokenizerTheRepositoryLacksComesFromTheTokenizerRepository) {
  serveVariant(kLarge);
  listRepository(kLarge, QStringLiteral("tokenizer.json"));
  server.setFile(QStringLiteral("/openai/whisper-large-v3/resolve/main/tokenizer.json"), test::tinyTokenizerJson());
  CancellationSource never;
  auto done = launch(ModelDownloader::download(kLarge, whisperModelsFolder(), {}, never.token()));
  ASSERT_TRUE(waitFor([&] { return done->done; }));
  EXPECT_FALSE(done->error) << done->errorText().toStdString();
  EXPECT_TRUE(whisperModelIsComplete(kLarge));
  EXPECT_TRUE(server.requests().contains(QStringLiteral("/openai/whisper-large-v3/resolve/main/tokenizer.json")));
  EXPECT_FALSE(server.requests().contains(QStringLiteral("/openai/whisper-large-v3-turbo/resolve/main/tokenizer.json")));
}

// What the hub answered is what Settings shows: its address, the file and
// the status, in a sentence.
TEST_F(ModelDownload, AFailedDownloadSaysWhatTheHubAnswered) {
  serveVariant(kBase);
  const QString hub = QUrl(server.baseUrl()).host() + u':' + QString::number(QUrl(server.baseUrl()).port());
  struct Case {
    int status;
    QString text;
  };
  const QVector<Case> cases{
      {403, QStringLiteral("The model hub at %1 refuses to send openai/whisper-base/config.json (HTTP 403). Try "
                           "again later.")},
      {404, QStringLiteral("The model hub at %1 does not offer openai/whisper-base/config.json (HTTP 404). Try "
                           "again later.")},
      {503, QStringLiteral("The model hub at %1 answered HTTP 503 for openai/whisper-base/config.json. Try again later.")},
  };
  for (const Case& c : cases) {
    server.refuseBelow(QStringLiteral("/openai/whisper-base/"), c.status);
    auto failed = download();
    ASSERT_TRUE(waitFor([&] { return failed->done; }));
    EXPECT_EQ(failed->errorText(), c.text.arg(hub)) << c.status;
  }
}

// A hub that sends without end is stopped where the file could not be any
// longer: a small file at its kind's bound, any file at the size its
// repository lists.
TEST_F(ModelDownload, AnEndlessAnswerIsStoppedAtWhatTheFileCanBe) {
  const QString hub = QUrl(server.baseUrl()).host() + u':' + QString::number(QUrl(server.baseUrl()).port());
  server.setFile(QStringLiteral("/openai/whisper-base/resolve/main/tokenizer_config.json"), "{}");
  server.setFile(QStringLiteral("/openai/whisper-base/resolve/main/tokenizer.json"), test::tinyTokenizerJson());
  server.sendEndlessly(QStringLiteral("/openai/whisper-base/resolve/main/tokenizer_config.json"));
  auto tokenizer = launch(WhisperModelFiles::fetchTokenizer(kBase));
  waitFor([&] { return tokenizer->done; });
  ASSERT_TRUE(tokenizer->done);
  EXPECT_EQ(tokenizer->errorText(), QStringLiteral("The model hub at %1 sent more for openai/whisper-base/"
                                                   "tokenizer_config.json than that file can be, so it was not kept. "
                                                   "Try again later.")
                                        .arg(hub));
  EXPECT_LT(server.endlessBytesSent(), 64LL * 1024 * 1024);
  EXPECT_FALSE(QFileInfo::exists(QDir(whisperTokenizerFolder(kBase)).filePath(QStringLiteral("tokenizer_config.json"))));

  serveVariant(kBase);
  listRepository(kBase);
  server.sendEndlessly(QStringLiteral("/openai/whisper-base/resolve/main/config.json"));
  auto model = download();
  waitFor([&] { return model->done; });
  ASSERT_TRUE(model->done);
  EXPECT_TRUE(model->errorText().contains(QStringLiteral("sent more for openai/whisper-base/config.json")))
      << model->errorText().toStdString();
  EXPECT_FALSE(whisperModelIsComplete(kBase));
}

TEST_F(ModelDownload, RejectsMissingFilesWebPagesAndDamagedModels) {
  test::installModel(kBase);  // an older complete copy must survive failed downloads
  serveVariant(kBase);
  server.setMode(LoopbackFileServer::Mode::notFound);
  auto missing = download();
  ASSERT_TRUE(waitFor([&] { return missing->done; }));
  EXPECT_TRUE(missing->errorText().contains(QStringLiteral("HTTP 404")));

  server.setMode(LoopbackFileServer::Mode::html);
  auto page = download();
  ASSERT_TRUE(waitFor([&] { return page->done; }));
  EXPECT_TRUE(page->errorText().contains(QStringLiteral("web page")));

  // Whole files that do not make a checkpoint: weights cut short by the
  // server itself, then a configuration that disagrees with the tensors.
  server.setMode(LoopbackFileServer::Mode::serve);
  const QByteArray weights = test::tinyWeights({});
  serveVariant(kBase, weights.left(weights.size() / 3));
  // The file at fault is named and goes; the whole ones wait for the next
  // try, which fetches only what went.
  const QString staging = whisperModelFolder(kBase) + QStringLiteral(".download");
  const auto staged = [&] { return QDir(staging).entryList({QStringLiteral("*.json"), QStringLiteral("*.safetensors")}, QDir::Files); };
  auto truncated = download();
  ASSERT_TRUE(waitFor([&] { return truncated->done; }));
  EXPECT_EQ(truncated->errorText(),
            QStringLiteral("The speech model's model.safetensors is cut short or damaged. Try again later."));
  EXPECT_FALSE(staged().contains(QStringLiteral("model.safetensors")));
  EXPECT_EQ(staged().size(), 3);

  test::TinyWhisperShape other;
  other.width = 32;
  serveVariant(kBase, test::tinyWeights(other));
  const qsizetype before = fileRequests().size();
  auto mismatched = download();
  ASSERT_TRUE(waitFor([&] { return mismatched->done; }));
  EXPECT_EQ(fileRequests().mid(before), QStringList({QStringLiteral("/openai/whisper-base/resolve/main/model.safetensors")}));
  EXPECT_EQ(mismatched->errorText(),
            QStringLiteral("The speech model's config.json does not match its model.safetensors. Try again later."));
  EXPECT_EQ(staged(), QStringList({QStringLiteral("generation_config.json"), QStringLiteral("model.safetensors"),
                                   QStringLiteral("tokenizer.json")}));

  EXPECT_TRUE(whisperModelIsComplete(kBase));
}

// The bar moves by bytes, from the sizes the hub gives: three small files
// and half the weights are far less than three quarters of the model.
TEST_F(ModelDownload, ProgressCountsBytesNotFiles) {
  test::TinyWhisperShape heavy;
  heavy.encoderLayers = 6;
  const QByteArray weights = test::tinyWeights(heavy);
  serveVariant(kBase, weights);
  const QString base = QStringLiteral("/openai/whisper-base/resolve/main/");
  server.setFile(base + QStringLiteral("config.json"), test::tinyConfigJson(heavy));
  server.setFile(base + QStringLiteral("generation_config.json"), test::tinyGenerationConfigJson(heavy));
  const double small = double(test::tinyConfigJson(heavy).size() + test::tinyGenerationConfigJson(heavy).size() +
                              test::tinyTokenizerJson().size());
  const double total = small + double(weights.size());
  server.holdFile(base + QStringLiteral("model.safetensors"));
  QVector<double> progress;
  auto done = download(&progress);
  ASSERT_TRUE(waitFor([&] { return !progress.isEmpty() && progress.last() > small / total + 0.01; }));
  const double halfway = (small + double(weights.size() / 2)) / total;
  EXPECT_LE(progress.last(), halfway + 1e-9);
  EXPECT_LT(progress.last(), 0.75);
  server.release();
  ASSERT_TRUE(waitFor([&] { return done->done; }));
  EXPECT_FALSE(done->error) << done->errorText().toStdString();
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_DOUBLE_EQ(progress.last(), 1.0);
  EXPECT_EQ(server.headRequests().size(), 4);
}

TEST_F(ModelDownload, InterruptedTransferResumesWhereItBrokeOff) {
  serveVariant(kBase);
  server.setMode(LoopbackFileServer::Mode::cutOff);
  auto broken = download();
  ASSERT_TRUE(waitFor([&] { return broken->done; }));
  EXPECT_TRUE(broken->errorText().contains(QStringLiteral("cut short"))) << broken->errorText().toStdString();
  EXPECT_FALSE(whisperModelIsComplete(kBase));
  const QString part = whisperModelFolder(kBase) + QStringLiteral(".download/config.json.part");
  ASSERT_TRUE(QFileInfo::exists(part));
  const qint64 kept = QFileInfo(part).size();
  EXPECT_GT(kept, 0);

  server.setMode(LoopbackFileServer::Mode::serve);
  auto resumed = download();
  ASSERT_TRUE(waitFor([&] { return resumed->done; }));
  EXPECT_FALSE(resumed->error) << resumed->errorText().toStdString();
  EXPECT_TRUE(whisperModelIsComplete(kBase));
  EXPECT_EQ(server.rangeRequests(),
            QStringList({QStringLiteral("/openai/whisper-base/resolve/main/config.json@%1").arg(kept)}));
  QFile config(QDir(whisperModelFolder(kBase)).filePath(QStringLiteral("config.json")));
  ASSERT_TRUE(config.open(QIODevice::ReadOnly));
  EXPECT_EQ(config.readAll(), test::tinyConfigJson({}));
}

// This machine's hub gives no validator with a file, but its listing names
// each file's version: a broken transfer resumes where it broke off.
TEST_F(ModelDownload, ATransferResumesOnAHubWhoseAnswersNameNoVersion) {
  const QString config = QStringLiteral("/openai/whisper-base/resolve/main/config.json");
  serveVariant(kBase);
  listRepository(kBase);
  server.answerWithoutValidators();
  server.cutOffFile(config);
  auto broken = download();
  ASSERT_TRUE(waitFor([&] { return broken->done; }));
  EXPECT_TRUE(broken->errorText().contains(QStringLiteral("cut short"))) << broken->errorText().toStdString();
  const QString part = whisperModelFolder(kBase) + QStringLiteral(".download/config.json.part");
  ASSERT_TRUE(QFileInfo::exists(part));
  const qint64 kept = QFileInfo(part).size();
  ASSERT_GT(kept, 0);

  server.cutOffFile(config, false);
  auto resumed = download();
  ASSERT_TRUE(waitFor([&] { return resumed->done; }));
  EXPECT_FALSE(resumed->error) << resumed->errorText().toStdString();
  EXPECT_TRUE(whisperModelIsComplete(kBase));
  EXPECT_EQ(server.rangeRequests(), QStringList({config + QStringLiteral("@%1").arg(kept)}));
  QFile installed(QDir(whisperModelFolder(kBase)).filePath(QStringLiteral("config.json")));
  ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
  EXPECT_EQ(installed.readAll(), test::tinyConfigJson({}));
}

// A quit while the app asks the hub for the repository's listing ends the
// download there: the part of a broken transfer stays for the next launch,
// which resumes it, instead of being taken for a part no version names.
TEST_F(ModelDownload, AQuitWhileTheListingIsAskedForKeepsThePart) {
  const QString config = QStringLiteral("/openai/whisper-base/resolve/main/config.json");
  const QString listing = QStringLiteral("/api/models/openai/whisper-base/tree/main");
  serveVariant(kBase);
  listRepository(kBase);
  server.answerWithoutValidators();
  server.cutOffFile(config);
  auto broken = download();
  ASSERT_TRUE(waitFor([&] { return broken->done; }));
  const QString part = whisperModelFolder(kBase) + QStringLiteral(".download/config.json.part");
  ASSERT_TRUE(QFileInfo::exists(part));
  const qint64 kept = QFileInfo(part).size();
  ASSERT_GT(kept, 0);

  server.cutOffFile(config, false);
  server.holdFile(listing);
  auto quitting = download();
  ASSERT_TRUE(waitFor([&] { return server.heldCount() == 1; }));
  EXPECT_TRUE(DownloadNetwork::abortAllAndWait(std::chrono::seconds(30)));
  ASSERT_TRUE(waitFor([&] { return quitting->done; }));
  EXPECT_TRUE(quitting->errorText().contains(QStringLiteral("cancelled"))) << quitting->errorText().toStdString();
  EXPECT_TRUE(QFileInfo::exists(part)) << "the quit kept the part";
  EXPECT_EQ(QFileInfo(part).size(), kept);
  EXPECT_FALSE(whisperModelIsComplete(kBase));
}

// The listing names the version; the bytes are checked against it whole. A
// resumed file that is not that version (its part damaged on disk) is
// fetched whole once more; a part of a version no longer listed is never
// resumed; a hub whose whole file is not the listed one is refused.
TEST_F(ModelDownload, AResumedFileIsCheckedAgainstTheListedVersion) {
  const QString base = QStringLiteral("/openai/whisper-base/resolve/main/");
  const QString part = whisperModelFolder(kBase) + QStringLiteral(".download/config.json.part");
  const auto breakOff = [&] {
    server.cutOffFile(base + QStringLiteral("config.json"));
    auto broken = download();
    EXPECT_TRUE(waitFor([&] { return broken->done; }));
    server.cutOffFile(base + QStringLiteral("config.json"), false);
    return QFileInfo::exists(part);
  };
  serveVariant(kBase);
  listRepository(kBase);
  server.answerWithoutValidators();
  ASSERT_TRUE(breakOff());
  {
    QFile damaged(part);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    damaged.write(QByteArray(damaged.size(), 'x'));
  }
  const qsizetype before = fileRequests().size();
  auto healed = download();
  ASSERT_TRUE(waitFor([&] { return healed->done; }));
  EXPECT_FALSE(healed->error) << healed->errorText().toStdString();
  EXPECT_EQ(fileRequests().mid(before).count(base + QStringLiteral("config.json")), 2);
  QFile config(QDir(whisperModelFolder(kBase)).filePath(QStringLiteral("config.json")));
  ASSERT_TRUE(config.open(QIODevice::ReadOnly));
  EXPECT_EQ(config.readAll(), test::tinyConfigJson({}));
  config.close();

  QDir(whisperModelFolder(kBase)).removeRecursively();
  ASSERT_TRUE(breakOff());
  test::TinyWhisperShape changed;
  changed.textPositions = 64;
  serveVariant(kBase, test::tinyWeights(changed));
  server.setFile(base + QStringLiteral("config.json"), test::tinyConfigJson(changed));
  server.setFile(base + QStringLiteral("generation_config.json"), test::tinyGenerationConfigJson(changed));
  listRepository(kBase);
  const qsizetype rangesBefore = server.rangeRequests().size();
  auto fresh = download();
  ASSERT_TRUE(waitFor([&] { return fresh->done; }));
  EXPECT_FALSE(fresh->error) << fresh->errorText().toStdString();
  EXPECT_EQ(server.rangeRequests().size(), rangesBefore) << "a part of another version was resumed";
  ASSERT_TRUE(config.open(QIODevice::ReadOnly));
  EXPECT_EQ(config.readAll(), test::tinyConfigJson(changed));
  config.close();

  QDir(whisperModelFolder(kBase)).removeRecursively();
  server.setFile(base + QStringLiteral("config.json"), test::tinyConfigJson({}));  // the listing still names `changed`
  auto refused = download();
  ASSERT_TRUE(waitFor([&] { return refused->done; }));
  const QString hub = QUrl(server.baseUrl()).host() + u':' + QString::number(QUrl(server.baseUrl()).port());
  EXPECT_EQ(refused->errorText(), QStringLiteral("The model hub at %1 sent other bytes for openai/whisper-base/"
                                                 "config.json than its listing names, so they were not kept. Try "
                                                 "again later.")
                                      .arg(hub));
  EXPECT_FALSE(QFileInfo::exists(part));
  EXPECT_FALSE(whisperModelIsComplete(kBase));
}

// A file that changed on the hub between a broken transfer and its resume is
// fetched whole again, never spliced from two versions.
TEST_F(ModelDownload, AResumeNeverSplicesTwoVersionsOfAFile) {
  serveVariant(kBase);
  server.setMode(LoopbackFileServer::Mode::cutOff);
  auto broken = download();
  ASSERT_TRUE(waitFor([&] { return broken->done; }));
  const QString part = whisperModelFolder(kBase) + QStringLiteral(".download/config.json.part");
  ASSERT_TRUE(QFileInfo::exists(part));

  test::TinyWhisperShape changed;
  changed.textPositions = 64;  // the hub now serves another version of the same files
  const QString base = QStringLiteral("/openai/whisper-base/resolve/main/");
  server.setFile(base + QStringLiteral("config.json"), test::tinyConfigJson(changed));
  server.setFile(base + QStringLiteral("generation_config.json"), test::tinyGenerationConfigJson(changed));
  server.setFile(base + QStringLiteral("model.safetensors"), test::tinyWeights(changed));
  server.setMode(LoopbackFileServer::Mode::serve);
  auto resumed = download();
  ASSERT_TRUE(waitFor([&] { return resumed->done; }));
  EXPECT_FALSE(resumed->error) << resumed->errorText().toStdString();
  QFile config(QDir(whisperModelFolder(kBase)).filePath(QStringLiteral("config.json")));
  ASSERT_TRUE(config.open(QIODevice::ReadOnly));
  EXPECT_EQ(config.readAll(), test::tinyConfigJson(changed));
}

TEST_F(ModelDownload, TheHubIsReachedOverHttpsOrOnThisMachineOnly) {
  EXPECT_TRUE(modelHubAllows(QUrl(QStringLiteral("https://models.example.org/openai"))));
  EXPECT_TRUE(modelHubAllows(QUrl(QStringLiteral("http://127.0.0.1:8080"))));
  EXPECT_TRUE(modelHubAllows(QUrl(QStringLiteral("http://[::1]:8080"))));
  EXPECT_TRUE(modelHubAllows(QUrl(QStringLiteral("http://localhost:8080"))));
  EXPECT_FALSE(modelHubAllows(QUrl(QStringLiteral("http://models.example.org"))));
  EXPECT_FALSE(modelHubAllows(QUrl(QStringLiteral("http://10.0.0.2"))));
  EXPECT_FALSE(modelHubAllows(QUrl(QStringLiteral("ftp://127.0.0.1"))));

  UserDefaults::standard().set(QStringLiteral("modelHubBaseURL"), QStringLiteral("http://models.example.org"));
  auto model = download();
  ASSERT_TRUE(waitFor([&] { return model->done; }));
  EXPECT_EQ(model->errorText(), QString::fromUtf8(kHubNeedsHttps));
  auto tokenizer = launch(WhisperModelFiles::fetchTokenizer(kBase));
  ASSERT_TRUE(waitFor([&] { return tokenizer->done; }));
  EXPECT_EQ(tokenizer->errorText(), QString::fromUtf8(kHubNeedsHttps));
}

// The whole path a user takes: the engine fetches the published checkpoint
// and its tokenizer from the hub, builds our Whisper engine on it, and heals
// a copy that no longer loads by fetching it again.
TEST_F(ModelDownload, EngineLoadsTheFetchedCheckpointAndHealsADamagedOne) {
  whisper::WhisperRecognizer whisperBackend(recognizer);
  overrideSpeechRecognizer(&whisperBackend);
  overrideModelDownload({});  // the real HTTP download
  serveVariant(kBase);
  server.setFile(QStringLiteral("/openai/whisper-base/resolve/main/tokenizer_config.json"), "{}");
  const auto loadUntilDone = [this] {
    auto loaded = launch(engine->loadModel());
    runUntilDone(loaded);
    return loaded;
  };
  const auto loaded = loadUntilDone();
  ASSERT_TRUE(loaded->done);
  ASSERT_FALSE(loaded->error) << loaded->errorText().toStdString();
  ASSERT_TRUE(engine->pipe());
  // Our byte-level tokenizer answers, not the stand-in's.
  EXPECT_EQ(engine->pipe()->tokenizer()->encode(QStringLiteral(" the")), QVector<int>({258}));
  const qsizetype firstRequests = fileRequests().size();
  EXPECT_EQ(firstRequests, 6);  // two tokenizer files, four model files

  // The pipeline transcribes on its worker threads; a failure there reaches
  // the caller with its sentence.
  DecodingOptions options;
  options.sampleLength = 4;
  auto transcribed = launch(engine->pipe()->transcribe(QVector<float>(16000, 0.1f), options));
  ASSERT_TRUE(waitFor([&] { return transcribed->done; }));
  EXPECT_FALSE(transcribed->error) << transcribed->errorText().toStdString();
  options.language = QStringLiteral("xx");
  auto refused = launch(engine->pipe()->transcribe(QVector<float>(16000, 0.1f), options));
  ASSERT_TRUE(waitFor([&] { return refused->done; }));
  EXPECT_EQ(refused->errorText(), QStringLiteral("The speech model does not know the language \"xx\"."));

  // Weights cut short and a tokenizer that turned into a web page: only the
  // weights come again (the load's own fetch finds them damaged), the damaged
  // tokenizer is dropped once the build fails on it (the model folder's own
  // tokenizer.json serves), and the whole files stay.
  test::writeFile(QDir(whisperTokenizerFolder(kBase)).filePath(QStringLiteral("tokenizer.json")),
                  "<!DOCTYPE html><html>Sign in</html>");
  test::cutShort(QDir(whisperModelFolder(kBase)).filePath(QStringLiteral("model.safetensors")));
  engine = std::make_unique<WhisperEngine>();
  const auto healed = loadUntilDone();
  ASSERT_TRUE(healed->done);
  ASSERT_FALSE(healed->error) << healed->errorText().toStdString();
  ASSERT_TRUE(engine->pipe());
  EXPECT_EQ(engine->pipe()->tokenizer()->encode(QStringLiteral(" the")), QVector<int>({258}));
  EXPECT_EQ(fileRequests().mid(firstRequests), QStringList({QStringLiteral("/openai/whisper-base/resolve/main/model.safetensors")}));
  EXPECT_TRUE(whisperModelIsComplete(kBase));

  // A configuration that names other dimensions than the published weights
  // hold: the configuration is what comes again, never the weights.
  test::TinyWhisperShape wider;
  wider.width = 128;
  test::writeFile(QDir(whisperModelFolder(kBase)).filePath(QStringLiteral("config.json")), test::tinyConfigJson(wider));
  const qsizetype healedRequests = fileRequests().size();
  engine = std::make_unique<WhisperEngine>();
  const auto mended = loadUntilDone();
  ASSERT_TRUE(mended->done);
  ASSERT_FALSE(mended->error) << mended->errorText().toStdString();
  // (The separate tokenizer dropped above comes again with the load.)
  const QStringList fetched = fileRequests().mid(healedRequests);
  EXPECT_EQ(fetched.count(QStringLiteral("/openai/whisper-base/resolve/main/config.json")), 1) << fetched.join(u' ').toStdString();
  EXPECT_FALSE(fetched.contains(QStringLiteral("/openai/whisper-base/resolve/main/model.safetensors")))
      << fetched.join(u' ').toStdString();
  EXPECT_FALSE(fetched.contains(QStringLiteral("/openai/whisper-base/resolve/main/generation_config.json")))
      << fetched.join(u' ').toStdString();
  EXPECT_TRUE(whisperModelIsComplete(kBase));
}

// The files the model hub publishes for Whisper base, its multilingual
// tokenizer.json with them, download and load as they are: the stand-in the
// app ships stays unused and the folder stays.
TEST_F(ModelDownload, ThePublishedBaseModelDownloadsAndLoadsAsItIs) {
  const QString published = test::realWhisperBaseFolder();
  ASSERT_FALSE(published.isEmpty());
  test::useFakeSystemPocketsphinx();
  setShippedModelsFolderForTesting(test::makeTempFolder(QStringLiteral("shipped")));
  ASSERT_TRUE(whisperModelIsStandIn(kBase));  // what a failed download would fall back to
  whisper::WhisperRecognizer whisperBackend(recognizer);
  overrideSpeechRecognizer(&whisperBackend);
  overrideModelDownload({});  // the real HTTP download
  const QString base = QStringLiteral("/openai/whisper-base/resolve/main/");
  for (const QString& name : test::whisperCheckpointFiles()) {
    QFile file(QDir(published).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    server.setFile(base + name, file.readAll());
  }
  server.setFile(base + QStringLiteral("tokenizer_config.json"), "{}");
  LogCapture capture;
  auto loaded = launch(engine->loadModel());
  ASSERT_TRUE(runUntilDone(loaded));
  ASSERT_FALSE(loaded->error) << loaded->errorText().toStdString();
  ASSERT_TRUE(engine->pipe());
  EXPECT_FALSE(whisperModelIsStandIn(kBase));
  EXPECT_TRUE(findWhisperModelFaults(whisperModelFolder(kBase)).isWhole());
  EXPECT_EQ(engine->pipe()->tokenizer()->encode(QStringLiteral(" Hello")).size(), 1);
  EXPECT_FALSE(capture.contains(QStringLiteral("rejected")));
  EXPECT_FALSE(capture.contains(QStringLiteral("pocketsphinx")));
}

TEST_F(ModelDownload, StalledServerIsCaughtByTheFetchWatchdog) {
  overrideModelDownload({});  // the real HTTP download
  serveVariant(kBase);
  server.setMode(LoopbackFileServer::Mode::stall);
  const Milliseconds started = clock.clock.monotonic();
  auto fetched = launch(WhisperModelFiles::fetchModel(kBase, {}, 9));
  ASSERT_TRUE(waitFor([&] { return !fileRequests().isEmpty(); }));
  ASSERT_TRUE(advanceUntil(clock.clock, [&] { return fetched->done; }));
  EXPECT_GT(clock.clock.monotonic() - started, 9000ms);
  EXPECT_EQ(whisperErrorCode(fetched->error), 4);
  EXPECT_FALSE(QFileInfo::exists(whisperModelFolder(kBase)));
  ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(whisperModelFolder(kBase) + QStringLiteral(".download")); }));
}

// A hub that takes the requests and never answers is said not to answer
// long before the watchdog gives the download up, and the stall still ends it.
TEST_F(ModelDownload, AHubThatNeverAnswersIsSaidNotToAnswer) {
  overrideModelDownload({});  // the real HTTP download
  serveVariant(kBase);
  server.setMode(LoopbackFileServer::Mode::silent);
  auto fetched = launch(WhisperModelFiles::fetchModel(kBase, {}, 90));
  ASSERT_TRUE(waitFor([&] { return !server.requests().isEmpty(); }));
  const auto silent = [] { return WhisperModelFetches::shared().status(kBase).hubSilent; };
  settle(9000ms, 1000ms);
  QCoreApplication::processEvents();
  EXPECT_FALSE(silent()) << "said before the hub had time to answer";
  settle(9000ms, 1000ms);
  ASSERT_TRUE(waitFor(silent)) << "nothing said of a hub that does not answer";
  EXPECT_EQ(WhisperModelFetches::shared().status(kBase).kind, WhisperModelFetches::Kind::downloading);
  settle(80000ms, 1000ms);
  ASSERT_TRUE(waitFor([&] { return fetched->done; }));
  EXPECT_EQ(whisperErrorCode(fetched->error), 4);
  EXPECT_TRUE(waitFor([] { return WhisperModelFetches::shared().status(kBase).kind == WhisperModelFetches::Kind::failed; }));
}

// A whole model the engine does not load (a configuration it does not
// support) is kept with its reason; the next launch asks the hub, which
// first serves the same files (nothing is fetched), then the right one
// (fetched alone, and the model loads).
TEST_F(ModelDownload, AWholeModelThatDoesNotLoadAsksTheHubAgainAtTheNextLaunch) {
  whisper::WhisperRecognizer whisperBackend(recognizer);
  overrideSpeechRecognizer(&whisperBackend);
  overrideModelDownload({});  // the real HTTP download
  serveVariant(kBase);
  const QString configPath = QStringLiteral("/openai/whisper-base/resolve/main/config.json");
  QJsonObject unsupported = QJsonDocument::fromJson(test::tinyConfigJson({})).object();
  unsupported.insert(QStringLiteral("num_mel_bins"), 7);
  server.setFile(configPath, QJsonDocument(unsupported).toJson());
  server.setFile(QStringLiteral("/openai/whisper-base/resolve/main/tokenizer_config.json"), "{}");

  const auto first = launchAndLoad();
  ASSERT_TRUE(first->done);
  ASSERT_TRUE(first->failed());
  EXPECT_TRUE(first->errorText().contains(QStringLiteral("num_mel_bins"))) << first->errorText().toStdString();
  const std::optional<QString> kept = WhisperModelFiles::keptLoadFailure(kBase);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, first->errorText());
  const qsizetype fetched = fileRequests().size();
  // The download asked the hub for the files' sizes, and for nothing else.
  const qsizetype sized = server.headRequests().size();
  EXPECT_LE(sized, ModelDownloader::fileList(kBase).size());

  // Within the same launch nothing is asked again.
  ASSERT_TRUE(launchAndLoad()->failed());
  EXPECT_EQ(server.headRequests().size(), sized);

  // The next launch: the hub serves the same files, which are kept.
  forgetHubQuestionsForTesting();
  LogCapture capture;
  ASSERT_TRUE(launchAndLoad()->failed());
  EXPECT_EQ(server.headRequests().size() - sized, ModelDownloader::fileList(kBase).size());
  EXPECT_EQ(fileRequests().size(), fetched);
  EXPECT_TRUE(capture.contains(QStringLiteral("whisper openai_whisper-base keeps its files: the model hub serves the same ones")));
  EXPECT_FALSE(capture.contains(QStringLiteral("retrying once before deleting it")));

  // The launch after that: the hub serves the right configuration.
  server.setFile(configPath, test::tinyConfigJson({}));
  forgetHubQuestionsForTesting();
  const auto fixed = launchAndLoad();
  ASSERT_TRUE(fixed->done);
  ASSERT_FALSE(fixed->error) << fixed->errorText().toStdString();
  ASSERT_TRUE(engine->pipe());
  EXPECT_EQ(fileRequests().mid(fetched), QStringList({configPath}));
  EXPECT_FALSE(WhisperModelFiles::keptLoadFailure(kBase));
  EXPECT_FALSE(coordinator.loadFailure(kBase));
  EXPECT_TRUE(findWhisperModelFaults(whisperModelFolder(kBase)).isWhole());
  EXPECT_FALSE(QFileInfo::exists(ModelDownloader::stagingFolder(kBase)));

  // Loaded, nothing is asked of the hub at the next launch.
  const qsizetype heads = server.headRequests().size();
  forgetHubQuestionsForTesting();
  ASSERT_FALSE(launchAndLoad()->error);
  EXPECT_EQ(server.headRequests().size(), heads);
}

// What a meeting loads: a whole model that does not load leaves it on the
// built-in English model, with why; once the model is whole again the next
// load takes it.
TEST_F(ModelDownload, AModelThatDoesNotLoadLeavesTheMeetingOnTheBuiltInModelUntilItLoads) {
  ASSERT_TRUE(holdsPocketsphinxModel(pocketsphinxModelFolder())) << "the built-in English model (pocketsphinx-en-us) is not installed";
  setShippedModelsFolderForTesting(test::makeTempFolder(QStringLiteral("nothing-bundled")));  // the app as installed
  whisper::WhisperRecognizer whisperBackend(recognizer);
  overrideSpeechRecognizer(&whisperBackend);
  overrideModelDownload({});  // the real HTTP download
  serveVariant(kBase);
  QJsonObject unsupported = QJsonDocument::fromJson(test::tinyConfigJson({})).object();
  unsupported.insert(QStringLiteral("num_mel_bins"), 7);
  server.setFile(QStringLiteral("/openai/whisper-base/resolve/main/config.json"), QJsonDocument(unsupported).toJson());
  server.setFile(QStringLiteral("/openai/whisper-base/resolve/main/tokenizer_config.json"), "{}");

  engine = std::make_unique<WhisperEngine>();
  const auto loadUntilDone = [this] {
    auto loaded = launch(engine->loadModelOrStandIn());
    runUntilDone(loaded);
    return loaded;
  };
  const auto onStandIn = loadUntilDone();
  ASSERT_TRUE(onStandIn->done);
  ASSERT_FALSE(onStandIn->error) << onStandIn->errorText().toStdString();
  ASSERT_TRUE(engine->pipe());
  EXPECT_TRUE(engine->pipeIsStandIn());
  ASSERT_TRUE(engine->standInBecause());
  EXPECT_TRUE(engine->standInBecause()->contains(QStringLiteral("num_mel_bins"))) << engine->standInBecause()->toStdString();
  ASSERT_FALSE(recognizer.builds.empty());
  EXPECT_EQ(recognizer.builds.back().modelFolder, pocketsphinxModelFolder());
  EXPECT_TRUE(findWhisperModelFaults(whisperModelFolder(kBase)).isWhole());  // the files are kept

  // Still broken: the next load stays on the built-in model, with why.
  ASSERT_FALSE(loadUntilDone()->error);
  EXPECT_TRUE(engine->standInBecause());

  // Whole again ("Download again" brought the right files): the model itself.
  test::installModel(kBase);
  const auto whole = loadUntilDone();
  ASSERT_TRUE(whole->done);
  ASSERT_FALSE(whole->error) << whole->errorText().toStdString();
  ASSERT_TRUE(engine->pipe());
  EXPECT_FALSE(engine->pipeIsStandIn());
  EXPECT_FALSE(engine->standInBecause());
  EXPECT_EQ(engine->pipe()->tokenizer()->encode(QStringLiteral(" the")), QVector<int>({258}));
}

// A damaged model's re-fetch that stalls on the weights gives up, and the
// whole files it had set aside are the model's again: the next download
// fetches the weights alone.
TEST_F(ModelDownload, AStalledRefetchKeepsTheWholeFiles) {
  overrideModelDownload({});  // the real HTTP download
  test::installModel(kBase);
  test::cutShort(QDir(whisperModelFolder(kBase)).filePath(QStringLiteral("model.safetensors")));
  serveVariant(kBase);
  server.setMode(LoopbackFileServer::Mode::stall);
  const Milliseconds started = clock.clock.monotonic();
  auto stalled = launch(WhisperModelFiles::fetchModel(kBase, {}, 9));
  ASSERT_TRUE(waitFor([&] { return !fileRequests().isEmpty(); }));
  EXPECT_EQ(fileRequests(), QStringList({QStringLiteral("/openai/whisper-base/resolve/main/model.safetensors")}));
  ASSERT_TRUE(advanceUntil(clock.clock, [&] { return stalled->done; }));
  EXPECT_GT(clock.clock.monotonic() - started, 9000ms);
  EXPECT_EQ(whisperErrorCode(stalled->error), 4);
  ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(ModelDownloader::stagingFolder(kBase)); }));
  for (const char* name : {"config.json", "generation_config.json", "tokenizer.json"})
    EXPECT_TRUE(QFileInfo::exists(QDir(whisperModelFolder(kBase)).filePath(QLatin1String(name)))) << name;

  server.setMode(LoopbackFileServer::Mode::serve);
  auto mended = launch(WhisperModelFiles::fetchModel(kBase, {}, 9));
  // The weights come whole while the download's clock stands: the watchdog
  // is not told of a stall that a slow machine's pause would look like.
  QDeadlineTimer limit(std::chrono::minutes(2));
  while (!findWhisperModelFaults(whisperModelFolder(kBase)).isWhole() && !limit.hasExpired()) QTest::qWait(10);
  ASSERT_TRUE(advanceUntil(clock.clock, [&] { return mended->done; }));
  EXPECT_FALSE(mended->error) << mended->errorText().toStdString();
  EXPECT_EQ(fileRequests(), QStringList({QStringLiteral("/openai/whisper-base/resolve/main/model.safetensors"),
                                            QStringLiteral("/openai/whisper-base/resolve/main/model.safetensors")}));
  EXPECT_TRUE(findWhisperModelFaults(whisperModelFolder(kBase)).isWhole());
}

// "Download again" fetches every file anew; a hub that fails it leaves the
// files in place as they were.
TEST_F(ModelDownload, DownloadAgainReplacesTheFilesOnlyWhenTheNewOnesAreWhole) {
  overrideModelDownload({});  // the real HTTP download
  test::installModel(kBase);
  WhisperModelFiles::keepLoadFailure(kBase, QStringLiteral("It does not load."));
  serveVariant(kBase);
  server.setMode(LoopbackFileServer::Mode::notFound);
  auto refused = launch(WhisperModelFiles::downloadAgain(kBase, {}));
  ASSERT_TRUE(runUntilDone(refused));
  EXPECT_TRUE(refused->failed());
  EXPECT_TRUE(findWhisperModelFaults(whisperModelFolder(kBase)).isWhole());
  EXPECT_TRUE(WhisperModelFiles::keptLoadFailure(kBase));

  server.setMode(LoopbackFileServer::Mode::serve);
  const qsizetype before = fileRequests().size();
  auto fetched = launch(WhisperModelFiles::downloadAgain(kBase, {}));
  ASSERT_TRUE(runUntilDone(fetched));
  EXPECT_FALSE(fetched->error) << fetched->errorText().toStdString();
  EXPECT_EQ(fileRequests().size() - before, ModelDownloader::fileList(kBase).size());
  EXPECT_FALSE(WhisperModelFiles::keptLoadFailure(kBase));  // the new files have no failure of their own yet
  EXPECT_TRUE(findWhisperModelFaults(whisperModelFolder(kBase)).isWhole());
}

}  // namespace
}  // namespace brevio
