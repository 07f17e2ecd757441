#include "ParakeetFixture.h"

#include "speech/parakeet/ParakeetErrors.h"
#include "speech/parakeet/ParakeetRecognizer.h"
#include "speech/whisper/WhisperErrors.h"

using namespace brevio;
using namespace brevio::test;

namespace {

// A decoder that answers the sample count after a delay and notes the order.
class CountingDecoder final : public ParakeetDecoding {
 public:
  QCoro::Task<QString> decode(QVector<float> samples, CancellationToken = {}) override {
    const qsizetype count = samples.size();
    started << count;
    co_await Clock::shared().sleep(Milliseconds(100));
    if (count == failing) throw RecognizerError("decode failed");
    ended << count;
    co_return QString::number(count);
  }
  QVector<qsizetype> started;
  QVector<qsizetype> ended;
  qsizetype failing = -1;
};

class ParakeetGate : public ParakeetFixture {};

TEST_F(ParakeetGate, RunsCallsOneAtATimeInCallOrder) {
  DecodeGate gate;
  CountingDecoder decoder;
  QVector<std::shared_ptr<Outcome<QString>>> calls;
  decoder.failing = 2;
  for (qsizetype n : {1, 2, 3, 4}) {
    const std::function<QCoro::Task<QString>()> operation = [&decoder, n] { return decoder.decode(QVector<float>(n)); };
    calls << launch(gate.run<QString>(operation));
  }
  pump();
  EXPECT_EQ(decoder.started, (QVector<qsizetype>{1}));
  settle(Milliseconds(1000));
  EXPECT_EQ(decoder.started, (QVector<qsizetype>{1, 2, 3, 4}));
  EXPECT_EQ(decoder.ended, (QVector<qsizetype>{1, 3, 4}));
  EXPECT_EQ(*calls[0]->value, QStringLiteral("1"));
  EXPECT_EQ(calls[1]->errorText(), QStringLiteral("decode failed"));  // the next call still ran
  EXPECT_EQ(*calls[3]->value, QStringLiteral("4"));
  EXPECT_TRUE(gate.isIdle());
}

TEST_F(ParakeetGate, CancelledCallerWaitsItsTurnThenSkips) {
  DecodeGate gate;
  CountingDecoder decoder;
  CancellationSource cancel;
  const std::function<QCoro::Task<QString>()> first = [&decoder] { return decoder.decode(QVector<float>(1)); };
  const std::function<QCoro::Task<QString>()> second = [&decoder] { return decoder.decode(QVector<float>(2)); };
  const std::function<QCoro::Task<QString>()> third = [&decoder] { return decoder.decode(QVector<float>(3)); };
  auto a = launch(gate.run<QString>(first));
  auto b = launch(gate.run<QString>(second, cancel.token()));
  auto c = launch(gate.run<QString>(third));
  pump();
  cancel.cancel();
  settle(Milliseconds(50));
  EXPECT_FALSE(b->done);  // still behind the running decode
  EXPECT_EQ(decoder.started, (QVector<qsizetype>{1}));
  settle(Milliseconds(500));
  EXPECT_TRUE(b->failedWith<DecodeGate::TaskCancelledInGate>());
  EXPECT_EQ(decoder.started, (QVector<qsizetype>{1, 3}));
  EXPECT_EQ(*c->value, QStringLiteral("3"));
}

class ParakeetRecognizerLoad : public ParakeetFixture {
 protected:
  // A loader over the scripted backend's model load, counting its runs.
  ParakeetRecognizer::Loader countingLoader() {
    return [this](bool) -> QCoro::Task<DecoderHandle> {
      ++loads;
      QCoro::Task<DecoderHandle> loading = ParakeetRecognizer::loadAndPrime(QStringLiteral("/models/p"), QStringLiteral("the download"));
      co_return co_await std::move(loading);
    };
  }
  int loads = 0;
};

TEST_F(ParakeetRecognizerLoad, ConcurrentTranscriptionsShareOneLoadAndDecodeInTurn) {
  LogCapture log;
  backend.queueLoad(ScriptedParakeetBackend::Outcome::ok(Milliseconds(300)));
  backend.queueTranscription(ScriptedParakeetBackend::Outcome::ok());  // the priming decode
  backend.queueTranscription(ScriptedParakeetBackend::Outcome::ok(Milliseconds(200)));
  backend.queueTranscription(ScriptedParakeetBackend::Outcome::ok(Milliseconds(200)));
  backend.transcribeHandler = [](const QVector<float>& samples) {
    return ParakeetResult{QStringLiteral("  heard %1 \n").arg(samples.size()), 1, std::nullopt};
  };
  ParakeetRecognizer recognizer(countingLoader(), [] { return true; });
  auto live = launch(recognizer.transcribe(QVector<float>(4000)));
  auto final = launch(recognizer.transcribe(QVector<float>(9000)));
  settle(Milliseconds(2000));
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(backend.loadedFolders, QStringList{QStringLiteral("/models/p")});
  EXPECT_EQ(backend.transcriptions, (QVector<qsizetype>{16000, 4000, 9000}));  // primed with a second of silence first
  EXPECT_EQ(backend.mostRunning, 1);
  EXPECT_EQ(*live->value, QStringLiteral("heard 4000"));
  EXPECT_EQ(*final->value, QStringLiteral("heard 9000"));
  EXPECT_TRUE(log.contains(QStringLiteral("dictation: parakeet loaded from the download and primed in 0.30s")));
}

TEST_F(ParakeetRecognizerLoad, ACallersStopEndsItsRunningDecodeAndTheNextCallDecodes) {
  backend.queueTranscription(ScriptedParakeetBackend::Outcome::ok());  // the priming decode
  backend.queueTranscription(ScriptedParakeetBackend::Outcome::ok(Milliseconds(500)));
  backend.transcribeHandler = [](const QVector<float>& samples) {
    return ParakeetResult{QStringLiteral("heard %1").arg(samples.size()), 1, std::nullopt};
  };
  ParakeetRecognizer recognizer(countingLoader(), [] { return true; });
  auto loaded = launch(recognizer.load());
  settle();
  ASSERT_TRUE(loaded->done && !loaded->error) << loaded->errorText().toStdString();
  CancellationSource stop;
  auto preview = launch(recognizer.transcribe(QVector<float>(4000), stop.token()));
  settle(Milliseconds(100));
  ASSERT_FALSE(preview->done);
  stop.cancel();
  settle(Milliseconds(1000));
  EXPECT_TRUE(preview->failedWith<RecognizerError>()) << "the stopped decode gave its text";
  auto final = launch(recognizer.transcribe(QVector<float>(9000)));
  settle(Milliseconds(1000));
  EXPECT_EQ(final->value.value_or(QString()), QStringLiteral("heard 9000"));
}

// Once warm it stays warm: every later take, one after another, is decoded
// by the decoder already loaded, with no second load of the weights.
TEST_F(ParakeetRecognizerLoad, ALoadedDecoderServesEveryLaterCallWithoutLoadingAgain) {
  ParakeetRecognizer recognizer(countingLoader(), [] { return true; });
  auto loaded = launch(recognizer.load());
  settle();
  ASSERT_TRUE(loaded->done && !loaded->error) << loaded->errorText().toStdString();
  for (int take = 0; take < 3; ++take) {
    auto decoded = launch(recognizer.transcribe(QVector<float>(4000)));
    settle();
    ASSERT_TRUE(decoded->done && !decoded->error) << decoded->errorText().toStdString();
    EXPECT_TRUE(recognizer.isWarm()) << "after take " << take;
  }
  auto models = launch(recognizer.ensureLoaded());
  settle();
  EXPECT_TRUE(models->done && !models->error);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(recognizer.generation(), 1);
}

TEST_F(ParakeetRecognizerLoad, FailedLoadReachesEveryWaiterAndLeavesItCold) {
  backend.queueLoad(ScriptedParakeetBackend::Outcome::fail(QStringLiteral("weights unreadable"), Milliseconds(100)));
  ParakeetRecognizer recognizer(countingLoader(), [] { return true; });
  auto first = launch(recognizer.load());
  auto second = launch(recognizer.load());
  settle();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(first->errorText(), QStringLiteral("weights unreadable"));
  EXPECT_EQ(second->errorText(), QStringLiteral("weights unreadable"));
  EXPECT_FALSE(recognizer.isWarm());
  auto again = launch(recognizer.load());
  settle();
  EXPECT_TRUE(again->done && !again->error);
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(recognizer.generation(), 2);
}

TEST_F(ParakeetRecognizerLoad, ResetDuringALoadHandsItsWaitersTheNewerDecoder) {
  backend.queueLoad(ScriptedParakeetBackend::Outcome::ok(Milliseconds(500)));
  backend.queueLoad(ScriptedParakeetBackend::Outcome::ok(Milliseconds(100)));
  ParakeetRecognizer recognizer(countingLoader(), [] { return true; });
  auto old = launch(recognizer.loadedDecoder(true));
  settle(Milliseconds(100));
  recognizer.reset();
  auto fresh = launch(recognizer.loadedDecoder(false));
  settle(Milliseconds(1000));
  ASSERT_TRUE(old->done && fresh->done);
  ASSERT_FALSE(old->error) << old->errorText().toStdString();
  EXPECT_EQ(*old->value, *fresh->value);
  EXPECT_EQ(loads, 2);
}

TEST_F(ParakeetRecognizerLoad, ModelSetIsSharedForMeetings) {
  ParakeetRecognizer recognizer(countingLoader(), [] { return true; });
  auto models = launch(recognizer.ensureLoaded());
  settle();
  ASSERT_TRUE(models->done && !models->error) << models->errorText().toStdString();
  EXPECT_NE(*models->value, nullptr);

  class Bare final : public ParakeetDecoding {
    QCoro::Task<QString> decode(QVector<float>, CancellationToken) override { co_return QString(); }
  };
  ParakeetRecognizer bare([](bool) -> QCoro::Task<DecoderHandle> { co_return std::make_shared<Bare>(); },
                          [] { return true; });
  auto none = launch(bare.ensureLoaded());
  settle();
  EXPECT_EQ(none->errorText(),
            QStringLiteral("Dictation isn't available on this computer: the Parakeet model has no files to share"));
}

TEST_F(ParakeetRecognizerLoad, StoreLoaderFallsFromARejectedShippedCopyToTheDownload) {
  LogCapture log;
  const QString shipped = makeTempFolder(QStringLiteral("shipped"));
  writeRelease(shipped, files);
  QByteArray damaged = files.value(kArchiveName);
  damaged[0] = '!';
  writeBytes(QDir(shipped).filePath(kArchiveName), damaged);
  ParakeetModelStore::setAppBundleFolderForTesting(shipped);
  installDownloaded();

  auto loaded = launch(ParakeetRecognizer::loadFromStore(true));
  settle();
  ASSERT_TRUE(loaded->done && !loaded->error) << loaded->errorText().toStdString();
  EXPECT_TRUE(ParakeetModelStore::bundleRejected());
  EXPECT_EQ(backend.loadedFolders, QStringList{ParakeetModelStore::downloadedFolder()});
  // The load itself hashes the bytes it reads, so the refusal is its own.
  EXPECT_TRUE(log.contains(QStringLiteral("dictation: parakeet from the app bundle failed: ")));
  EXPECT_TRUE(log.contains(QStringLiteral("is not the one that was downloaded and checked")));
}

TEST_F(ParakeetRecognizerLoad, StoreLoaderRemovesTheDownloadOnceTheShippedCopyLoads) {
  const QString shipped = makeTempFolder(QStringLiteral("shipped"));
  writeRelease(shipped, files);
  ParakeetModelStore::setAppBundleFolderForTesting(shipped);
  installDownloaded();
  auto loaded = launch(ParakeetRecognizer::loadFromStore(true));
  settle();
  ASSERT_TRUE(loaded->done && !loaded->error) << loaded->errorText().toStdString();
  EXPECT_EQ(backend.loadedFolders, QStringList{shipped});
  EXPECT_FALSE(QFileInfo::exists(ParakeetModelStore::downloadedFolder()));
  EXPECT_FALSE(QFileInfo::exists(ParakeetModelStore::markerPath()));
}

// The archive was cut short after its download was checked, before a load
// opened it: the load says so rather than that nothing is installed.
TEST_F(ParakeetRecognizerLoad, StoreLoaderNamesAFileCutBeforeTheLoadAsCut) {
  installDownloaded();
  const QString archive = QDir(ParakeetModelStore::downloadedFolder()).filePath(kArchiveName);
  const qint64 whole = QFileInfo(archive).size();
  ASSERT_TRUE(QFile::resize(archive, 100));
  auto loaded = launch(ParakeetRecognizer::loadFromStore(true));
  settle();
  EXPECT_EQ(loaded->errorText(), QStringLiteral("Dictation isn't available on this computer: the Parakeet model file %1 "
                                                "was cut short: it holds 100 of its %2 bytes. Install Parakeet again in "
                                                "Settings")
                                     .arg(kArchiveName)
                                     .arg(whole));
  EXPECT_TRUE(backend.loadedFolders.isEmpty());
}

TEST_F(ParakeetRecognizerLoad, StoreLoaderExplainsWhatIsMissing) {
  auto missing = launch(ParakeetRecognizer::loadFromStore(true));
  settle();
  EXPECT_EQ(missing->errorText(), QStringLiteral("Dictation isn't available on this computer: the Parakeet model isn't installed"));
  setParakeetBackend(nullptr);
  auto noRuntime = launch(ParakeetRecognizer::loadFromStore(false));
  settle();
  EXPECT_TRUE(noRuntime->failedWith<ParakeetUnavailable>());
  EXPECT_TRUE(noRuntime->errorText().contains(QStringLiteral("no speech runtime on this system")));
}

}  // namespace
