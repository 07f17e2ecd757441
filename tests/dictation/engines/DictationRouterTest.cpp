// The dictation router on the virtual clock: a scripted language reader and
// Parakeet, the real dictation engine for Whisper (its take decoder scripted
// where the decode itself is not the point), and the parked takes' delivery.
#include "dictation/engines/DictationRouter.h"

#include "dictation/KeptDictationAudio.h"
#include "dictation/engines/TakeChunks.h"
#include "dictation/engines/WhisperDictationEngine.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/ScriptedRecognizer.h"
#include "speech/whisper/EngineFixture.h"

#include <QDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

using test::advance;
using test::launch;
using Route = DictationRouteSummary::Route;
using Vote = RoutePolicy::Vote;

// Half a second of silence, then `seconds` of a loud tone: speech to the measure.
QVector<float> speechLike(double seconds, float amplitude = 0.3f) {
  QVector<float> samples(8000, 0.0f);
  const qsizetype count = static_cast<qsizetype>(seconds * 16000);
  for (qsizetype i = 0; i < count; ++i) samples << amplitude * std::sin(float(i) * 0.15f);
  return samples;
}

QString textOf(const LogCapture& log) { return log.lines().join(u'\n'); }
int countOf(const LogCapture& log, const QString& fragment) {
  int count = 0;
  for (const QString& line : log.lines()) count += line.contains(fragment) ? 1 : 0;
  return count;
}

QVector<SpokenLanguageOdds> odds(std::initializer_list<std::pair<const char*, double>> entries) {
  QVector<SpokenLanguageOdds> list;
  for (const auto& [language, p] : entries) list.push_back({QString::fromLatin1(language), p});
  return list;
}

class FakeReader final : public LanguageReading {
 public:
  QCoro::Task<void> load() override {
    ++loads;
    if (failLoad) throw DictationEngineError::unavailable(QStringLiteral("the language model is not in this build"));
    loaded = true;
    co_return;
  }
  bool isLoaded() const override { return loaded; }
  QCoro::Task<QVector<SpokenLanguageOdds>> readLanguage(QVector<float> samples) override {
    readSizes << samples.size();
    if (delay.count() > 0) co_await Clock::shared().sleep(delay);
    if (failReads) throw DictationEngineError::sessionFailed(QStringLiteral("language read: encoder"));
    const QVector<SpokenLanguageOdds> copy = answer;  // co_return moves from what it is given
    co_return copy;
  }

  bool loaded = true;
  bool failLoad = false;
  bool failReads = false;
  Milliseconds delay{0};
  int loads = 0;
  QVector<qsizetype> readSizes;
  QVector<SpokenLanguageOdds> answer = odds({{"en", 0.97}, {"de", 0.02}, {"ja", 0.01}});
};

class FakeParakeet final : public DictationRecognizer {
 public:
  bool isInstalled() override { return true; }
  void requestInstall() override {}
  QCoro::Task<void> prepare() override { co_return; }
  QCoro::Task<void> beginTake() override { co_return; }
  QCoro::Task<QString> transcribePreview(QVector<float> samples, CancellationToken stop) override {
    ++decodes;
    decodedSizes << samples.size();
    if (decodeTime.count() > 0) {
      co_await Clock::shared().sleep(decodeTime, stop);
      if (stop.isCancelled()) {
        ++stopped;
        throw std::runtime_error("parakeet decode stopped");
      }
    }
    // Told apart by how much of the take they heard.
    if (saysWhatItHeard) co_return QStringLiteral("words of %1 samples").arg(samples.size());
    co_return QStringLiteral("parakeet words");
  }
  QCoro::Task<QString> transcribe(QVector<float>, std::optional<double>) override { co_return QString(); }
  std::shared_ptr<ParkedTake> takeParked() override { return nullptr; }
  std::optional<DictationRouteSummary> routeSummary() const override { return std::nullopt; }
  std::optional<QString> lastLanguage() const override { return std::nullopt; }
  std::optional<DictationTakeProfile> lastTakeProfile() const override { return std::nullopt; }
  bool liveTrusted() const override { return true; }

  int decodes = 0;
  QVector<qsizetype> decodedSizes;
  Milliseconds decodeTime{0};
  bool saysWhatItHeard = false;
  int stopped = 0;
};

class DictationRouterTest : public testing::Test {
 protected:
  void SetUp() override {
    UserDefaults::overrideStandard(&defaults);
    QDir(whisperModelsFolder()).removeRecursively();
    QDir(dictationUnrecoveredFolder()).removeRecursively();
    QDir(dictationParkedFolder()).removeRecursively();
    test::useScriptedSpeech(recognizer, coordinator);
    test::fakeLargeDownload([](std::function<void(double)>) -> QCoro::Task<void> { co_return; });
  }

  void TearDown() override {
    engine.reset();
    router.reset();
    test::pump();
    // A take's audio is measured and logged on the pool, reading the defaults.
    QThreadPool::globalInstance()->waitForDone();
    overrideSpeechRecognizer(nullptr);
    ModelLoadCoordinator::overrideShared(nullptr);
    WhisperLargeDownload::shared().env() = WhisperLargeDownload::Environment::standard();
    UserDefaults::overrideStandard(nullptr);
  }

