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

#include <QApplication>
#include <QLabel>
#include <QTest>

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

}  // namespace
}  // namespace brevio
