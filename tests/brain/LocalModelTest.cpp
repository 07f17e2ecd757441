// The local model's name lives with the settings; the keyring item earlier
// versions wrote is moved there once the keyring can be read.
#include "brain/LocalModel.h"

#include "brain/BrainTestSupport.h"
#include "brain/KeyStore.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::BrainTest;

constexpr char kItem[] = "Brevio-ollama-model";

bool moveOnce() {
  return test::awaitTask([]() -> QCoro::Task<bool> {
           co_await moveLocalModelOutOfKeyring();
           co_return true;
         }())
      .value_or(false);
}

TEST_F(BrainTest, TheLocalModelIsStoredTrimmedAndRemovedWhenEmptied) {
  EXPECT_FALSE(storedLocalModel());
  storeLocalModel(QStringLiteral("  llama3.2:3b\t"));
  EXPECT_EQ(storedLocalModel(), QStringLiteral("llama3.2:3b"));
  storeLocalModel(QStringLiteral("   "));
  EXPECT_FALSE(storedLocalModel());
  EXPECT_FALSE(defaults().contains(QLatin1String(kOllamaModelKey)));
}

TEST_F(BrainTest, TheKeyringsLocalModelMovesIntoTheSettingsOnce) {
  keyring().plant(QLatin1String(kItem), " qwen2.5:7b ");
  ASSERT_TRUE(moveOnce());
  EXPECT_EQ(storedLocalModel(), QStringLiteral("qwen2.5:7b"));
  EXPECT_FALSE(keyring().peek(QLatin1String(kItem))) << "the name stayed in the keyring";
  // Asked once: an item written later by an older copy stays unread.
  keyring().plant(QLatin1String(kItem), "mistral");
  ASSERT_TRUE(moveOnce());
  EXPECT_EQ(storedLocalModel(), QStringLiteral("qwen2.5:7b"));
}

TEST_F(BrainTest, ALockedKeyringKeepsItsLocalModelUntilItCanBeRead) {
  keyring().plant(QLatin1String(kItem), "qwen2.5:7b");
  for (const SecretStatus status : {SecretStatus::Locked, SecretStatus::NoBackend, SecretStatus::TimedOut}) {
    keyring().failReads(QLatin1String(kItem), status);
    ASSERT_TRUE(moveOnce());
    EXPECT_FALSE(storedLocalModel());
    EXPECT_TRUE(keyring().peek(QLatin1String(kItem)));
  }
  keyring().failReads(QLatin1String(kItem), SecretStatus::Ok);
  ASSERT_TRUE(moveOnce());
  EXPECT_EQ(storedLocalModel(), QStringLiteral("qwen2.5:7b"));
}

TEST_F(BrainTest, ANameAlreadyInTheSettingsWinsOverTheKeyrings) {
  storeLocalModel(QStringLiteral("llama3.2"));
  keyring().plant(QLatin1String(kItem), "qwen2.5:7b");
  ASSERT_TRUE(moveOnce());
  EXPECT_EQ(storedLocalModel(), QStringLiteral("llama3.2"));
  EXPECT_FALSE(keyring().peek(QLatin1String(kItem)));
}

}  // namespace
}  // namespace brevio
