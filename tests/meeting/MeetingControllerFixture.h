#pragma once
// The meeting controller over a scripted recognizer, a fake mixer and the
// virtual clock, with the real crash insurance and note writer in the test's
// own data folder and vault.
#include "brain/ConnectivityWait.h"
#include "meeting/BrevioNotchController.h"
#include "meeting/MeetingPipeline.h"
#include "vault/VaultGit.h"

#include "ScopedDefaults.h"
#include "panel/BrevioModel.h"
#include "platform/speech/ScriptedRecognizer.h"
#include "recording/MeetingRecovery.h"
#include "recording/PendingSummaries.h"
#include "speech/whisper/EngineFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {

using namespace std::chrono_literals;
using test::FakeCaptureProcessor;

inline QVector<float> tone(qsizetype samples) {
  QVector<float> out(samples);
  for (qsizetype i = 0; i < samples; ++i) out[i] = 0.2f * float(std::sin(double(i) * 0.05));
  return out;
}

inline TrackHandle toneTrack(qsizetype samples) { return trackInMemory(tone(samples)); }

inline QStringList notesIn(const QString& vault) {
  QStringList notes;
  QDirIterator it(QDir(vault).filePath(QStringLiteral("meetings")), {QStringLiteral("*.md")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) notes << it.next();
  return notes;
}

inline QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A model that answers with a fixed reply, or fails, and counts its calls.
class ScriptedBrain final : public BrainProvider {
 public:
  QString reply;
  std::optional<BrainError> failure;
  bool hold = false;  // the reply waits for release()
  mutable int calls = 0;
  mutable std::optional<BrainStreamWriter> held;

  void release() {
    if (!held) return;
    held->yield(reply);
    held->finish();
    held.reset();
  }

  BrainStream stream(const QString&, const QString&) const override {
    ++calls;
    auto [writer, reading] = BrainStreamWriter::make();
    if (hold) {
      held = writer;
    } else if (failure) {
      writer.fail(*failure);
    } else {
      writer.yield(reply);
      writer.finish();
    }
    return reading;
  }
  QString system() const override { return QStringLiteral("system"); }
};

inline BrainError offlineError() {
  BrainError error;
  error.domain = QStringLiteral("test");
  error.message = QStringLiteral("You appear to be offline.");
  error.retryable = true;
  error.errorClass = QStringLiteral("offline");
  return error;
}

// The network as the test says it is; it tells every wait when it changes.
class ScriptedNetwork final : public NetworkPathMonitor {
 public:
  struct State {
    bool up = true;
    QList<std::function<void(bool)>> listeners;
  };
  explicit ScriptedNetwork(std::shared_ptr<State> state) : m_state(std::move(state)) {}
  void start(std::function<void(bool)> onUpdate) override {
    m_state->listeners.push_back(onUpdate);
    onUpdate(m_state->up);
  }
  static void set(State& state, bool up) {
    state.up = up;
    const auto listeners = state.listeners;
    for (const auto& listener : listeners) listener(up);
  }

 private:
  std::shared_ptr<State> m_state;
};

class MeetingController : public testing::Test {
  // Public, so the tables of cases can arrange them.
 public:
  void SetUp() override {
    vault = test::makeTempFolder(QStringLiteral("vault"));
    defaults->set(QStringLiteral("vaultPath"), vault);
    QDir(whisperModelsFolder()).removeRecursively();
    QDir(MeetingRecovery::recoveryFolder()).removeRecursively();
    // The queue lives in the process's one app folder; a note an earlier
    // test left queued belongs to a vault that is gone.
    for (const PendingSummaries::Entry& entry : PendingSummaries().entries()) PendingSummaries().remove(entry.note);
    overrideSpeechRecognizer(&recognizer);
    ModelLoadCoordinator::overrideShared(&coordinator);
    setShippedModelsFolderForTesting(std::nullopt);
    overrideModelDownload([](QString variant, QString, FetchProgress, CancellationToken) -> QCoro::Task<void> {
      test::installModel(variant);
      co_return;
    });
    WhisperEngineHooks& hooks = whisperEngineHooks();
    hooks = WhisperEngineHooks{};
    hooks.makeProcessor = [this] {
      auto processor = std::make_shared<FakeCaptureProcessor>();
      if (prepareProcessor) prepareProcessor(*processor);
      processors.push_back(processor);
      return processor;
    };
    hooks.abandonedAudioEngines = [] { return 0; };
    test::installModel(test::kBase);
    recognizer.transcribeHandler = [](const QVector<float>&, const DecodingOptions&) {
      return QVector<TranscriptionResult>{test::resultOf({" we agreed to ship the release on friday after review"})};
    };

    services.requestMicrophone = [this]() -> QCoro::Task<bool> { co_return microphoneGranted; };
    services.makeRecovery = [this](const QDateTime& at, const std::optional<QString>& title, const QStringList& people,
                                   MeetingEngine engine) -> std::shared_ptr<MeetingRecovery> {
      if (!spoolWorks) return nullptr;
      return MeetingRecovery::create(at, title, people, engine);
    };
    services.attribute = [this](QVector<TranscriptionResult> results, TrackHandle, TrackHandle,
                                std::optional<TrackHandle>, bool) -> QCoro::Task<AttributedTranscript> {
      if (attributionGate) co_await attributionGate->wait();
      if (attributionFails) throw std::runtime_error("no voices");
      AttributedTranscript out;
      for (const TranscriptionResult& result : results)
        for (const RecognizedSegment& segment : result.segments)
          out.lines.push_back({QStringLiteral("You"), segment.text.trimmed(), segment.start, segment.end});
      out.lines.push_back({QStringLiteral("Speaker 1"), QStringLiteral("Sounds good to me."), 2, 3});
      out.remoteSpeakers = 1;
      co_return out;
    };
    services.storeRecording = [this](TrackHandle, QString stem) -> std::optional<QString> {
      if (!audioWorks) return std::nullopt;
      const QString file = test::makeTempFolder(QStringLiteral("recordings")) + u'/' + stem + QStringLiteral(".m4a");
      QFile out(file);
      if (!out.open(QIODevice::WriteOnly)) return std::nullopt;
      out.write("audio");
      return file;
    };
    services.showLibrary = [this] { ++libraryShown; };
    services.makeBrain = [this](BrainKind) -> QCoro::Task<BuiltBrain> {
      BuiltBrain built{brain, std::nullopt};
      co_return built;
    };
    network = std::make_shared<ScriptedNetwork::State>();
    ConnectivityWait::setMonitorFactory([state = network] { return std::make_unique<ScriptedNetwork>(state); });
  }

  void TearDown() override {
    controller.reset();
    test::pump();
    // Note writes queue git commits; neither may still run when the process
    // exits and tears down what they use.
    MeetingPipeline::noteWriteChain().drain();
    VaultGit::queue().drain();
    overrideSpeechRecognizer(nullptr);
    ModelLoadCoordinator::overrideShared(nullptr);
    overrideModelDownload({});
    whisperEngineHooks() = WhisperEngineHooks{};
    ConnectivityWait::setMonitorFactory(nullptr);
  }

  BrevioNotchController& make() {
    controller = std::make_unique<BrevioNotchController>(model, services);
    return *controller;
  }

  // Runs virtual time and lets threads (note writer, git) finish, until
  // `done` holds or 20 s of real time pass.
  template <typename Predicate>
  bool runUntil(Predicate done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      test::advance(clock.clock, 100ms, 100ms);
      QTest::qWait(5);
    }
    return done();
  }

  void startRecording() {
    controller->toggleRecording(false);
    ASSERT_TRUE(runUntil([&] { return !processors.isEmpty() && processors.back()->startedLive; }));
    test::advance(clock.clock, 200ms);
  }

  bool noteWorkDone() { return !model.isGeneratingNote() && model.meetingWorkInFlight() == 0; }

  std::optional<QString> bannerText() {
    const auto& banner = model.banner();
    return banner ? std::optional<QString>(banner->text) : std::nullopt;
  }

  test::ScopedDefaults defaults;
  ScopedVirtualClock clock;
  ScriptedRecognizer recognizer;
  ModelLoadCoordinator coordinator;
  BrevioModel model;
  MeetingControllerServices services;
  std::unique_ptr<BrevioNotchController> controller;
  QVector<std::shared_ptr<FakeCaptureProcessor>> processors;
  std::function<void(FakeCaptureProcessor&)> prepareProcessor;
  QString vault;
  bool microphoneGranted = true;
  bool spoolWorks = true;
  bool audioWorks = true;
  bool attributionFails = false;
  std::optional<AsyncGate<Unit>> attributionGate;
  int libraryShown = 0;
  std::shared_ptr<ScriptedBrain> brain;
  std::shared_ptr<ScriptedNetwork::State> network;
};

}  // namespace brevio
