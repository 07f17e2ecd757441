#include "settings/CopilotPage.h"

#include "brain/BrainKeyField.h"
#include "brain/CustomEndpointFields.h"
#include "brain/KeyStore.h"
#include "brain/LocalModel.h"
#include "brain/OllamaService.h"
#include "brain/OllamaSetupView.h"
#include "brain/ScriptedHttpServer.h"
#include "platform/core/Analytics.h"
#include "platform/core/NotificationCenter.h"
#include "settings/SettingsFixture.h"
#include "support/KeyringCalls.h"
#include "support/SilentKeyring.h"
#include "support/TestSupport.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"

#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace brevio {
namespace {

using test::SettingsTest;

class CopilotPageTest : public SettingsTest {
 protected:
  CopilotPageTest() {
    Analytics::resetState();
    Analytics::setLaunchArguments({QStringLiteral("tavlin")});
    NotificationCenter::shared().observe(QLatin1String(kBrainChangedNotification), &context,
                                         [this](const QVariant&) { ++brainChanges; });
  }
  ~CopilotPageTest() override { Analytics::resetState(); }
  QStringList events() const {
    QStringList list;
    for (const Analytics::Event& event : Analytics::queuedEvents()) list << event.name + QLatin1Char('=') + event.label;
    return list;
  }
  QObject context;
  int brainChanges = 0;
};

TEST_F(CopilotPageTest, NothingStoredOpensOnTheRelay) {
  CopilotPage page;
  EXPECT_FALSE(page.useOwnModel());
  EXPECT_TRUE(page.relayTile()->isSelected());
  EXPECT_TRUE(page.relayCaption()->isVisibleTo(&page));
  EXPECT_FALSE(page.ownSection()->isVisibleTo(&page));
  EXPECT_EQ(page.ownKind(), BrainKind::Kimi);
}

// "Tavlin AI" could be picked with no relay address set, and nothing said
// it would not work until a meeting's note failed.
TEST_F(CopilotPageTest, TheRelayWithoutAnAddressSaysItCannotWork) {
  {
    CopilotPage page;
    page.chooseOwnModel(false);
    EXPECT_TRUE(page.relayCaption()->isVisibleTo(&page));
    EXPECT_EQ(page.relayCaption()->text(), QString::fromLatin1(CopilotPage::kRelayMissing));
    EXPECT_EQ(page.relayCaption()->tone(), SettingCaption::Tone::warning);
  }
  defaults().set(QStringLiteral("relayBaseURL"), QStringLiteral("https://relay.example.org"));
  CopilotPage page;
  EXPECT_EQ(page.relayCaption()->text(), QString::fromLatin1(CopilotPage::kRelayPrivacy));
  EXPECT_EQ(page.relayCaption()->tone(), SettingCaption::Tone::info);
}

TEST_F(CopilotPageTest, OwnModelWithoutAKeyKeepsTheRelayInUse) {
  defaults().set(QStringLiteral("relayBaseURL"), QStringLiteral("https://relay.example.org"));
  defaults().set(QStringLiteral("brainProvider"), QStringLiteral("no-such-kind"));
  CopilotPage page;
  EXPECT_TRUE(page.relayTile()->isSelected());
  page.chooseOwnModel(false);
  page.chooseOwnModel(true);
  EXPECT_EQ(brainChanges, 0);
  EXPECT_TRUE(events().isEmpty());
  EXPECT_EQ(page.keyRow()->caption()->text(),
            QStringLiteral("Kimi K3 from Moonshot, using your own API key. Without a saved API key, Tavlin uses "
                           "Tavlin AI."));
}

// Without a relay address Tavlin AI writes nothing, yet the key row said it
// would stand in for the missing key.
TEST_F(CopilotPageTest, OwnModelWithoutAKeyOrARelaySaysNoNoteCanBeWritten) {
  CopilotPage page;
  page.chooseOwnModel(true);
  EXPECT_EQ(page.keyRow()->caption()->text(),
            QStringLiteral("Kimi K3 from Moonshot, using your own API key. No note can be written until an API key is "
                           "saved: Tavlin AI has no relay address on this computer."));
}

TEST_F(CopilotPageTest, ASavedKeyIsStoredPutInUseAndAnnounced) {
  CopilotPage page;
  page.chooseOwnModel(true);
  page.selectOwnKind(BrainKind::Anthropic);
  EXPECT_EQ(defaults().string(QStringLiteral("lastOwnBrain")), QStringLiteral("anthropic"));
  page.keyField()->setValue(QStringLiteral("   \n"));
  page.commitOwnModel(false);
  EXPECT_EQ(loadAPIKey(QStringLiteral("anthropic-key")), std::nullopt);
  EXPECT_EQ(brainChanges, 0);

  page.keyField()->setValue(QStringLiteral("  sk-ant-123 "));
  page.commitOwnModel(false);
  EXPECT_EQ(loadAPIKey(QStringLiteral("anthropic-key")), QStringLiteral("sk-ant-123"));
  EXPECT_EQ(defaults().string(QStringLiteral("brainProvider")), QStringLiteral("anthropic"));
  EXPECT_EQ(events(), QStringList{QStringLiteral("provider_changed=anthropic")});
  EXPECT_EQ(brainChanges, 2);  // the provider changed, and the key is new
  // Committing again still tells listeners to load the key, but records nothing.
  page.commitOwnModel(false);
  EXPECT_EQ(brainChanges, 3);
  EXPECT_EQ(events().size(), 1);
  // Picking another kind loads its key (none) and clears the badge.
  page.selectOwnKind(BrainKind::OpenAI);
  EXPECT_EQ(page.keyField()->value(), QString());
  EXPECT_EQ(page.badgeText(), QString());
}

TEST_F(CopilotPageTest, AKeyringThatRefusesTheKeyIsSaid) {
  m_secrets->failWrites(SecretStatus::Denied);
  CopilotPage page;
  page.chooseOwnModel(true);
  page.keyField()->setValue(QStringLiteral("sk-1"));
  page.commitOwnModel(true);
  EXPECT_EQ(page.badgeText(), QStringLiteral("Not saved"));
  EXPECT_EQ(page.keyRow()->caption()->text(), keyNotSavedMessage(SecretStatus::Denied));
  EXPECT_EQ(page.keyRow()->caption()->tone(), SettingCaption::Tone::warning);
  EXPECT_EQ(brainChanges, 0);
}

// Opening the pane with a local model server running once froze the
// program: it stored the first model it found, a keyring write that waited
// on a prompt nobody saw. Looking at the pane, and leaving it, writes nothing.
TEST_F(CopilotPageTest, LookingAtThePaneWritesNoSecrets) {
  test::ScriptedHttpServer ollama;
  ollama.setFallback([](const test::RecordedRequest&) {
    return test::ScriptedResponse::fixed(200, R"({"models":[{"name":"llama3.2:latest"},{"name":"qwen2.5:7b"}]})");
  });
  defaults().set(QLatin1String(OllamaService::kOllamaBaseURLKey), ollama.url().toString());
  defaults().set(QStringLiteral("brainProvider"), QStringLiteral("local"));
  defaults().set(QStringLiteral("lastOwnBrain"), QStringLiteral("local"));
  {
    CopilotPage page;
    ASSERT_EQ(page.ownKind(), BrainKind::Local);
    page.chooseOwnModel(true);
    ASSERT_TRUE(ollama.waitForRequests(1));
    QTest::qWait(200);
    page.disappearing();
  }
  EXPECT_EQ(m_secrets->writeCount(), 0);

  // A stored key is read, not written back, when the pane is left untouched.
  m_secrets->plant(QStringLiteral("Brevio-anthropic-key"), "sk-ant-1");
  defaults().set(QStringLiteral("brainProvider"), QStringLiteral("anthropic"));
  defaults().set(QStringLiteral("lastOwnBrain"), QStringLiteral("anthropic"));
  {
    CopilotPage page;
    ASSERT_EQ(page.ownKind(), BrainKind::Anthropic);
    page.disappearing();
  }
  EXPECT_EQ(m_secrets->writeCount(), 0);
}

// No keyring, a locked one, a silent one: reading says which and what to
// do, a typed key stays in the field with the reason it was not saved, and
// the local model (a setting) is chosen whatever the keyring does.
TEST_F(CopilotPageTest, EachKeyringFailureIsSaidAndLosesNothing) {
  for (const SecretStatus status : {SecretStatus::NoBackend, SecretStatus::Locked, SecretStatus::TimedOut}) {
    SCOPED_TRACE(secretStatusName(status).toStdString());
    m_secrets->failReads(QStringLiteral("Brevio-kimi-key"), status);
    m_secrets->failWrites(status);
    CopilotPage page;
    page.chooseOwnModel(true);
    EXPECT_EQ(page.keyRow()->caption()->text(), keyringFailureMessage(status));
    page.keyField()->setValue(QStringLiteral("sk-typed"));
    page.commitOwnModel(false);
    EXPECT_EQ(page.keyField()->value(), QStringLiteral("sk-typed"));
    // A locked keyring may be asking for its password right now: it is waited for.
    const bool waits = status == SecretStatus::Locked;
    EXPECT_EQ(page.keyRow()->caption()->text(),
              waits ? QString::fromUtf8(kWaitingForKeyringMessage) : keyNotSavedMessage(status));
    EXPECT_EQ(page.badgeText(), waits ? QStringLiteral("Waiting") : QStringLiteral("Not saved"));
    page.selectOwnKind(BrainKind::Local);
    EXPECT_FALSE(page.readingKeyring());
    QCoreApplication::processEvents();
    page.chooseOwnModel(true);
    page.ollamaSetup()->chooseModel(QStringLiteral("llama3.2"));
    EXPECT_EQ(storedLocalModel(), QStringLiteral("llama3.2"));
    EXPECT_EQ(defaults().string(QStringLiteral("brainProvider")), QStringLiteral("local"));
    defaults().remove(QStringLiteral("brainProvider"));
    defaults().remove(QLatin1String(kOllamaModelKey));
    defaults().remove(QStringLiteral("lastOwnBrain"));
  }
}

// A provider not set up yet is shown with what it needs, while the model in
// use goes on writing notes until the new one is set up; then it switches.
TEST_F(CopilotPageTest, AProviderNotSetUpYetIsShownWithItsFieldsAndTheModelInUseStays) {
  for (const BrainKind picked : {BrainKind::OpenAI, BrainKind::Local}) {
    SCOPED_TRACE(brainKindRawValue(picked).toStdString());
    m_secrets->plant(QStringLiteral("Brevio-kimi-key"), "sk-kimi-1");
    defaults().set(QStringLiteral("brainProvider"), QStringLiteral("kimi"));
    defaults().set(QStringLiteral("lastOwnBrain"), QStringLiteral("kimi"));
    brainChanges = 0;
    Analytics::resetState();
    CopilotPage page;
    ASSERT_TRUE(page.useOwnModel());
    page.selectOwnKind(picked);
    EXPECT_EQ(defaults().string(QStringLiteral("brainProvider")), QStringLiteral("kimi"));
    EXPECT_EQ(brainChanges, 0);
    EXPECT_TRUE(events().isEmpty());
    EXPECT_TRUE(page.ownTile()->isSelected());
    EXPECT_TRUE(page.ownSection()->isVisibleTo(&page));
    if (picked == BrainKind::OpenAI) {
      ASSERT_NE(page.keyField(), nullptr);
      EXPECT_EQ(page.keyField()->lineEdit()->placeholderText(), brainKeyPlaceholder(BrainKind::OpenAI));
      EXPECT_EQ(page.keyRow()->caption()->text(),
                QStringLiteral("ChatGPT from OpenAI, using your own API key. Until an API key is saved, Tavlin keeps "
                               "using Kimi (K3)."));
      page.keyField()->setValue(QStringLiteral("sk-openai-1"));
      page.commitOwnModel(false);
    } else {
      ASSERT_NE(page.ollamaSetup(), nullptr);
      EXPECT_EQ(page.localCaption()->text(), QStringLiteral("Until a model is chosen, Tavlin keeps using Kimi (K3)."));
      page.ollamaSetup()->chooseModel(QStringLiteral("llama3.2"));
    }
    EXPECT_EQ(defaults().string(QStringLiteral("brainProvider")), brainKindRawValue(picked));
    EXPECT_EQ(events(), QStringList{QStringLiteral("provider_changed=") + brainKindRawValue(picked)});
    EXPECT_TRUE(page.ownTile()->isSelected());
    defaults().remove(QLatin1String(kOllamaModelKey));
  }
}

// A keyring still waiting for its first password, its prompt perhaps open on
// the desktop: the key is not "not saved" but waits, and is saved and put in
// use once the keyring opens.
TEST_F(CopilotPageTest, AKeyForALockedKeyringWaitsAndIsSavedOnceItOpens) {
  m_secrets->failWrites(SecretStatus::Locked);
  CopilotPage page;
  page.chooseOwnModel(true);
  page.keyField()->setValue(QStringLiteral("sk-kimi-waits"));
  page.commitOwnModel(false);
  EXPECT_EQ(page.badgeText(), QStringLiteral("Waiting"));
  EXPECT_EQ(page.keyRow()->caption()->text(), QString::fromUtf8(kWaitingForKeyringMessage));
  EXPECT_EQ(page.keyRow()->caption()->tone(), SettingCaption::Tone::info);
  EXPECT_FALSE(defaults().string(QStringLiteral("brainProvider")));
  page.resize(640, 480);
  test::saveScreenshot(&page, QStringLiteral("copilot-waiting-for-keyring"));

  m_secrets->failWrites(SecretStatus::Ok);
  ASSERT_TRUE(waitFor([&] { return defaults().string(QStringLiteral("brainProvider")) == QStringLiteral("kimi"); }));
  EXPECT_EQ(loadAPIKey(QStringLiteral("kimi-key")), QStringLiteral("sk-kimi-waits"));
  EXPECT_EQ(page.badgeText(), QString());
  EXPECT_EQ(page.keyRow()->caption()->text(), providerDescription(BrainKind::Kimi));
}

// The settings file edited by hand while the app runs: the pane follows the
// stored choice, though nothing announced it.
TEST_F(CopilotPageTest, AHandEditOfTheStoredChoiceIsFollowed) {
  CopilotPage page;
  ASSERT_TRUE(page.relayTile()->isSelected());
  defaults().set(QStringLiteral("brainProvider"), QStringLiteral("custom"));
  EXPECT_EQ(brainChanges, 0);
  EXPECT_TRUE(page.useOwnModel());
  EXPECT_TRUE(page.ownTile()->isSelected());
  defaults().remove(QStringLiteral("brainProvider"));
  EXPECT_TRUE(page.relayTile()->isSelected());
}

// A keyring that does not answer leaves what the user typed in the field and
// says why it was not stored.
TEST_F(CopilotPageTest, AKeyringThatDoesNotAnswerKeepsTheTypedKey) {
  m_secrets->failWrites(SecretStatus::TimedOut);
  CopilotPage page;
  page.chooseOwnModel(true);
  page.keyField()->setValue(QStringLiteral("sk-typed"));
  page.commitOwnModel(false);
  EXPECT_EQ(page.keyField()->value(), QStringLiteral("sk-typed"));
  EXPECT_EQ(page.keyRow()->caption()->text(), keyNotSavedMessage(SecretStatus::TimedOut));
  m_secrets->failWrites(SecretStatus::Ok);
  page.commitOwnModel(false);
  EXPECT_EQ(loadAPIKey(QStringLiteral("kimi-key")), QStringLiteral("sk-typed"));
}

// A keyring that does not answer never holds the pane: it opens at once,
// its key field waiting empty and disabled, then says the keyring could not
// be used, keeps the provider in use, and keeps what the user types next.
TEST_F(CopilotPageTest, AKeyringThatDoesNotAnswerNeverHoldsThePane) {
  m_secrets->plant(QStringLiteral("Brevio-anthropic-key"), "sk-ant-1");
  defaults().set(QStringLiteral("brainProvider"), QStringLiteral("anthropic"));
  m_secrets->holdAnswers();
  bool eventLoopRan = false;
  QTimer::singleShot(0, [&eventLoopRan] { eventLoopRan = true; });
  CopilotPage page;
  page.resize(640, 560);
  page.show();
  ASSERT_TRUE(page.readingKeyring());
  EXPECT_EQ(page.keyField()->value(), QString());
  EXPECT_FALSE(page.keyField()->isEnabled());
  EXPECT_EQ(page.keyRow()->caption()->text(), QString::fromUtf8(CopilotPage::kReadingKeyring));
  ASSERT_TRUE(waitFor([&] { return eventLoopRan; }));
  EXPECT_TRUE(page.readingKeyring());
  page.chooseOwnModel(true);
  page.commitOwnModel(false);
  EXPECT_EQ(m_secrets->writeCount(), 0);
  test::saveScreenshot(&page, QStringLiteral("copilot-reading-keyring"));

  m_secrets->failReads(QStringLiteral("Brevio-anthropic-key"), SecretStatus::TimedOut);
  m_secrets->releaseAnswers();
  ASSERT_TRUE(waitFor([&] { return !page.readingKeyring(); }));
  EXPECT_TRUE(page.keyField()->isEnabled());
  EXPECT_EQ(page.keyField()->value(), QString());
  EXPECT_EQ(page.keyRow()->caption()->text(), keyringFailureMessage(SecretStatus::TimedOut));
  EXPECT_EQ(page.keyRow()->caption()->tone(), SettingCaption::Tone::warning);
  EXPECT_EQ(page.badgeText(), QString());
  EXPECT_EQ(defaults().string(QStringLiteral("brainProvider")), QStringLiteral("anthropic"));
  test::saveScreenshot(&page, QStringLiteral("copilot-keyring-unreadable"));

  m_secrets->failWrites(SecretStatus::TimedOut);
  page.keyField()->setValue(QStringLiteral("sk-typed"));
  page.commitOwnModel(false);
  ASSERT_TRUE(waitFor([&] { return page.probe().kind == BrainProbeState::Kind::Failed; }));
  EXPECT_EQ(page.keyField()->value(), QStringLiteral("sk-typed"));
  EXPECT_EQ(page.keyRow()->caption()->text(), keyNotSavedMessage(SecretStatus::TimedOut));
  EXPECT_EQ(m_secrets->peek(QStringLiteral("Brevio-anthropic-key")), QByteArray("sk-ant-1"));
}

// A keyring that answers late fills the field, and a choice made meanwhile
// waits for the answer to know whether the provider can be used.
TEST_F(CopilotPageTest, AKeyReadLateFillsTheFieldAndSettlesTheChoiceMadeMeanwhile) {
  m_secrets->plant(QStringLiteral("Brevio-anthropic-key"), "sk-ant-1");
  defaults().set(QStringLiteral("lastOwnBrain"), QStringLiteral("anthropic"));
  m_secrets->holdAnswers();
  CopilotPage page;
  ASSERT_TRUE(page.readingKeyring());
  page.chooseOwnModel(true);
  EXPECT_EQ(brainChanges, 0);
  m_secrets->releaseAnswers();
  ASSERT_TRUE(waitFor([&] { return !page.readingKeyring(); }));
  EXPECT_EQ(page.keyField()->value(), QStringLiteral("sk-ant-1"));
  EXPECT_TRUE(page.keyField()->isEnabled());
  EXPECT_EQ(page.keyRow()->caption()->text(), providerDescription(BrainKind::Anthropic));
  EXPECT_EQ(defaults().string(QStringLiteral("brainProvider")), QStringLiteral("anthropic"));
  EXPECT_EQ(brainChanges, 1);

  // The local model's name is a setting: it shows at once, the keyring
  // silent or not.
  storeLocalModel(QStringLiteral("llama3.2:3b"));
  m_secrets->holdAnswers();
  page.selectOwnKind(BrainKind::Local);
  EXPECT_FALSE(page.readingKeyring());
  EXPECT_EQ(page.ollamaSetup()->model(), QStringLiteral("llama3.2:3b"));
  m_secrets->releaseAnswers();
  EXPECT_TRUE(page.ollamaSetup()->isEnabled());
  EXPECT_FALSE(page.localCaption()->isVisibleTo(&page));
  EXPECT_EQ(defaults().string(QStringLiteral("brainProvider")), QStringLiteral("local"));
}

// A key saved as the pane goes away, while the keyring is slow to answer,
// is stored and put in use all the same.
TEST_F(CopilotPageTest, AKeySavedAsThePaneGoesAwayIsStoredWhenTheKeyringAnswers) {
  {
    CopilotPage page;
    page.chooseOwnModel(true);
    page.keyField()->setValue(QStringLiteral("sk-kimi"));
    m_secrets->holdAnswers();
    page.disappearing();
  }
  EXPECT_EQ(m_secrets->peek(QStringLiteral("Brevio-kimi-key")), std::nullopt);
  m_secrets->releaseAnswers();
  ASSERT_TRUE(waitFor([&] { return defaults().string(QStringLiteral("brainProvider")) == QStringLiteral("kimi"); }));
  EXPECT_EQ(m_secrets->peek(QStringLiteral("Brevio-kimi-key")), QByteArray("sk-kimi"));
  EXPECT_EQ(brainChanges, 2);
}

// Runs inside a private session (the test below) where this process owns
// the Secret Service's name and never answers, with the real keyring store.
TEST_F(CopilotPageTest, DISABLED_OpensAtOnceOverTheRealKeyringThatNeverAnswers) {
  test::SilentKeyring silent;
  ASSERT_TRUE(silent.isServing());
  KeyringSecretStore keyring(1500);
  test::KeyringCallsOnThisThread onTheInterface(keyring);
  SecretStore::overrideShared(&onTheInterface);
  defaults().set(QStringLiteral("brainProvider"), QStringLiteral("openai"));

  bool eventLoopRan = false;
  QTimer::singleShot(0, [&eventLoopRan] { eventLoopRan = true; });
  {
    CopilotPage page;
    EXPECT_EQ(onTheInterface.made(), "") << "the pane waited on the keyring";
    ASSERT_TRUE(waitFor([&] { return eventLoopRan; }, 60000));
    EXPECT_TRUE(page.readingKeyring());
    ASSERT_TRUE(waitFor([&] { return !page.readingKeyring(); }, 6000));
    EXPECT_EQ(page.keyRow()->caption()->text(), keyringFailureMessage(SecretStatus::TimedOut));
    // The keyring is known not to answer now: a save says so at once.
    page.keyField()->setValue(QStringLiteral("sk-typed"));
    page.commitOwnModel(false);
    ASSERT_TRUE(waitFor([&] { return page.probe().kind == BrainProbeState::Kind::Failed; }, 60000));
    EXPECT_EQ(onTheInterface.made(), "") << "the pane waited on the keyring";
    EXPECT_EQ(page.keyField()->value(), QStringLiteral("sk-typed"));
  }
  SecretStore::overrideShared(&m_secrets.store);
}

TEST(CopilotPageKeyring, ARealKeyringThatNeverAnswersNeverHoldsThePane) {
  test::expectPassesInPrivateSession(QStringLiteral("CopilotPageTest.DISABLED_OpensAtOnceOverTheRealKeyringThatNeverAnswers"));
}

TEST_F(CopilotPageTest, ACustomEndpointIsSavedCheckedAndVerified) {
  test::ScriptedHttpServer server;
  server.enqueue(test::ScriptedResponse::fixed(200, R"({"data":[{"id":"qwen3"}]})"));
  CopilotPage page;
  page.show();
  page.chooseOwnModel(true);
  page.selectOwnKind(BrainKind::Custom);
  CustomEndpointFields* fields = page.customFields();
  ASSERT_NE(fields, nullptr);
  fields->baseEdit()->setText(QStringLiteral("  ") + server.url(QStringLiteral("/v1")).toString() + QStringLiteral("\t"));
  fields->modelEdit()->setText(QStringLiteral("qwen3"));
  fields->commit();
  EXPECT_EQ(page.badgeText(), QStringLiteral("Checking"));
  ASSERT_TRUE(waitFor([&] { return page.probe().kind != BrainProbeState::Kind::Checking; }));
  EXPECT_EQ(page.probe().kind, BrainProbeState::Kind::Ok);
  EXPECT_EQ(page.badgeText(), QStringLiteral("Verified"));
  EXPECT_EQ(fields->caption()->text(), QStringLiteral("Reached the server. Ready to use."));
  EXPECT_EQ(defaults().string(QStringLiteral("customBrainBaseURL")), server.url(QStringLiteral("/v1")).toString());
  EXPECT_EQ(defaults().string(QStringLiteral("brainProvider")), QStringLiteral("custom"));
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests().front().path, QByteArray("/v1/models"));
  test::saveScreenshot(&page, QStringLiteral("copilot-custom-verified"));
}

