// The meeting controller's brain is built when the keyring answered for the
// chosen provider's key: the interface never waits on the keyring, notes and
// questions wait for the brain, and a provider change wins over a late answer.
#include "MeetingControllerFixture.h"

#include "brain/KeychainStore.h"
#include "meeting/MeetingQuestions.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/SecretStore.h"
#include "support/SilentKeyring.h"
#include "support/KeyringCalls.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <map>

namespace brevio {
namespace {

// The brain each provider gets, given by the test when it decides the
// keyring answered.
class MeetingControllerBrain : public MeetingController {
 public:
  void SetUp() override {
    MeetingController::SetUp();
    services.makeBrain = [this](BrainKind kind) -> QCoro::Task<BuiltBrain> {
      ++brainReads[kind];
      const AsyncGate<BuiltBrain> answer = answers[kind];
      QCoro::Task<BuiltBrain> waiting = answer.wait();
      BuiltBrain built = co_await waiting;
      co_return built;
    };
  }

  void choose(const char* provider) {
    defaults->set(QLatin1String(kBrainProviderKey), QString::fromLatin1(provider));
    NotificationCenter::shared().post(QLatin1String(kBrainChangedNotification));
    test::pump();
  }

  static std::shared_ptr<ScriptedBrain> brainSaying(const char* reply) {
    auto made = std::make_shared<ScriptedBrain>();
    made->reply = QString::fromUtf8(reply);
    return made;
  }

  bool settled() { return runUntil([&] { return !controller->brainBeingBuilt() && !model.isAnswering(); }); }

