#include "devices/IPhoneNotesGrant.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(IPhoneNotesGrantTest, TheGrantHoldsForTheKindOrRelayRecipientItNames) {
  UserDefaults defaults(test::makeTempFolder() + QStringLiteral("/defaults.json"));
  IPhoneNotesGrant grant(&defaults, [] { return BrainKind::Anthropic; });
  EXPECT_EQ(grant.grantKey(BrainKind::Local), QStringLiteral("local"));
  EXPECT_EQ(grant.grantKey(BrainKind::BrevioCloud), QStringLiteral("relay:anthropic/claude-haiku-5-5"));
  EXPECT_FALSE(grant.isGranted(BrainKind::Anthropic));  // nothing stored

  defaults.set(QString::fromLatin1(kIPhoneNotesGrantedForKey), QStringLiteral("anthropic"));
  EXPECT_TRUE(grant.isGranted(BrainKind::Anthropic));
  EXPECT_FALSE(grant.isGranted(BrainKind::OpenAI));

  defaults.set(QString::fromLatin1(kIPhoneNotesGrantedForKey), QStringLiteral("relay:anthropic/claude-haiku-5-5"));
  EXPECT_TRUE(grant.isGranted(BrainKind::BrevioCloud));
  // A new recipient for the relay makes the old permission stale.
  defaults.set(QString::fromLatin1(kIPhoneNotesRelayRecipientKey), QStringLiteral("openai/gpt-mini"));
  EXPECT_FALSE(grant.isGranted(BrainKind::BrevioCloud));
  EXPECT_EQ(grant.currentBrain(), BrainKind::Anthropic);
}

}  // namespace
}  // namespace brevio