TEST_F(CopilotPageTest, ALateCheckResultIsDroppedAfterTheKindChanged) {
  test::ScriptedHttpServer server;
  server.enqueue(test::ScriptedResponse::fixed(200, R"({"data":[{"id":"other"}]})"));
  CopilotPage page;
  page.chooseOwnModel(true);
  page.selectOwnKind(BrainKind::Custom);
  page.customFields()->baseEdit()->setText(server.url(QStringLiteral("/v1")).toString());
  page.customFields()->modelEdit()->setText(QStringLiteral("qwen3"));
  page.customFields()->commit();
  page.selectOwnKind(BrainKind::Glm);
  ASSERT_TRUE(server.waitForRequests(1));
  QTest::qWait(100);
  EXPECT_EQ(page.probe().kind, BrainProbeState::Kind::Idle);
}

TEST_F(CopilotPageTest, TheKeyFieldSavesOnFocusLossOnlyWhenChanged) {
  int checks = 0;
  BrainKeyField field(BrainKind::OpenAI, QStringLiteral("sk-old"), [&] { ++checks; }, false, true);
  field.commitOnFocusLoss();
  EXPECT_EQ(checks, 0);
  field.setValue(QStringLiteral(" sk-old  "));
  field.commitOnFocusLoss();
  EXPECT_EQ(checks, 0);
  field.setValue(QStringLiteral("sk-new"));
  field.commitOnFocusLoss();
  field.commitOnFocusLoss();
  EXPECT_EQ(checks, 1);
  field.setValue(QStringLiteral(" \n "));
  field.commitOnFocusLoss();
  EXPECT_EQ(checks, 1);
  field.commit();  // Return: always, also when empty
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(field.committed(), QString());
  EXPECT_EQ(field.lineEdit()->echoMode(), QLineEdit::Password);
}

TEST_F(CopilotPageTest, TheEndpointFieldsCommitWhenFocusLeavesWithChanges) {
  int checks = 0;
  QWidget outside;
  CustomEndpointFields fields(QStringLiteral("http://localhost:1234/v1"), QStringLiteral("m"), QString(),
                              [&] { ++checks; }, nullptr);
  fields.focusMoved(fields.baseEdit(), fields.modelEdit());
  fields.focusMoved(fields.modelEdit(), &outside);
  EXPECT_EQ(checks, 0);
  fields.modelEdit()->setText(QStringLiteral("m \t"));
  fields.focusMoved(fields.modelEdit(), &outside);
  EXPECT_EQ(checks, 0);
  fields.modelEdit()->setText(QStringLiteral("m\n"));
  fields.focusMoved(fields.modelEdit(), nullptr);
  EXPECT_EQ(checks, 1);
  fields.commit();
  EXPECT_EQ(checks, 2);
}

}  // namespace
}  // namespace brevio