  std::map<BrainKind, AsyncGate<BuiltBrain>> answers;
  std::map<BrainKind, int> brainReads;
};

TEST_F(MeetingControllerBrain, AQuestionWaitsForTheKeyAndALateAnswerForAnEarlierProviderIsDropped) {
  defaults->set(QLatin1String(kBrainProviderKey), QStringLiteral("openai"));
  make();
  EXPECT_TRUE(controller->brainBeingBuilt());

  controller->questions().ask(QStringLiteral("What did we agree?"), std::nullopt);
  EXPECT_TRUE(model.isAnswering()) << "a question asked before the key arrived must wait, not say no model is set up";
  EXPECT_EQ(model.answer(), QString());

  choose("anthropic");
  const auto openai = brainSaying("From the old provider.");
  const auto anthropic = brainSaying("From the provider chosen last.");
  answers[BrainKind::Anthropic].open(BuiltBrain{anthropic, std::nullopt});
  ASSERT_TRUE(settled());
  EXPECT_EQ(model.answer(), QStringLiteral("From the provider chosen last."));

  // The keyring answers for the earlier provider only now.
  answers[BrainKind::OpenAI].open(BuiltBrain{openai, std::nullopt});
  test::pump();
  EXPECT_FALSE(controller->brainBeingBuilt());
  controller->questions().ask(QStringLiteral("And the date?"), std::nullopt);
  ASSERT_TRUE(settled());
  EXPECT_EQ(model.answer(), QStringLiteral("From the provider chosen last."));
  EXPECT_EQ(openai->calls, 0) << "the late answer for the earlier provider replaced the brain";
  EXPECT_EQ(anthropic->calls, 2);
  EXPECT_TRUE(model.brainConfigured());
}

TEST_F(MeetingControllerBrain, ANoteWaitsForTheKeyAndSaysSoWhenTheKeyringFailed) {
  defaults->set(QLatin1String(kBrainProviderKey), QStringLiteral("openai"));
  make();
  startRecording();
  EXPECT_FALSE(bannerText()) << "a key still being read is no missing model";
  processors.back()->recorded = {toneTrack(48000), toneTrack(48000), toneTrack(48000)};
  controller->toggleRecording(false);
  ASSERT_TRUE(runUntil([&] { return model.processingStage() == ProcessingStage::Summarizing; }));
  for (int i = 0; i < 20; ++i) {
    test::advance(clock.clock, 100ms, 100ms);
    QTest::qWait(5);
  }
  EXPECT_TRUE(notesIn(vault).isEmpty()) << "the note went out before the key was read";
  EXPECT_TRUE(model.isGeneratingNote());

  KeychainReadFailure unanswered;
  unanswered.kind = KeychainReadFailure::Kind::Other;
  answers[BrainKind::OpenAI].open(BuiltBrain{nullptr, unanswered});
  ASSERT_TRUE(runUntil([&] { return noteWorkDone(); }));
  const QStringList notes = notesIn(vault);
  ASSERT_EQ(notes.size(), 1);
  const QString text = readAll(notes.first());
  EXPECT_TRUE(text.contains(QStringLiteral("You: we agreed to ship"))) << text.toStdString();
  EXPECT_EQ(bannerText(), QStringLiteral("Note saved, no summary. ") + keyringFailureMessage(SecretStatus::Other));
  EXPECT_FALSE(model.brainConfigured());

  // Once the keyring failed, the next use asks it again rather than keep
  // the failure for good.
  answers[BrainKind::OpenAI] = AsyncGate<BuiltBrain>();
  controller->questions().ask(QStringLiteral("What did we agree?"), std::nullopt);
  EXPECT_EQ(brainReads[BrainKind::OpenAI], 2);
  answers[BrainKind::OpenAI].open(BuiltBrain{brainSaying("Ship on Friday."), std::nullopt});
  ASSERT_TRUE(settled());
  EXPECT_EQ(model.answer(), QStringLiteral("Ship on Friday."));
  EXPECT_TRUE(model.brainConfigured());
}

// The settings file edited by hand while the app runs announces nothing: the
// controller follows the stored choice all the same.
TEST_F(MeetingControllerBrain, AHandEditOfTheChosenProviderIsUsedWithoutAnAnnouncement) {
  defaults->set(QLatin1String(kBrainProviderKey), QStringLiteral("openai"));
  make();
  answers[BrainKind::OpenAI].open(BuiltBrain{brainSaying("From OpenAI."), std::nullopt});
  ASSERT_TRUE(settled());

  QFile file(defaults->filePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
  file.close();
  stored.insert(QLatin1String(kBrainProviderKey), QStringLiteral("anthropic"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(QJsonDocument(stored).toJson());
  file.close();
  defaults->takeOutsideEdits();
  test::pump();
  EXPECT_EQ(brainReads[BrainKind::Anthropic], 1);

  answers[BrainKind::Anthropic].open(BuiltBrain{brainSaying("From Anthropic."), std::nullopt});
  controller->questions().ask(QStringLiteral("What did we agree?"), std::nullopt);
  ASSERT_TRUE(settled());
  EXPECT_EQ(model.answer(), QStringLiteral("From Anthropic."));
}

// Inside a private session (the test below): the real keyring store over a
// Secret Service that never answers. No keyring call is made on the
// interface's thread: each would hold it until the keyring's deadline.
TEST_F(MeetingController, DISABLED_NeverWaitsOnTheRealKeyringThatNeverAnswers) {
  test::SilentKeyring silent;
  ASSERT_TRUE(silent.isServing());
  KeyringSecretStore keyring(1500);
  test::KeyringCallsOnThisThread onTheInterface(keyring);
  SecretStore::overrideShared(&onTheInterface);
  std::vector<BrainKind> reads;
  services.makeBrain = [&reads](BrainKind kind) {
    reads.push_back(kind);
    return makeBrainProviderWhenAnswered(kind);
  };
  defaults->set(QLatin1String(kBrainProviderKey), QStringLiteral("openai"));

  make();
  EXPECT_TRUE(controller->brainBeingBuilt());
  controller->questions().ask(QStringLiteral("What did we agree?"), std::nullopt);
  // The provider changes while its predecessor's key is still being read.
  defaults->set(QLatin1String(kBrainProviderKey), QStringLiteral("anthropic"));
  NotificationCenter::shared().post(QLatin1String(kBrainChangedNotification));
  for (QDeadlineTimer limit(std::chrono::seconds(90));
       (reads.size() < 2 || controller->brainBeingBuilt()) && !limit.hasExpired();)
    QTest::qWait(20);
  ASSERT_FALSE(controller->brainBeingBuilt());
  EXPECT_EQ(reads, (std::vector<BrainKind>{BrainKind::OpenAI, BrainKind::Anthropic}));
  EXPECT_EQ(onTheInterface.made(), "") << "the launch or the provider change waited on the keyring";
  EXPECT_FALSE(model.brainConfigured());
  EXPECT_TRUE(controller->brainKeyFailure());
  ASSERT_TRUE(runUntil([&] { return !model.isAnswering(); }));
  EXPECT_EQ(model.answer(), keyringFailureMessage(SecretStatus::TimedOut));

  controller.reset();
  secretCallers().drain();
  SecretStore::overrideShared(nullptr);
}

TEST(MeetingControllerKeyring, ARealKeyringThatNeverAnswersNeverHoldsTheController) {
  test::expectPassesInPrivateSession(QStringLiteral("MeetingController.DISABLED_NeverWaitsOnTheRealKeyringThatNeverAnswers"));
}

}  // namespace
}  // namespace brevio
