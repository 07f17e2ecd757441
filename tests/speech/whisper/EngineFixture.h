#pragma once

#include "FakeCaptureProcessor.h"
#include "SpeechTestSupport.h"
#include "SpokenAudio.h"
#include "platform/whisper/TinyWhisperModel.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/PocketsphinxRecognizer.h"
#include "platform/speech/ScriptedRecognizer.h"
#include "speech/whisper/WhisperEngine.h"
#include "speech/whisper/WhisperLargeDownload.h"
#include "speech/whisper/WhisperModelFiles.h"
#include "support/PocketsphinxStandIn.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace brevio::test {

inline const QString kBase = QString::fromLatin1(kWhisperBase);
inline const QString kLarge = QString::fromLatin1(kWhisperLarge);

inline void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
}

// Halves a file, as a download that broke off would leave it.
inline void cutShort(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.resize(file.size() / 2)) << path.toStdString();
}

// Puts a complete model of the variant (a tiny checkpoint in the published
// layout), with a tokenizer of its own, where the download would.
inline void installModel(const QString& variant) {
  writeTinyWhisperModel(whisperModelFolder(variant));
  writeFile(QDir(whisperTokenizerFolder(variant)).filePath(QStringLiteral("tokenizer.json")), tinyTokenizerJson());
  writeFile(QDir(whisperTokenizerFolder(variant)).filePath(QStringLiteral("tokenizer_config.json")), "{}");
}

// Speech goes to the scripted recognizer and model loads through `coordinator`;
// no model ships with the app.
inline void useScriptedSpeech(ScriptedRecognizer& recognizer, ModelLoadCoordinator& coordinator) {
  overrideSpeechRecognizer(&recognizer);
  ModelLoadCoordinator::overrideShared(&coordinator);
  setShippedModelsFolderForTesting(std::nullopt);
}

// The large model's background download, with room for it on the disk and
// `fetch` in place of the network.
inline void fakeLargeDownload(std::function<QCoro::Task<void>(std::function<void(double)>)> fetch) {
  auto& large = WhisperLargeDownload::shared();
  large.env() = WhisperLargeDownload::Environment::standard();
  large.env().freeBytes = []() -> std::optional<qint64> { return 1LL << 40; };
  large.env().fetch = std::move(fetch);
}

// Why spoken tests of the pocketsphinx stand-in cannot run here, naming the
// package to install; empty when they can.
inline std::string standInSpeechMissing() {
  if (std::string missing = missingPrograms({{"espeak-ng", "espeak-ng"}}); !missing.empty()) return missing;
  if (!pocketsphinxModelLocation().isPresent())
    return "The pocketsphinx US-English model is not installed (Debian package pocketsphinx-en-us): ./scripts/setup "
           "installs the packages listed in scripts/packages/.";
  return {};
}

// No Whisper model installed: the stand-in serves the base variant, its
// pipeline decided up front so no background upgrade outlives the test.
inline bool useStandInAsBase(ModelLoadCoordinator& coordinator) {
  QDir(whisperModelsFolder()).removeRecursively();
  if (!installStandIn(kBase)) return false;
  ModelLoadCoordinator::overrideShared(&coordinator);
  coordinator.recordPipeline(kBase, PipeCompute::ane, std::nullopt);
  return true;
}

inline TranscriptionResult resultOf(std::initializer_list<const char*> texts) {
  TranscriptionResult result;
  double at = 0;
  for (const char* text : texts) {
    RecognizedSegment segment;
    segment.text = QString::fromUtf8(text);
    segment.start = at;
    segment.end = at + 1;
    at += 1;
    result.segments.push_back(segment);
    result.text += segment.text;
  }
  return result;
}

inline StreamingState streamingState(std::initializer_list<const char*> confirmed,
                                     std::initializer_list<const char*> unconfirmed) {
  StreamingState state;
  state.isRecording = true;
  state.confirmedSegments = resultOf(confirmed).segments;
  state.unconfirmedSegments = resultOf(unconfirmed).segments;
  return state;
}

// A meeting engine on a virtual clock, a scripted recognizer and fake
// captures, with models laid out in the test's data folder.
class EngineFixture : public testing::Test {
 protected:
  void SetUp() override {
    QDir(whisperModelsFolder()).removeRecursively();
    useScriptedSpeech(recognizer, coordinator);
    overrideModelDownload([this](QString variant, QString, FetchProgress, CancellationToken) -> QCoro::Task<void> {
      ++downloads;
      installModel(variant);
      co_return;
    });
    auto& hooks = whisperEngineHooks();
    hooks = WhisperEngineHooks{};
    hooks.makeProcessor = [this] {
      auto processor = std::make_shared<FakeCaptureProcessor>();
      if (prepareProcessor) prepareProcessor(*processor);
      processors.push_back(processor);
      return processor;
    };
    hooks.abandonedAudioEngines = [this] { return abandonedEngines; };
    hooks.track = [this](QString name, QString parameter) { events << name + u'/' + parameter; };
    fakeLargeDownload([this](std::function<void(double)>) -> QCoro::Task<void> {
      ++largeFetches;
      if (largeFetchInstalls) installModel(kLarge);
      co_return;
    });
  }

  void TearDown() override {
    engine.reset();
    pump();
    overrideSpeechRecognizer(nullptr);
    ModelLoadCoordinator::overrideShared(nullptr);
    overrideModelDownload({});
    whisperEngineHooks() = WhisperEngineHooks{};
    WhisperLargeDownload::shared().env() = WhisperLargeDownload::Environment::standard();
  }

  // Loads the base model into a fresh engine.
  void loadBase() {
    installModel(kBase);
    auto loaded = launch(engine->loadModel());
    settle();
    ASSERT_TRUE(loaded->done) << "load did not finish";
    ASSERT_FALSE(loaded->error) << loaded->errorText().toStdString();
  }

  // The base model on disk and every transcription answering three words.
  void installModelAndTranscribe() {
    installModel(kBase);
    recognizer.transcribeHandler = [](const QVector<float>&, const DecodingOptions&) {
      return QVector<TranscriptionResult>{resultOf({" the final words"})};
    };
  }

  void settle(Milliseconds by = Milliseconds(200), Milliseconds step = Milliseconds(100)) {
    advance(clock.clock, by, step);
  }

  std::shared_ptr<FakeCaptureProcessor> startCapture(std::optional<std::pair<QVector<float>, QVector<float>>> preRoll = {}) {
    auto started = launch(engine->beginCapture(nullptr, true, preRoll, MeetingEngine::whisper, {}, [](float) {}));
    settle();
    EXPECT_TRUE(started->done && !started->error) << started->errorText().toStdString();
    return processors.isEmpty() ? nullptr : processors.back();
  }

  ScopedVirtualClock clock;
  ScriptedRecognizer recognizer;
  ModelLoadCoordinator coordinator;
  std::unique_ptr<WhisperEngine> engine = std::make_unique<WhisperEngine>();
  QVector<std::shared_ptr<FakeCaptureProcessor>> processors;
  std::function<void(FakeCaptureProcessor&)> prepareProcessor;
  int abandonedEngines = 0;
  int downloads = 0;
  int largeFetches = 0;
  bool largeFetchInstalls = true;
  QStringList events;
};

}  // namespace brevio::test
