// The provider set-up sheet and its local-model view: where the sheet
// opens, what a choice records, what the user reads when the keyring fails,
// that finding local models chooses none, and a card that grows with its
// content.
#include "brain/BrainKeyField.h"
#include "brain/BrainTestSupport.h"
#include "brain/ChooseBrainSheet.h"
#include "brain/KeychainStore.h"
#include "brain/KeyStore.h"
#include "brain/OllamaService.h"
#include "brain/OllamaSetupView.h"
#include "brain/ScriptedHttpServer.h"
#include "platform/core/Analytics.h"
#include "support/PumpUntil.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTimer>


#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::BrainTest;

class ChooseBrainSheetTest : public BrainTest {
 protected:
  ChooseBrainSheetTest() {
    Analytics::resetState();
    Analytics::setLaunchArguments({QStringLiteral("tavlin")});
  }
  ~ChooseBrainSheetTest() override { Analytics::resetState(); }

  int providerChanges() const {
    int count = 0;
    for (const Analytics::Event& event : Analytics::queuedEvents())
      if (event.name == QStringLiteral("provider_changed")) ++count;
    return count;
  }
};

TEST_F(ChooseBrainSheetTest, OpensOnTheLastOwnProviderElseOnTheLocalPath) {
  {
    ChooseBrainSheet sheet({});
    EXPECT_EQ(sheet.path(), ChooseBrainSheet::Path::local);
  }
  defaults().set(QStringLiteral("lastOwnBrain"), QStringLiteral("anthropic"));
  ChooseBrainSheet sheet({});
  EXPECT_EQ(sheet.path(), ChooseBrainSheet::Path::ownKey);
  EXPECT_EQ(sheet.ownKind(), BrainKind::Anthropic);
}

TEST_F(ChooseBrainSheetTest, EachNewProviderIsRecordedOnce) {
  adoptBrainChoice(BrainKind::Anthropic);
  adoptBrainChoice(BrainKind::Anthropic);
  EXPECT_EQ(providerChanges(), 1);
  adoptBrainChoice(BrainKind::OpenAI);
  EXPECT_EQ(providerChanges(), 2);
}

TEST_F(ChooseBrainSheetTest, AKeyringThatFailsSaysWhatToDoAndChoosesNothing) {
  defaults().set(QStringLiteral("lastOwnBrain"), QStringLiteral("openai"));
  ChooseBrainSheet sheet({});
  keyring().failWrites(SecretStatus::Denied);
  sheet.keyField()->setValue(QStringLiteral("sk-test"));
  sheet.saveAndCheckKey();
  EXPECT_EQ(sheet.probe().text, QString::fromLatin1(kKeyringFailureMessage));
  EXPECT_EQ(providerChanges(), 0);
  EXPECT_FALSE(loadAPIKey(brainKeyAccount(BrainKind::OpenAI)));
}

// Looking at the local models must write nothing: a commit stores the
// choice in the keyring, and an unanswered keyring froze the pane.
TEST_F(ChooseBrainSheetTest, FindingLocalModelsChoosesNone) {
  QStringList committed;
  OllamaSetupView view(QString(), [&](const QString& model) { committed << model; });
  view.applyDetection({true, {QStringLiteral("llama3.2:3b"), QStringLiteral("qwen2.5:7b")}});
  EXPECT_TRUE(committed.isEmpty());
  EXPECT_TRUE(view.model().isEmpty());
}

// Every line of every label of the card shows whole inside it.
void expectNothingCut(const QWidget& card) {
  for (const QLabel* label : card.findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&card) || label->text().isEmpty()) continue;
    const QRect inCard(label->mapTo(&card, QPoint(0, 0)), label->size());
    EXPECT_LE(inCard.bottom(), card.height()) << label->text().toStdString();
    if (label->wordWrap() && label->width() > 0) {
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
  }
}

// "How should Tavlin write your notes?" cut its lines and squashed its
// buttons the first time it opened: the card kept the height of its content
// before the local model server had answered.
TEST_F(ChooseBrainSheetTest, TheCardGrowsWithItsContent) {
  test::ScriptedHttpServer ollama;
  ollama.setFallback([](const test::RecordedRequest&) {
    return test::ScriptedResponse::fixed(200, R"({"models":[{"name":"llama3.2:latest"}]})");
  });
  UserDefaults::standard().set(QLatin1String(OllamaService::kOllamaBaseURLKey), ollama.url().toString());
  QWidget window;
  window.resize(1000, 760);
  auto* sheet = new ChooseBrainSheet([] {}, &window);
  sheet->setGeometry(window.rect());
  window.show();
  ASSERT_TRUE(ollama.waitForRequests(1));
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QTest::qWait(10);
  }
  QWidget* card = sheet->card();
  EXPECT_GE(card->height(), card->heightForWidth(card->width()));
  expectNothingCut(*card);
  sheet->setPath(ChooseBrainSheet::Path::ownKey);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_GE(card->height(), card->heightForWidth(card->width()));
  expectNothingCut(*card);
}

