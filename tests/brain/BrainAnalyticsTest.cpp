#include "brain/BrainAnalytics.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace brevio {
namespace {

TEST(BrainAnalytics, ProviderLabelIsTheKindsIdentifierAndTheSuffix) {
  const std::vector<std::pair<BrainKind, QString>> cases = {
      {BrainKind::BrevioCloud, "brevioCloud/ok"}, {BrainKind::Kimi, "kimi/ok"},   {BrainKind::Glm, "glm/ok"},
      {BrainKind::Anthropic, "anthropic/ok"},     {BrainKind::OpenAI, "openai/ok"}, {BrainKind::Xai, "xai/ok"},
      {BrainKind::Local, "local/ok"},             {BrainKind::Custom, "custom/ok"},
  };
  ASSERT_EQ(cases.size(), kAllBrainKinds.size());
  for (const auto& [kind, label] : cases) EXPECT_EQ(Analytics::providerBucket(kind, QStringLiteral("ok")), label);
  EXPECT_EQ(Analytics::providerBucket(BrainKind::Local, QString()), "local/");
}

}  // namespace
}  // namespace brevio
