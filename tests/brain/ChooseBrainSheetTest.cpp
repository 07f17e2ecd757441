// The provider set-up sheet and its local-model view: where the sheet
// opens, what a choice records, what the user reads when the keyring fails,
// and the first installed local model taken as the choice.
#include "brain/BrainKeyField.h"
#include "brain/BrainTestSupport.h"
#include "brain/ChooseBrainSheet.h"
#include "brain/KeyStore.h"
#include "brain/OllamaSetupView.h"
#include "platform/core/Analytics.h"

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
  EXPECT_EQ(sheet.probe().text, QStringLiteral("Couldn't use your keyring. Unlock it and try again."));
  EXPECT_EQ(providerChanges(), 0);
  EXPECT_FALSE(loadAPIKey(brainKeyAccount(BrainKind::OpenAI)));
}

TEST_F(ChooseBrainSheetTest, TheFirstInstalledLocalModelIsTakenWhenNoneWasChosen) {
  QStringList committed;
  OllamaSetupView view(QString(), [&](const QString& model) { committed << model; });
  view.applyDetection({true, {QStringLiteral("llama3.2:3b"), QStringLiteral("qwen2.5:7b")}});
  EXPECT_EQ(committed, QStringList{QStringLiteral("llama3.2:3b")});
  EXPECT_EQ(view.model(), QStringLiteral("llama3.2:3b"));
  view.applyDetection({true, {QStringLiteral("qwen2.5:7b")}});
  EXPECT_EQ(committed.size(), 1) << "a chosen model is kept";
}

}  // namespace
}  // namespace brevio