using test::pumpUntil;

void savePicture(QWidget& widget, const QString& name) {
  QString folder = qEnvironmentVariable("BREVIO_SCREENSHOT_DIR", QStringLiteral("/work/screens/agent"));
  if (!QDir(folder).exists()) folder = test::makeTempFolder(QStringLiteral("screens"));
  widget.grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

// The sheet opens at once over a keyring that does not answer: the local
// path says it is reading, then that the keyring could not be used, and a
// key read late fills its field.
TEST_F(ChooseBrainSheetTest, AKeyringThatDoesNotAnswerNeverHoldsTheSheet) {
  test::ScriptedHttpServer ollama;
  ollama.setFallback([](const test::RecordedRequest&) {
    return test::ScriptedResponse::fixed(200, R"({"models":[{"name":"llama3.2:3b"}]})");
  });
  UserDefaults::standard().set(QLatin1String(OllamaService::kOllamaBaseURLKey), ollama.url().toString());
  keyring().plant(QStringLiteral("Brevio-ollama-model"), "llama3.2:3b");
  keyring().plant(QStringLiteral("Brevio-anthropic-key"), "sk-ant-1");
  {
    // A keyring that answers fills the view as it opens.
    ChooseBrainSheet sheet({});
    ASSERT_NE(sheet.ollamaSetup(), nullptr);
    EXPECT_EQ(sheet.ollamaSetup()->model(), QStringLiteral("llama3.2:3b"));
    EXPECT_FALSE(sheet.readingKeyring());
  }

  keyring().holdAnswers();
  bool eventLoopRan = false;
  QTimer::singleShot(0, [&eventLoopRan] { eventLoopRan = true; });
  QWidget window;
  window.resize(900, 700);
  auto* sheet = new ChooseBrainSheet([] {}, &window);
  sheet->setGeometry(window.rect());
  window.show();
  ASSERT_TRUE(sheet->readingKeyring());
  EXPECT_EQ(sheet->ollamaSetup(), nullptr);
  EXPECT_EQ(sheet->localStatus()->shownText(), QString::fromUtf8(kReadingKeyringMessage));
  ASSERT_TRUE(pumpUntil([&] { return eventLoopRan; }));
  EXPECT_TRUE(sheet->readingKeyring());
  savePicture(window, QStringLiteral("brain-sheet-reading-keyring"));

  keyring().failReads(QStringLiteral("Brevio-ollama-model"), SecretStatus::TimedOut);
  keyring().releaseAnswers();
  ASSERT_TRUE(pumpUntil([&] { return !sheet->readingKeyring(); }));
  ASSERT_NE(sheet->ollamaSetup(), nullptr);
  EXPECT_EQ(sheet->ollamaSetup()->model(), QString());
  EXPECT_EQ(sheet->localStatus()->shownText(), QString::fromLatin1(kKeyringFailureMessage));
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  expectNothingCut(*sheet->card());
  savePicture(window, QStringLiteral("brain-sheet-keyring-unreadable"));

  sheet->setPath(ChooseBrainSheet::Path::ownKey);
  keyring().holdAnswers();
  sheet->selectOwnKind(BrainKind::Anthropic);
  ASSERT_TRUE(sheet->readingKeyring());
  EXPECT_FALSE(sheet->keyField()->isEnabled());
  EXPECT_EQ(sheet->probe().text, QString::fromUtf8(kReadingKeyringMessage));
  sheet->saveAndCheckKey();
  EXPECT_EQ(keyring().writeCount(), 0);
  keyring().releaseAnswers();
  ASSERT_TRUE(pumpUntil([&] { return !sheet->readingKeyring(); }));
  EXPECT_EQ(sheet->keyField()->value(), QStringLiteral("sk-ant-1"));
  EXPECT_TRUE(sheet->keyField()->isEnabled());
  EXPECT_EQ(sheet->probe().kind, BrainProbeState::Kind::Idle);
}

}  // namespace
}  // namespace brevio
