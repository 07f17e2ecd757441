#include "MarkedNetwork.h"
#include "TinyParakeetModel.h"
#include "platform/speech/Recognizer.h"
#include "platform/speech/parakeet/NativeParakeetBackend.h"
#include "platform/speech/PoolOutcome.h"
#include "platform/speech/engine/AddressSpace.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/engine/MemoryShortNotice.h"
#include "platform/speech/engine/ModelFileError.h"
#include "support/AwaitTask.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/resource.h>

#include <functional>
#include <system_error>

#include <gtest/gtest.h>

namespace brevio::parakeet::test {
namespace {

using brevio::test::awaitFailure;
using brevio::test::awaitTask;

void touch(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

struct Loads {
  QStringList archives;
  std::shared_ptr<MarkedNetwork> network = std::make_shared<MarkedNetwork>();
  NativeParakeetBackend::NetworkLoader loader() {
    return [this](const QString& archive, engine::MatrixPath, std::string_view) -> std::shared_ptr<const ParakeetNetwork> {
      archives << archive;
      return network;
    };
  }
};

TEST(NativeParakeetBackend, LoadsTheArchiveOfTheFolderAndSaysWhatToDoWithoutOne) {
  struct Case {
    QStringList files;
    QString loaded;  // empty: refused
  };
  const QString published = QString::fromLatin1(kPublishedArchive);
  const QVector<Case> cases{
      {{published, QStringLiteral("other.nemo")}, published},
      {{QStringLiteral("tiny.nemo")}, QStringLiteral("tiny.nemo")},
      {{QStringLiteral("one.nemo"), QStringLiteral("two.nemo")}, {}},
      {{QStringLiteral("notes.txt")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.join(u',').toStdString());
    const QString folder = brevio::test::makeTempFolder(QStringLiteral("parakeet-folder"));
    for (const QString& file : c.files) touch(QDir(folder).filePath(file));
    Loads loads;
    NativeParakeetBackend backend(loads.loader());
    if (c.loaded.isEmpty()) {
      const RecognizerError error = awaitFailure<RecognizerError>(backend.loadModels(folder, {}));
      EXPECT_STREQ(error.what(), "The Parakeet model folder holds no model file. Install Parakeet again in Settings.");
      EXPECT_TRUE(loads.archives.isEmpty());
    } else {
      awaitTask(backend.loadModels(folder, {}));
      EXPECT_EQ(loads.archives, QStringList{QDir(folder).filePath(c.loaded)});
    }
  }
}

TEST(NativeParakeetBackend, AModelFileErrorReachesTheCallerAsARecognizerErrorWithItsSentence) {
  const QString folder = brevio::test::makeTempFolder(QStringLiteral("parakeet-broken"));
  touch(QDir(folder).filePath(QString::fromLatin1(kPublishedArchive)));
  NativeParakeetBackend backend([](const QString&, engine::MatrixPath,
                                   std::string_view) -> std::shared_ptr<const ParakeetNetwork> {
    throw engine::ModelFileError("The Parakeet model file is cut short. It will be downloaded again.");
  });
  const RecognizerError error = awaitFailure<RecognizerError>(backend.loadModels(folder, {}));
  EXPECT_STREQ(error.what(), "The Parakeet model file is cut short. It will be downloaded again.");
}

TEST(NativeParakeetBackend, ALongBufferBecomesTextWithTokenTimesInTheBuffer) {
  const QString folder = brevio::test::makeTempFolder(QStringLiteral("parakeet-long"));
  touch(QDir(folder).filePath(QString::fromLatin1(kPublishedArchive)));
  Loads loads;
  NativeParakeetBackend backend(loads.loader(), WindowSizes{2.0, 0.4});
  const auto models = awaitTask(backend.loadModels(folder, {}));
  const auto transcriber = awaitTask(backend.makeTranscriber(models));
  // "w3p4" at 0.8 s, the unknown piece at 3.2 s, "w6" at 5.6 s, "p7" at 9.6 s.
  const std::vector<float> audio = markedAudio(10, {{10, 3}, {11, 4}, {40, kUnknownId}, {70, 6}, {120, 7}});
  const ParakeetResult result =
      awaitTask(transcriber->transcribe(QVector<float>(audio.begin(), audio.end()), QStringLiteral("de")));
  // The unknown piece's blank and the next word's own, as the publisher writes them.
  EXPECT_EQ(result.text, QStringLiteral("w3p4 \u2047  w6p7"));
  EXPECT_DOUBLE_EQ(result.duration, 10.0);
  ASSERT_TRUE(result.tokenTimings);
  QVector<std::pair<double, double>> spans;
  for (const ParakeetTokenTiming& token : *result.tokenTimings) spans.push_back({token.start, token.end});
  const QVector<std::pair<double, double>> expected{{0.8, 0.88}, {0.88, 0.96}, {3.2, 3.28}, {5.6, 5.68}, {9.6, 9.68}};
  ASSERT_EQ(spans.size(), expected.size());
  for (qsizetype i = 0; i < spans.size(); ++i) {
    EXPECT_NEAR(spans[i].first, expected[i].first, 1e-9);
    EXPECT_NEAR(spans[i].second, expected[i].second, 1e-9);
  }
  EXPECT_GT(loads.network->calls.load(), 1);
}

TEST(NativeParakeetBackend, ADecodeItsCallerStoppedEndsAtOnceAndLeavesTheManagerWorking) {
  const QString folder = brevio::test::makeTempFolder(QStringLiteral("parakeet-stopped"));
  touch(QDir(folder).filePath(QString::fromLatin1(kPublishedArchive)));
  Loads loads;
  NativeParakeetBackend backend(loads.loader(), WindowSizes{2.0, 0.4});
  const auto models = awaitTask(backend.loadModels(folder, {}));
  const auto transcriber = awaitTask(backend.makeTranscriber(models));
  const std::vector<float> audio = markedAudio(10, {{10, 3}, {11, 4}, {70, 6}});
  CancellationSource stop;
  stop.cancel();
  const RecognizerError error = awaitFailure<RecognizerError>(
      transcriber->transcribe(QVector<float>(audio.begin(), audio.end()), {}, stop.token()));
  EXPECT_STREQ(error.what(), "The Parakeet transcription was stopped.");
  // The network sees the stop inside its first window and goes no further.
  EXPECT_LE(loads.network->calls.load(), 1) << "the windows after the stop were decoded";
  const ParakeetResult next = awaitTask(transcriber->transcribe(QVector<float>(audio.begin(), audio.end()), {}));
  EXPECT_EQ(next.text, QStringLiteral("w3p4 w6"));
}

TEST(NativeParakeetBackend, ManagersOverAnotherBackendsModelsAreRefused) {
  NativeParakeetBackend backend([](const QString&, engine::MatrixPath, std::string_view) { return std::shared_ptr<const ParakeetNetwork>(); });
  const RecognizerError error =
      awaitFailure<RecognizerError>(backend.makeTranscriber(std::make_shared<ParakeetModelSet>()));
  EXPECT_STREQ(error.what(), "The Parakeet model is not loaded. Install Parakeet again in Settings.");
  const auto streamer = backend.makeStreamer(std::make_shared<ParakeetModelSet>(), {});
  EXPECT_THROW(awaitTask(streamer->start()), RecognizerError);
}


// The whole road of a decode: the published archive loaded by the reader,
// the networks on it, the manager's text and timings; the same as the
// reference forward pass over the weights the engine holds (the encoder's
// as halves). On fp32, because a random model's choices are near ties that
// bf16's rounding may tip either way; how close the bf16 products come to
// the reference is the reference cases' to judge.
TEST(NativeParakeetBackend, ATinyPublishedModelGivesTheReferenceTokensAndTextOnFp32) {
  const QString folder = brevio::test::makeTempFolder(QStringLiteral("parakeet-tiny"));
  const QString archive = QDir(folder).filePath(QString::fromLatin1(kPublishedArchive));
  writeTinyParakeet(archive, 3);
  const std::vector<float> audio = speechLikeSignal(2.0);
  const QJsonObject reference = referenceOf(archive, audio, 0, EncoderWeights::inHalves);
  ASSERT_FALSE(reference.isEmpty());

  NativeParakeetBackend backend([](const QString& checkpoint, engine::MatrixPath, std::string_view sha256Hex) {
    return ParakeetNetwork::load(checkpoint, engine::fp32MatrixPath(), sha256Hex);
  });
  const auto models = awaitTask(backend.loadModels(folder, {}));
  const auto transcriber = awaitTask(backend.makeTranscriber(models));
  const ParakeetResult result = awaitTask(transcriber->transcribe(QVector<float>(audio.begin(), audio.end()), {}));

  EXPECT_EQ(result.text, reference.value(QStringLiteral("text")).toString());
  const QJsonArray tokens = reference.value(QStringLiteral("tokens")).toArray();
  ASSERT_TRUE(result.tokenTimings);
  ASSERT_EQ(result.tokenTimings->size(), tokens.size());
  for (qsizetype i = 0; i < tokens.size(); ++i) {
    const QJsonObject token = tokens.at(i).toObject();
    const ParakeetTokenTiming& timing = result.tokenTimings->at(i);
    EXPECT_EQ(timing.tokenId, token.value(QStringLiteral("id")).toInt()) << i;
    EXPECT_NEAR(timing.start, token.value(QStringLiteral("frame")).toInt() * 0.08, 1e-9) << i;
    EXPECT_NEAR(timing.end, (token.value(QStringLiteral("frame")).toInt() + token.value(QStringLiteral("duration")).toInt()) * 0.08,
                1e-9)
        << i;
  }
  EXPECT_FALSE(tokens.isEmpty()) << "the tiny model heard nothing, which proves little";
}

// Under a cap on the address space (`ulimit -v`), an install ends in a
// sentence that says what to do, whatever little room there is: with room
// for the archive but not for the buffers OpenBLAS maps on each worker,
// which it would retry mapping for ever, and with next to none. A whole
// run, load and decode, ends either way.
TEST(NativeParakeetBackend, AnInstallUnderACapOnMemoryEndsInASentence) {
  const QString folder = brevio::test::makeTempFolder(QStringLiteral("parakeet-capped"));
  writeTinyParakeet(QDir(folder).filePath(QString::fromLatin1(kPublishedArchive)), 3);
  // A running app has its pools long before memory runs short.
  engine::applyInferenceThreads(engine::inferenceThreadCount(0));
  QtConcurrent::run([] {}).waitForFinished();
  const struct {
    const char* name;
    long long room;
    const char* says;
  } cases[] = {
      {"room for the archive, not for the products' buffers", 256LL << 20, "(ulimit -v)"},
      {"next to no room", 1LL << 20, "then try again."},
  };
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &original), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NativeParakeetBackend backend;
    QString failure;
    rlimit capped = original;
    const std::optional<long long> mapped = engine::addressSpaceInUse();
    ASSERT_TRUE(mapped);
    capped.rlim_cur = static_cast<rlim_t>(*mapped + c.room);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
    try {
      const auto models = awaitTask(backend.loadModels(folder, {}));
      const auto transcriber = awaitTask(backend.makeTranscriber(models));
      const std::vector<float> audio = speechLikeSignal(2.0);
      awaitTask(transcriber->transcribe(QVector<float>(audio.begin(), audio.end()), {}));
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
    ASSERT_EQ(setrlimit(RLIMIT_AS, &original), 0);
    EXPECT_TRUE(failure.contains(QLatin1String(c.says))) << failure.toStdString();
    EXPECT_TRUE(failure.endsWith(QStringLiteral("then try again."))) << failure.toStdString();
  }
}

// Where the machine (or this session's group) has less memory free than
// the load takes, the load is refused before it starts, in a sentence that
// begins with the model's name (a meeting's notice goes on from it), and
// Settings is given a sentence saying what goes on instead; with memory free
// again the model loads and that sentence goes.
TEST(NativeParakeetBackend, ALoadShortOfFreeMemoryIsRefusedInASentenceAndLoadsOnceThereIsRoom) {
  const QString folder = brevio::test::makeTempFolder(QStringLiteral("parakeet-short"));
  writeTinyParakeet(QDir(folder).filePath(QString::fromLatin1(kPublishedArchive)), 3);
  const QString staged = brevio::test::makeTempFolder(QStringLiteral("memory-files"));
  const auto stage = [&](const QByteArray& meminfo, const QByteArray& limit, const QByteArray& current) {
    for (const auto& [name, text] : {std::pair{"meminfo", meminfo}, {"memory.max", limit}, {"memory.current", current}}) {
      QFile file(QDir(staged).filePath(QString::fromLatin1(name)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(text);
    }
  };
  qputenv("BREVIO_MEMORY_FILES", staged.toUtf8());
  engine::MemoryShortNotice& notice = engine::MemoryShortNotice::shared();
  const struct {
    const char* name;
    QByteArray meminfo, limit, current;
  } short_[] = {
      {"the machine is short", "MemAvailable:      51200 kB\n", "max\n", "0\n"},
      {"the session's group is short", "MemAvailable:   16777216 kB\n", "1073741824\n", "1048576000\n"},
  };
  for (const auto& c : short_) {
    SCOPED_TRACE(c.name);
    stage(c.meminfo, c.limit, c.current);
    NativeParakeetBackend backend;
    QString failure;
    bool resources = false;
    try {
      awaitTask(backend.loadModels(folder, {}));
    } catch (const RecognizerResourceError& error) {
      failure = QString::fromUtf8(error.what());
      resources = true;
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
    EXPECT_TRUE(resources) << failure.toStdString();
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Parakeet needs about "))) << failure.toStdString();
    EXPECT_TRUE(failure.endsWith(QStringLiteral(" is free."))) << failure.toStdString();
    ASSERT_TRUE(notice.text()) << "Settings has nothing to say";
    EXPECT_TRUE(notice.text()->contains(QStringLiteral("so speech is transcribed with Whisper."))) << notice.text()->toStdString();
  }
  stage("MemAvailable:   16777216 kB\n", "max\n", "0\n");
  NativeParakeetBackend backend;
  const auto models = awaitTask(backend.loadModels(folder, {}));
  qunsetenv("BREVIO_MEMORY_FILES");
  EXPECT_TRUE(models);
  EXPECT_FALSE(notice.text()) << notice.text()->toStdString();
}

// What runs out on a pool thread is said as such, never by its exception's
// name; other failures keep their own sentence.
TEST(PoolOutcome, WhatRanOutIsSaidInASentence) {
  const struct {
    const char* name;
    std::function<int()> work;
    QString failure;
    bool wantsResources;
  } cases[] = {
      {"memory", [] () -> int { throw std::bad_alloc(); }, QString::fromLatin1(kNoMemoryForSpeech), true},
      {"threads",
       [] () -> int { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
       QString::fromLatin1(kNoThreadsForSpeech), true},
      {"a file", [] () -> int { throw engine::ModelFileError("The Parakeet model file is damaged."); },
       QStringLiteral("The Parakeet model file is damaged."), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PoolOutcome<int> outcome = QCoro::waitFor(runOnPool(c.work));
    EXPECT_FALSE(outcome.value);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(outcome.wantsResources, c.wantsResources);
  }
}

}  // namespace
}  // namespace brevio::parakeet::test