  void makeRouter(bool parakeetRuns = true) {
    DictationRouter::Options options;
    options.parakeet = parakeet;
    options.reader = &reader;
    options.parakeetRuns = parakeetRuns;
    router = std::make_shared<DictationRouter>(std::move(options));
    WhisperDictationEngine::Options engineOptions;
    engineOptions.recognizer = router;
    engineOptions.microphoneAllowed = []() -> QCoro::Task<bool> { co_return true; };
    engineOptions.takeDecode = [this](QVector<float> samples) -> QCoro::Task<WhisperTake> {
      decodedSamples << samples.size();
      if (decodeTime.count() > 0) co_await Clock::shared().sleep(decodeTime);
      const WhisperTake copy = whisperTake;  // co_return moves from what it is given
      co_return copy;
    };
    engine = std::make_unique<WhisperDictationEngine>(std::move(engineOptions));
    settle();
  }

  // Whisper loaded and primed, as after its warm-up.
  void readyWhisper() {
    test::installModel(test::kLarge);
    auto pipe = launch(engine->loadModel());
    settle();
    ASSERT_TRUE(pipe->value && *pipe->value);
    auto primed = launch(engine->primeFirstInference(*pipe->value));
    settle();
    ASSERT_TRUE(engine->isPrimed());
  }

  void settle(Milliseconds by = Milliseconds(300)) { advance(clock.clock, by); }

  QString route(const QVector<float>& samples, std::optional<double> held) {
    auto began = launch(router->beginTake());
    auto routed = launch(router->transcribe(samples, held));
    settle(Milliseconds(1000));
    EXPECT_TRUE(routed->done);
    EXPECT_FALSE(routed->error) << routed->errorText().toStdString();
    return routed->value.value_or(QStringLiteral("<none>"));
  }

  std::shared_ptr<ParkedTake> parkedAfter(const QVector<float>& samples, double held) {
    EXPECT_EQ(route(samples, held), QString());
    return router->takeParked();
  }

  ParkedTake::Outcome delivered(const std::shared_ptr<ParkedTake>& take, Milliseconds within) {
    auto outcome = launch(take->delivery.wait());
    settle(within);
    EXPECT_TRUE(outcome->done);
    return outcome->value.value_or(ParkedTake::Outcome(ParkedTake::Failed{QStringLiteral("<not delivered>")}));
  }

  UserDefaults defaults{test::makeTempFolder(QStringLiteral("router")) + QStringLiteral("/d.json")};
  ScopedVirtualClock clock;
  ScriptedRecognizer recognizer;
  ModelLoadCoordinator coordinator;
  FakeReader reader;
  std::shared_ptr<FakeParakeet> parakeet = std::make_shared<FakeParakeet>();
  std::shared_ptr<DictationRouter> router;
  std::unique_ptr<WhisperDictationEngine> engine;
  WhisperTake whisperTake{QStringLiteral("whisper words"), {{QStringLiteral("ja"), 0.93}},
                          DictationTakeProfile{false, QStringLiteral("gpu")}, QStringLiteral("ja")};
  Milliseconds decodeTime{0};
  QVector<qsizetype> decodedSamples;
};

