#include "EngineFixture.h"
#include "LoopbackFileServer.h"
#include "platform/UserDefaults.h"
#include "speech/whisper/ModelDownloader.h"
#include "speech/whisper/WhisperErrors.h"

#include <QTest>

namespace brevio {
namespace {

using namespace std::chrono_literals;
using test::kBase;
using test::kLarge;
using test::launch;

// Waits for real network traffic on loopback; fails the test after 5 s.
template <typename Predicate>
bool waitFor(Predicate done) {
  for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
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
  EXPECT_EQ(missing->errorText(), QStringLiteral("Could not download the tokenizer."));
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

TEST_F(ModelFiles, CompletenessNeedsEveryComponentWithWeights) {
  test::installModel(kBase);
  EXPECT_TRUE(whisperModelIsComplete(kBase));
  QDir(whisperModelFolder(kBase)).filePath(QStringLiteral("TextDecoder.mlmodelc/weights"));
  QDir(QDir(whisperModelFolder(kBase)).filePath(QStringLiteral("TextDecoder.mlmodelc/weights"))).removeRecursively();
  QDir().mkpath(QDir(whisperModelFolder(kBase)).filePath(QStringLiteral("TextDecoder.mlmodelc/weights")));
  EXPECT_FALSE(whisperModelIsComplete(kBase));
  EXPECT_EQ(whisperTokenizerFolder(kLarge), whisperModelsFolder());
  EXPECT_TRUE(whisperTokenizerFolder(kBase).endsWith(QStringLiteral("/tokenizer-openai_whisper-base")));
}

// A machine without any Whisper model: the system's English recognizer model
// is the base variant's shipped copy, so neither its model nor its tokenizer
// touches the network; the large variant is still downloaded.
TEST_F(ModelFiles, BaseVariantShipsAsTheSystemRecognizerModel) {
  const QString system = test::makeTempFolder(QStringLiteral("pocketsphinx"));
  QDir().mkpath(QDir(system).filePath(QStringLiteral("en-us")));
  test::writeFile(QDir(system).filePath(QStringLiteral("en-us/mdef")), "acoustic");
  test::writeFile(QDir(system).filePath(QStringLiteral("en-us.lm.bin")), "language");
  test::writeFile(QDir(system).filePath(QStringLiteral("cmudict-en-us.dict")), "hello HH AH L OW\n");
  UserDefaults::standard().set(QStringLiteral("pocketsphinxModelFolder"), system);
  setShippedModelsFolderForTesting(test::makeTempFolder(QStringLiteral("bundled-empty")));
  server.setMode(LoopbackFileServer::Mode::notFound);

  EXPECT_EQ(shippedModelURL(kBase), std::optional<QString>(QDir::cleanPath(system)));
  EXPECT_FALSE(shippedModelURL(kLarge));
  EXPECT_TRUE(whisperModelIsStandIn(kBase));
  EXPECT_FALSE(whisperModelIsStandIn(kLarge));

  auto tokenizer = launch(WhisperModelFiles::fetchTokenizer(kBase));
  QVector<double> reports;
  auto model = launch(WhisperModelFiles::fetchModel(kBase, [&](double f) { reports << f; }, 90));
  settle();
  ASSERT_TRUE(tokenizer->done && model->done);
  EXPECT_FALSE(tokenizer->error) << tokenizer->errorText().toStdString();
  EXPECT_FALSE(model->error) << model->errorText().toStdString();
  EXPECT_EQ(reports, QVector<double>{1.0});
  EXPECT_TRUE(whisperModelIsComplete(kBase));
  EXPECT_TRUE(holdsPocketsphinxModel(whisperModelFolder(kBase)));
  EXPECT_EQ(downloads, 0);

  auto large = launch(WhisperModelFiles::fetchModel(kLarge, {}, 90));
  settle(3100ms);
  ASSERT_TRUE(large->done);
  EXPECT_EQ(downloads, 1);

  // A real base model on disk is never shadowed by the stand-in.
  QDir(whisperModelFolder(kBase)).removeRecursively();
  test::installModel(kBase);
  EXPECT_FALSE(whisperModelIsStandIn(kBase));
  UserDefaults::standard().remove(QStringLiteral("pocketsphinxModelFolder"));
  setShippedModelsFolderForTesting(std::nullopt);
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

// The real download over HTTP against the loopback server.
class ModelDownload : public ModelFiles {
 protected:
  void serveVariant(const QString& variant, bool validHeaders = true) {
    for (const QString& file : ModelDownloader::fileList(variant)) {
      const QByteArray content = file.endsWith(QStringLiteral("coremldata.bin"))
                                     ? (validHeaders ? QByteArray(kModelComponentMagic) : QByteArray("GARBAGE!")) +
                                           QByteArray(8, '\1')
                                     : QByteArray(4096, '\3');
      server.setFile(QStringLiteral("/corvellan/brevio-whisper/resolve/main/") + variant + u'/' + file, content);
    }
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

TEST_F(ModelDownload, InstallsTheFileListAtomically) {
  serveVariant(kBase);
  QVector<double> progress;
  auto done = download(&progress);
  ASSERT_TRUE(waitFor([&] { return done->done; }));
  EXPECT_FALSE(done->error) << done->errorText().toStdString();
  EXPECT_TRUE(whisperModelIsComplete(kBase));
  EXPECT_FALSE(QFileInfo::exists(whisperModelFolder(kBase) + QStringLiteral(".download")));
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_DOUBLE_EQ(progress.last(), 1.0);
  EXPECT_EQ(server.requests().size(), ModelDownloader::fileList(kBase).size());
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

  server.setMode(LoopbackFileServer::Mode::serve);
  serveVariant(kBase, false);
  auto damaged = download();
  ASSERT_TRUE(waitFor([&] { return damaged->done; }));
  EXPECT_EQ(damaged->errorText(), QStringLiteral("The downloaded speech model is damaged. Try again later."));

  EXPECT_TRUE(whisperModelIsComplete(kBase));
  EXPECT_FALSE(QFileInfo::exists(whisperModelFolder(kBase) + QStringLiteral(".download")));
}

TEST_F(ModelDownload, StalledServerIsCaughtByTheFetchWatchdog) {
  overrideModelDownload({});  // the real HTTP download
  serveVariant(kBase);
  server.setMode(LoopbackFileServer::Mode::stall);
  auto fetched = launch(WhisperModelFiles::fetchModel(kBase, {}, 9));
  ASSERT_TRUE(waitFor([&] { return !server.requests().isEmpty(); }));
  QTest::qWait(50);
  settle(13000ms, 1000ms);
  ASSERT_TRUE(waitFor([&] { return fetched->done; }));
  EXPECT_EQ(whisperErrorCode(fetched->error), 4);
  EXPECT_FALSE(QFileInfo::exists(whisperModelFolder(kBase)));
  ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(whisperModelFolder(kBase) + QStringLiteral(".download")); }));
}

}  // namespace
}  // namespace brevio