TEST_F(DictationRouterTest, EachTakeGoesWhereItsLanguageReadSendsIt) {
  struct Case {
    const char* name;
    QVector<SpokenLanguageOdds> answer;
    bool loaded;
    bool failReads;
    double seconds;
    HomeEngine home;
    QString text;
    Route route;
    HomeEngine engine;
    bool liveTrusted;
    HomeEngine homeAfter;
    int reads;
  };
  const auto english = odds({{"en", 0.97}, {"ja", 0.03}});
  const auto japanese = odds({{"ja", 0.9}, {"en", 0.1}});
  const auto unsure = odds({{"en", 0.6}, {"ja", 0.4}});
  const QString fromParakeet = QStringLiteral("parakeet words");
  const QString fromWhisper = QStringLiteral("whisper words");
  const HomeEngine P = HomeEngine::Parakeet;
  const HomeEngine W = HomeEngine::Whisper;
  const std::vector<Case> cases{
      {"confident English", english, true, false, 3, P, fromParakeet, Route::Parakeet, P, true, P, 1},
      {"confident Japanese turns home", japanese, true, false, 3, P, fromWhisper, Route::Whisper, W, false, W, 1},
      {"unsure goes home (Parakeet)", unsure, true, false, 3, P, fromParakeet, Route::AbstainHome, P, true, P, 1},
      {"unsure goes home (Whisper)", unsure, true, false, 3, W, fromWhisper, Route::AbstainHome, W, false, W, 1},
      {"a short press is not read", japanese, true, false, 0.6, P, fromParakeet, Route::AbstainHome, P, true, P, 0},
      {"no reader, no reads", japanese, false, false, 3, W, fromWhisper, Route::AbstainHome, W, false, W, 0},
      {"a failed read goes to Whisper", english, true, true, 3, P, fromWhisper, Route::Whisper, W, false, P, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reader = FakeReader();
    reader.answer = c.answer;
    reader.loaded = c.loaded;
    reader.failLoad = !c.loaded;
    reader.failReads = c.failReads;
    HomeEngineStore().write(c.home, 0);
    makeRouter();
    readyWhisper();
    EXPECT_EQ(route(speechLike(c.seconds), c.seconds), c.text);
    ASSERT_TRUE(router->routeSummary());
    EXPECT_EQ(router->routeSummary()->route, c.route);
    EXPECT_EQ(router->routeSummary()->engine, c.engine);
    EXPECT_EQ(router->liveTrusted(), c.liveTrusted);
    EXPECT_EQ(HomeEngineStore().read().first, c.homeAfter);
    EXPECT_EQ(reader.readSizes.size(), c.reads);
    EXPECT_EQ(router->lastLanguage(), c.engine == W ? std::optional<QString>(QStringLiteral("ja")) : std::nullopt);
    EXPECT_FALSE(router->takeParked());
  }
}

TEST_F(DictationRouterTest, TheRouteLineAndTheHomeFlipAfterTwoConfidentTakes) {
  HomeEngineStore().write(HomeEngine::Whisper, 0);
  makeRouter();
  readyWhisper();
  LogCapture log;
  route(speechLike(2.4), 2.4);
  EXPECT_EQ(HomeEngineStore().read(), std::make_pair(HomeEngine::Whisper, qint64(1)));
  EXPECT_FALSE(router->routeSummary()->homeFlip);
  route(speechLike(2.4), 2.4);
  EXPECT_EQ(HomeEngineStore().read(), std::make_pair(HomeEngine::Parakeet, qint64(2)));
  EXPECT_EQ(routeSummaryText(router->routeSummary()), QStringLiteral("parakeet/p95+/1-3s/to_parakeet"));
  EXPECT_TRUE(log.contains(QStringLiteral("dictation: route parakeet p=0.990 windows=1/1 failed=0 held=2.4s home "
                                          "whisper→parakeet run=2")))
      << textOf(log).toStdString();
}

TEST_F(DictationRouterTest, WithoutAParakeetRuntimeEveryTakeGoesToWhisper) {
  makeRouter(false);
  readyWhisper();
  EXPECT_TRUE(router->isInstalled());
  LogCapture log;
  auto preview = launch(router->transcribePreview(speechLike(1.0)));
  settle();
  EXPECT_EQ(preview->value, QString());
  EXPECT_EQ(route(speechLike(3.0), 3.0), QStringLiteral("whisper words"));
  EXPECT_EQ(parakeet->decodes, 0);
  EXPECT_EQ(router->routeSummary()->route, Route::Parakeet) << "the language still says Parakeet";
  EXPECT_EQ(router->routeSummary()->engine, HomeEngine::Whisper);
  EXPECT_FALSE(router->liveTrusted());
  EXPECT_TRUE(log.contains(QStringLiteral("Parakeet has no speech runtime on this system — the take goes to Whisper")));
  EXPECT_TRUE(log.contains(QStringLiteral("dictation: route parakeet p=0.990")));
}

TEST_F(DictationRouterTest, ALoudTakeIsLimitedOnceAndVotesNothing) {
  makeRouter();
  readyWhisper();
  LogCapture log;
  EXPECT_EQ(route(speechLike(3.0, 1.4f), 3.0), QStringLiteral("parakeet words"));
  EXPECT_EQ(countOf(log, QStringLiteral("limited the take before routing — peak 1.4000")), 1) << textOf(log).toStdString();
  EXPECT_EQ(HomeEngineStore().read(), std::make_pair(HomeEngine::Parakeet, qint64(0)));
}

TEST_F(DictationRouterTest, HoldReadsCoverFullWindowsAndReleaseReadsTheRestAndTheTail) {
  makeRouter();
  readyWhisper();
  reader.delay = Milliseconds(200);
  auto began = launch(router->beginTake());
  const QVector<float> take = speechLike(29.5);  // 480,000 samples
  ASSERT_EQ(take.size(), 480000);
  auto early = launch(router->noteHold(take.first(200000)));
  settle(Milliseconds(1000));
  EXPECT_TRUE(reader.readSizes.isEmpty()) << "no full window yet";
  for (const qsizetype upTo : {qsizetype(240000), qsizetype(360000), qsizetype(480000)}) {
    auto held = launch(router->noteHold(take.first(upTo)));
    settle(Milliseconds(1000));
  }
  EXPECT_EQ(router->windowReads().keys(), (QList<qsizetype>{0, 120000, 240000}));
  EXPECT_EQ(reader.readSizes, (QVector<qsizetype>{240000, 240000, 240000}));
  auto routed = launch(router->transcribe(take, 30.0));
  settle(Milliseconds(2000));
  ASSERT_TRUE(routed->done);
  EXPECT_EQ(reader.readSizes.size(), 4) << "only the tail is read at release";

  // A new take drops what a running hold read would bring.
  auto next = launch(router->beginTake());
  auto held = launch(router->noteHold(take.first(240000)));
  auto third = launch(router->beginTake());
  settle(Milliseconds(1000));
  EXPECT_TRUE(router->windowReads().isEmpty());
  EXPECT_FALSE(router->holdReadsRunning());
}

TEST_F(DictationRouterTest, NorwegianUsersSwedishReadsCountAsNotParakeet) {
  reader.answer = odds({{"sv", 0.8}, {"en", 0.2}});
  const QVector<float> window = speechLike(2.0);
  auto plain = launch(DictationRouter::readWindow(reader, window, false));
  auto norwegian = launch(DictationRouter::readWindow(reader, window, true));
  auto silent = launch(DictationRouter::readWindow(reader, QVector<float>(32000, 0.0f), false));
  test::pump();
  ASSERT_TRUE(plain->value && *plain->value && norwegian->value && *norwegian->value && silent->value && *silent->value);
  EXPECT_DOUBLE_EQ(*(*plain->value)->p, 1.0);
  EXPECT_DOUBLE_EQ(*(*norwegian->value)->p, 0.0);
  EXPECT_GT((*plain->value)->speechRun, 1.5);
  EXPECT_EQ((*silent->value)->speechRun, 0.0);
  EXPECT_TRUE(prefersNorwegian({QStringLiteral("en-US"), QStringLiteral("nb_NO")}));
  EXPECT_FALSE(prefersNorwegian({QStringLiteral("sv-SE"), QStringLiteral("da")}));
  EXPECT_EQ(DictationRouter::windowPlan(359999), (QVector<qsizetype>{0}));
  EXPECT_EQ(DictationRouter::windowPlan(360000), (QVector<qsizetype>{0, 120000}));
}

TEST_F(DictationRouterTest, WhisperNotReadyOrTooLongParksTheTake) {
  struct Case {
    const char* name;
    bool ready;
    bool modelComplete;
    bool engineGone;
    double held;
    ParkedTake::Reason reason;
  };
  const std::vector<Case> cases{
      {"cold", false, true, false, 3, ParkedTake::Reason::WhisperCold},
      {"missing files", false, false, false, 3, ParkedTake::Reason::WhisperMissing},
      {"engine gone", false, true, true, 3, ParkedTake::Reason::WhisperMissing},
      {"90 s is decoded", true, true, false, 90.0, ParkedTake::Reason::WhisperLong},
      {"over 90 s", true, true, false, 90.1, ParkedTake::Reason::WhisperLong},
  };
  reader.answer = odds({{"ja", 0.9}, {"en", 0.1}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(whisperModelsFolder()).removeRecursively();
    makeRouter();
    if (c.ready) readyWhisper();
    if (!c.ready && c.modelComplete) test::installModel(test::kLarge);
    if (c.engineGone) engine.reset();
    LogCapture log;
    const QString text = route(speechLike(3.0), c.held);
    const std::shared_ptr<ParkedTake> parked = router->takeParked();
    if (c.held == 90.0) {
      EXPECT_EQ(text, QStringLiteral("whisper words"));
      EXPECT_FALSE(parked);
      continue;
    }
    EXPECT_EQ(text, QString());
    ASSERT_TRUE(parked);
    EXPECT_EQ(parked->reason, c.reason);
    ASSERT_TRUE(parked->parkedFile);
    // Parked, or already moved to the kept recordings by a delivery that failed at once.
    EXPECT_TRUE(QFileInfo::exists(QDir(dictationParkedFolder()).filePath(*parked->parkedFile)) ||
                QFileInfo::exists(QDir(dictationUnrecoveredFolder()).filePath(*parked->parkedFile)));
    EXPECT_FALSE(router->takeParked()) << "handed over once";
    EXPECT_EQ(router->routeSummary()->route, Route::Parked);
    EXPECT_FALSE(router->liveTrusted());
    EXPECT_TRUE(log.contains(QStringLiteral("dictation: route parked (%1) p=0.100").arg(parkedReasonName(c.reason))))
        << textOf(log).toStdString();
  }
}

TEST_F(DictationRouterTest, AParkedTakeIsDeliveredOnceWhisperIsReady) {
  reader.answer = odds({{"ja", 0.9}, {"en", 0.1}});
  makeRouter();
  test::installModel(test::kLarge);
  whisperTake.text = QStringLiteral("  whisper words ");
  const auto parked = parkedAfter(speechLike(3.0), 3.0);
  ASSERT_TRUE(parked);
  EXPECT_EQ(parked->reason, ParkedTake::Reason::WhisperCold);
  const ParkedTake::Outcome outcome = delivered(parked, Milliseconds(3000));
  ASSERT_TRUE(std::holds_alternative<ParkedTake::Delivered>(outcome));
  EXPECT_EQ(std::get<ParkedTake::Delivered>(outcome).text, QStringLiteral("  whisper words ")) << "untrimmed";
  EXPECT_EQ(HomeEngineStore().read().first, HomeEngine::Whisper);
  EXPECT_TRUE(engine->isPrimed());
}

TEST_F(DictationRouterTest, AParkedTakeThatFailsKeepsItsRecording) {
  struct Case {
    const char* name;
    QString text;
    Milliseconds decodeTime;
    bool engineGone;
    bool modelMissing;
    QString line;
  };
  const std::vector<Case> cases{
      {"blank text", QStringLiteral("  \n"), Milliseconds(0), false, false,
       QStringLiteral("dictation: parked take decoded to nothing — recording kept")},
      {"past the deadline", QStringLiteral("late words"), Milliseconds(9000), false, false,
       QStringLiteral("dictation: parked take's decode outlived its deadline — recording kept, decode abandoned")},
      {"whisper never ready", QStringLiteral("words"), Milliseconds(0), false, true,
       QStringLiteral("dictation: parked take, whisper did not become ready")},
      {"engine gone", QStringLiteral("words"), Milliseconds(0), true, false, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(whisperModelsFolder()).removeRecursively();
    QDir(dictationUnrecoveredFolder()).removeRecursively();
    reader.answer = odds({{"ja", 0.9}, {"en", 0.1}});
    makeRouter();
    if (!c.modelMissing) test::installModel(test::kLarge);
    whisperTake.text = c.text;
    decodeTime = c.decodeTime;
    LogCapture log;
    if (c.engineGone) engine.reset();
    const auto parked = parkedAfter(speechLike(3.0), 10.0);  // deadline 8 s
    ASSERT_TRUE(parked);
    const qint64 generation = engine ? engine->takeGeneration() : 0;
    const ParkedTake::Outcome outcome = delivered(parked, Milliseconds(12000));
    ASSERT_TRUE(std::holds_alternative<ParkedTake::Failed>(outcome));
    const auto kept = std::get<ParkedTake::Failed>(outcome).keptFile;
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, *parked->parkedFile) << "the parked file moved";
    EXPECT_TRUE(QFileInfo::exists(QDir(dictationUnrecoveredFolder()).filePath(*kept)));
    if (!c.line.isEmpty()) {
      EXPECT_TRUE(log.contains(c.line)) << textOf(log).toStdString();
    }
    EXPECT_EQ(HomeEngineStore().read().first, HomeEngine::Parakeet) << "a failure moves no home";
    if (c.decodeTime.count() > 0) {
      EXPECT_EQ(engine->takeGeneration(), generation + 1);
      EXPECT_FALSE(engine->isPrimed());
      EXPECT_FALSE(engine->pipe());
    }
  }
}

TEST_F(DictationRouterTest, ARetryOfAFailedTakeReusesItsKeptRecording) {
  reader.answer = odds({{"ja", 0.9}, {"en", 0.1}});
  makeRouter();
  test::installModel(test::kLarge);
  whisperTake.text = QString();
  const auto parked = parkedAfter(speechLike(3.0), 3.0);
  ASSERT_TRUE(parked);
  const auto kept = std::get<ParkedTake::Failed>(delivered(parked, Milliseconds(3000))).keptFile;
  ASSERT_TRUE(kept);
  const auto files = [] { return QDir(dictationUnrecoveredFolder()).entryList(QDir::Files); };
  EXPECT_EQ(files().size(), 1);

  auto retried = launch(parked->retry(kept));
  test::pump();
  ASSERT_TRUE(retried->value && *retried->value);
  EXPECT_EQ((*retried->value)->reason, ParkedTake::Reason::WhisperCold);
  EXPECT_FALSE((*retried->value)->parkedFile);
  const ParkedTake::Outcome again = delivered(*retried->value, Milliseconds(3000));
  EXPECT_EQ(std::get<ParkedTake::Failed>(again).keptFile, kept);
  EXPECT_EQ(files().size(), 1) << "nothing written anew";

  QFile::remove(QDir(dictationUnrecoveredFolder()).filePath(*kept));
  whisperTake.text = QStringLiteral("second time lucky");
  auto third = launch(parked->retry(kept));
  test::pump();
  ASSERT_TRUE(third->value && *third->value);
  const ParkedTake::Outcome lucky = delivered(*third->value, Milliseconds(3000));
  ASSERT_TRUE(std::holds_alternative<ParkedTake::Delivered>(lucky));
  EXPECT_EQ(std::get<ParkedTake::Delivered>(lucky).text, QStringLiteral("second time lucky"));
}

TEST_F(DictationRouterTest, TakesQueuedBehindAnAbandonedDecodeAreSkipped) {
  makeRouter();
  readyWhisper();
  decodeTime = Milliseconds(5000);
  const qint64 old = engine->takeGeneration();
  auto first = launch(engine->takeGate()->run<WhisperTake>(
      [this, old] { return engine->transcribeRoutedTake(speechLike(1.0), true, old); }));
  auto queued = launch(engine->takeGate()->run<WhisperTake>(
      [this, old] { return engine->transcribeRoutedTake(speechLike(1.0), true, old); }));
  settle(Milliseconds(500));
  LogCapture log;
  engine->abandonRoutedDecode(old + 7);  // not the current one: nothing happens
  EXPECT_EQ(engine->takeGeneration(), old);
  engine->abandonRoutedDecode(old);
  EXPECT_EQ(engine->takeGeneration(), old + 1);
  auto fresh = launch(engine->takeGate()->run<WhisperTake>(
      [this, old] { return engine->transcribeRoutedTake(speechLike(1.0), true, old + 1); }));
  settle(Milliseconds(5200));
  EXPECT_TRUE(fresh->done) << "a new take does not wait for the abandoned decode";
  settle(Milliseconds(5000));
  ASSERT_TRUE(first->done && queued->done);
  EXPECT_EQ(first->value->text, QStringLiteral("whisper words")) << "the abandoned decode runs to its end";
  EXPECT_EQ(*queued->value, WhisperTake{});
  EXPECT_EQ(decodedSamples.size(), 2);
  EXPECT_EQ(countOf(log, QStringLiteral("a routed whisper take was queued behind an abandoned decode")), 1);
}

struct QuietMic final : DictationMicHandle {
  void stop() override {}
};

TEST_F(DictationRouterTest, ThroughTheEngineATakeIsRoutedAndAParkedOneReachesItsReport) {
  reader.answer = odds({{"ja", 0.9}, {"en", 0.1}});
  DictationRouter::Options options;
  options.parakeet = parakeet;
  options.reader = &reader;
  router = std::make_shared<DictationRouter>(std::move(options));
  WhisperDictationEngine::Options engineOptions;
  engineOptions.recognizer = router;
  engineOptions.microphoneAllowed = []() -> QCoro::Task<bool> { co_return true; };
  engineOptions.micStart = [](DictationMicTap::Config) -> QCoro::Task<std::shared_ptr<DictationMicHandle>> {
    co_return std::make_shared<QuietMic>();
  };
  engineOptions.uptime = [] { return double(Clock::shared().monotonic().count()) / 1000.0; };
  engine = std::make_unique<WhisperDictationEngine>(std::move(engineOptions));
  settle();
  EXPECT_EQ(engine->name(), DictationRouter::name());
  EXPECT_TRUE(engine->ready());
  EXPECT_TRUE(reader.isLoaded()) << "the router's warm-up loads the reader";

  auto started = launch(engine->startSession([](const DictationUpdate&) {}));
  settle();
  ASSERT_TRUE(started->done && !started->error) << started->errorText().toStdString();
  engine->retainSamples(speechLike(3.0), engine->sessionGeneration());
  settle(Milliseconds(3000));
  auto finished = launch(engine->finishSession());
  settle(Milliseconds(1000));
  ASSERT_TRUE(finished->done && !finished->error) << finished->errorText().toStdString();
  EXPECT_EQ(*finished->value, QString()) << "Whisper was not loaded: the take waits";
  const DictationTakeReport report = engine->report();
  ASSERT_TRUE(report.parkedTake);
  EXPECT_EQ(report.parkedTake->reason, ParkedTake::Reason::WhisperMissing);
  ASSERT_TRUE(report.routeSummary);
  EXPECT_EQ(report.routeSummary->route, Route::Parked);
  EXPECT_FALSE(report.liveTrusted);
}

// The routed decode itself, on the scripted recognizer.
class RoutedTakeTest : public DictationRouterTest {
 protected:
  void makeEngine() {
    WhisperDictationEngine::Options options;
    options.microphoneAllowed = []() -> QCoro::Task<bool> { co_return true; };
    engine = std::make_unique<WhisperDictationEngine>(std::move(options));
    settle();
    test::installModel(test::kLarge);
  }
  WhisperTake decode(const QVector<float>& samples, bool bypass) {
    auto decoded = launch(engine->transcribeRoutedTake(samples, bypass, engine->takeGeneration()));
    settle(Milliseconds(2000));
    EXPECT_TRUE(decoded->done);
    return decoded->value.value_or(WhisperTake{QStringLiteral("<none>")});
  }
};

TEST_F(RoutedTakeTest, AShortTakeIsOneWindowReadAndDecodedInItsLanguage) {
  recognizer.languageHandler = [](const QVector<float>&) {
    return LanguageDetection{QStringLiteral("ja"), {{QStringLiteral("ja"), std::log(0.8f)}, {QStringLiteral("en"), std::log(0.2f)}}};
  };
  recognizer.transcribeHandler = [](const QVector<float>&, const DecodingOptions&) {
    return QVector<TranscriptionResult>{test::resultOf({" こんにちは、今日は良い天気ですね。明日も晴れるでしょう。"})};
  };
  makeEngine();
  LogCapture log;
  const WhisperTake take = decode(speechLike(10.0), true);
  EXPECT_EQ(take.language, QStringLiteral("ja"));
  ASSERT_EQ(take.detected.size(), 1);
  EXPECT_EQ(take.detected[0].language, QStringLiteral("ja"));
  EXPECT_NEAR(take.detected[0].p, 0.8, 1e-4);
  EXPECT_FALSE(take.text.isEmpty());
  ASSERT_TRUE(take.profile);
  EXPECT_TRUE(take.profile->cold);
  EXPECT_EQ(recognizer.transcriptions.last().options.language, QStringLiteral("ja"));
  EXPECT_TRUE(log.contains(QStringLiteral("for 10.5s of audio, 1 window(s), languages ja (allowlist bypassed)")))
      << textOf(log).toStdString();
}

TEST_F(RoutedTakeTest, ShortTextOfASpeakingWindowGetsASecondPassAndTheLongerWins) {
  struct Case {
    const char* name;
    double seconds;
    QString first;
    QString second;
    QString expected;
    int passes;
  };
  const std::vector<Case> cases{
      {"too short, the retry wins", 5.0, QStringLiteral("Hi"), QStringLiteral("Hi there you"), QStringLiteral("Hi there you"), 2},
      {"a tie keeps the first", 5.0, QStringLiteral("ab"), QStringLiteral("cd"), QStringLiteral("ab"), 2},
      {"under 2 s voiced never retries", 1.5, QStringLiteral("Hi"), QStringLiteral("Hi there you"), QStringLiteral("Hi"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recognizer.transcriptions.clear();
    recognizer.transcribeHandler = [c](const QVector<float>&, const DecodingOptions& options) {
      const QString text = options.temperatureFallbackCount == 0 ? c.second : c.first;
      return QVector<TranscriptionResult>{test::resultOf({text.toUtf8().constData()})};
    };
    makeEngine();
    LogCapture log;
    EXPECT_EQ(decode(speechLike(c.seconds), true).text, c.expected);
    EXPECT_EQ(recognizer.transcriptions.size(), c.passes);
  }
}

TEST_F(RoutedTakeTest, AnExplicitLanguageSkipsDetectionUnlessBypassedAndFailedDetectionsFallBack) {
  makeEngine();
  defaults.set(QStringLiteral("dictationLocale"), QStringLiteral("de"));
  recognizer.languageError = QStringLiteral("no languages");
  LogCapture log;
  const WhisperTake chosen = decode(speechLike(3.0), false);
  EXPECT_EQ(chosen.language, QStringLiteral("de"));
  EXPECT_TRUE(chosen.detected.isEmpty());
  const WhisperTake bypassed = decode(speechLike(3.0), true);
  EXPECT_EQ(bypassed.language, std::nullopt);
  EXPECT_TRUE(log.contains(QStringLiteral("languages auto (allowlist bypassed)"))) << textOf(log).toStdString();
}

TEST_F(RoutedTakeTest, ALongTakeIsCutAtItsQuietestPointsIntoWindowsOfAtMostThirtySeconds) {
  QVector<float> take = speechLike(20.0);
  take += QVector<float>(16000, 0.0f);
  take += speechLike(24.0);
  const auto chunks = chunkTakeByVoice(take, 480000, 16000);
  ASSERT_EQ(chunks.size(), 2);
  EXPECT_GT(chunks[0].first + chunks[0].second.size(), 328000);
  EXPECT_LT(chunks[0].second.size(), 348000);
  EXPECT_EQ(chunks[1].first, chunks[0].second.size());
  EXPECT_EQ(chunks[1].first + chunks[1].second.size(), take.size());
  EXPECT_EQ(chunkTakeByVoice(speechLike(10.0), 480000, 16000).size(), 1);

  makeEngine();
  LogCapture log;
  decode(take, true);
  EXPECT_TRUE(log.contains(QStringLiteral("2 window(s)"))) << textOf(log).toStdString();
}

}  // namespace
}  // namespace brevio

namespace brevio {
namespace {

// A spoken take, then a quiet of `quietSeconds` with the mic's own hiss.
QVector<float> spokenThenQuiet(double speechSeconds, double quietSeconds) {
  QVector<float> samples = speechLike(speechSeconds);
  for (qsizetype i = 0; i < qsizetype(quietSeconds * 16000); ++i) samples << 0.0005f * std::sin(float(i) * 1.3f);
  return samples;
}

class PausedTakeTest : public DictationRouterTest {
 protected:
  void SetUp() override {
    DictationRouterTest::SetUp();
    parakeet->saysWhatItHeard = true;
    makeRouter();
  }
  std::shared_ptr<test::Outcome<QString>> atPause(const QVector<float>& soFar) {
    auto decoding = launch(router->transcribeAtPause(soFar));
    settle();
    return decoding;
  }
  static QString wordsOf(qsizetype samples) { return QStringLiteral("words of %1 samples").arg(samples); }

  // Holds the key over `more` in the mic's 20 ms blocks, as the engine
  // follows the voice: a pause decodes the take so far, and voice after
  // one is told to the router.
  void hold(QVector<float> more) {
    for (qsizetype at = 0; at < more.size(); at += 320) {
      held += more.mid(at, 320);
      const bool paused = watch.follow(held);
      if (const std::optional<VoiceQuiet> quiet = watch.takeResumed()) router->voiceResumed(*quiet);
      if (paused) {
        pausedAt << held.size();
        pauses << atPause(held);
      }
    }
  }

  VoicePauseWatch watch;
  QVector<float> held;  // the take so far
  QVector<qsizetype> pausedAt;
  QVector<std::shared_ptr<test::Outcome<QString>>> pauses;
};

TEST_F(PausedTakeTest, AKeyUpAfterThePauseKeepsItsDecodeAndTailReadAndDecodesNothingMore) {
  auto began = launch(router->beginTake());
  const QVector<float> take = spokenThenQuiet(3.0, 0.6);
  const QVector<float> soFar = take.first(take.size() - 16000 * 4 / 10);  // 0.2 s after the last word
  auto paused = atPause(soFar);
  ASSERT_TRUE(paused->done);
  EXPECT_EQ(paused->value, wordsOf(soFar.size())) << "the preview shows the pause's decode";
  EXPECT_EQ(router->pauseDecodeSamples(), soFar.size());
  EXPECT_EQ(reader.readSizes.size(), 1) << "the tail window is read at the pause";

  auto routed = launch(router->transcribe(take, 4.1));
  settle(Milliseconds(1000));
  ASSERT_TRUE(routed->done);
  EXPECT_EQ(routed->value, wordsOf(soFar.size()));
  EXPECT_EQ(parakeet->decodedSizes, (QVector<qsizetype>{soFar.size()})) << "no decode at key-up";
  EXPECT_EQ(reader.readSizes.size(), 1) << "no language read at key-up";
  ASSERT_TRUE(router->routeSummary());
  EXPECT_EQ(router->routeSummary()->engine, HomeEngine::Parakeet);
  EXPECT_TRUE(router->liveTrusted());
}

TEST_F(PausedTakeTest, VoiceAfterThePauseStopsItsDecodeAndTheWholeTakeIsDecodedAtKeyUp) {
  parakeet->decodeTime = Milliseconds(2000);
  auto began = launch(router->beginTake());
  const QVector<float> first = spokenThenQuiet(2.0, 0.2);
  auto paused = launch(router->transcribeAtPause(first));
  settle(Milliseconds(500));
  ASSERT_FALSE(paused->done) << "the pause's decode still runs";
  // The user speaks again and lets go mid-word, the pause's decode still running.
  QVector<float> take = first + speechLike(1.5);
  auto routed = launch(router->transcribe(take, 4.2));
  settle(Milliseconds(5000));
  ASSERT_TRUE(routed->done);
  EXPECT_FALSE(routed->error) << routed->errorText().toStdString();
  EXPECT_EQ(routed->value, wordsOf(take.size())) << "every word of the take";
  EXPECT_EQ(parakeet->stopped, 1) << "the pause's decode was stopped, not waited out";
  EXPECT_EQ(parakeet->decodedSizes.last(), take.size());
  EXPECT_EQ(reader.readSizes.size(), 2) << "the tail is read again at key-up";
}

TEST_F(PausedTakeTest, AKeyUpWhileThePausesDecodeRunsWaitsForItAndAStoppedPreviewLeavesItRunning) {
  parakeet->decodeTime = Milliseconds(800);
  auto began = launch(router->beginTake());
  const QVector<float> take = spokenThenQuiet(3.0, 0.3);
  CancellationSource preview;
  auto paused = launch(router->transcribeAtPause(take, preview.token()));
  settle(Milliseconds(100));
  preview.cancel();  // the key-up ends the preview's wait
  settle(Milliseconds(50));
  ASSERT_TRUE(paused->done);
  EXPECT_TRUE(paused->error);
  auto routed = launch(router->transcribe(take, 3.8));
  settle(Milliseconds(2000));
  ASSERT_TRUE(routed->done);
  EXPECT_EQ(routed->value, wordsOf(take.size()));
  EXPECT_EQ(parakeet->decodes, 1);
  EXPECT_EQ(parakeet->stopped, 0);
}

TEST_F(PausedTakeTest, APreviewOfNewVoiceOrANewTakeDropsWhatThePauseMade) {
  parakeet->decodeTime = Milliseconds(2000);
  auto began = launch(router->beginTake());
  const QVector<float> first = spokenThenQuiet(2.0, 0.2);
  auto paused = launch(router->transcribeAtPause(first));
  settle(Milliseconds(100));
  auto preview = launch(router->transcribePreview(first + speechLike(1.0)));
  settle(Milliseconds(100));
  EXPECT_EQ(parakeet->stopped, 1);
  EXPECT_EQ(router->pauseDecodeSamples(), 0);

  auto again = launch(router->transcribeAtPause(first));
  settle(Milliseconds(100));
  auto next = launch(router->beginTake());
  settle(Milliseconds(100));
  EXPECT_EQ(parakeet->stopped, 2);
  EXPECT_EQ(router->pauseDecodeSamples(), 0);
  settle(Milliseconds(5000));
}

TEST_F(PausedTakeTest, AQuietOfASecondSettlesTheWordsBeforeItAndAKeyUpMidWordDecodesOnlyWhatFollows) {
  auto began = launch(router->beginTake());
  hold(spokenThenQuiet(2.0, 1.4));
  ASSERT_EQ(pausedAt.size(), 1);
  EXPECT_EQ(parakeet->decodedSizes, (QVector<qsizetype>{pausedAt[0]}));
  const QString first = wordsOf(pausedAt[0]);

  hold(speechLike(1.5).mid(8000) + spokenThenQuiet(1.0, 1.2).mid(8000));
  const qsizetype seam = router->settledSeam();
  EXPECT_GT(seam, pausedAt[0]) << "in the quiet after the words the pause decoded";
  EXPECT_LT(seam, 16000 * 4) << "before the voice after it";
  ASSERT_EQ(pausedAt.size(), 2);
  EXPECT_EQ(parakeet->decodedSizes.last(), pausedAt[1] - seam) << "the second pause decodes what follows the first quiet";
  const QString second = first + u' ' + wordsOf(pausedAt[1] - seam);
  EXPECT_EQ(pauses[1]->value, second);

  // The user speaks on and lets go mid-word.
  hold(speechLike(0.8).mid(8000));
  const qsizetype laterSeam = router->settledSeam();
  EXPECT_GT(laterSeam, pausedAt[1]);
  auto routed = launch(router->transcribe(held, 9.0));
  settle(Milliseconds(1000));
  ASSERT_TRUE(routed->done);
  EXPECT_FALSE(routed->error) << routed->errorText().toStdString();
  EXPECT_EQ(routed->value, second + u' ' + wordsOf(held.size() - laterSeam)) << "every word of the take";
  EXPECT_EQ(parakeet->decodedSizes.last(), held.size() - laterSeam) << "the key-up decodes what followed the last quiet";
  EXPECT_EQ(parakeet->decodes, 3);
  EXPECT_EQ(parakeet->stopped, 0);
  EXPECT_EQ(router->settledSeam(), 0) << "kept for this take alone";
}

TEST_F(PausedTakeTest, VoiceAfterAShortQuietStopsThePausesDecodeAsItComesAndTheKeyUpDecodesTheWholeTake) {
  parakeet->decodeTime = Milliseconds(2000);
  auto began = launch(router->beginTake());
  hold(spokenThenQuiet(2.0, 0.5));
  ASSERT_EQ(pausedAt.size(), 1);
  ASSERT_FALSE(pauses[0]->done) << "the pause's decode still runs";
  hold(speechLike(1.0).mid(8000));
  settle(Milliseconds(50));
  EXPECT_EQ(parakeet->stopped, 1) << "stopped when the voice came, before any key-up";
  EXPECT_EQ(router->pauseDecodeSamples(), 0);
  EXPECT_EQ(router->settledSeam(), 0);
  auto routed = launch(router->transcribe(held, 4.0));
  settle(Milliseconds(5000));
  ASSERT_TRUE(routed->done);
  EXPECT_EQ(routed->value, wordsOf(held.size()));
}

TEST_F(PausedTakeTest, SettledWordsThatWereStoppedOrBelongToAnotherTakeAreDecodedAgain) {
  auto began = launch(router->beginTake());
  parakeet->decodeTime = Milliseconds(5000);
  hold(spokenThenQuiet(2.0, 1.4) + speechLike(0.5).mid(8000));
  ASSERT_GT(router->settledSeam(), 0) << "settled while its decode still runs";
  // Another take begins: what the last one settled is not this one's.
  auto next = launch(router->beginTake());
  settle(Milliseconds(50));
  EXPECT_EQ(router->settledSeam(), 0);
  EXPECT_EQ(parakeet->stopped, 1);
  parakeet->decodeTime = Milliseconds(0);
  auto routed = launch(router->transcribe(held, 4.5));
  settle(Milliseconds(1000));
  ASSERT_TRUE(routed->done);
  EXPECT_EQ(routed->value, wordsOf(held.size()));
}

}  // namespace
}  // namespace brevio
