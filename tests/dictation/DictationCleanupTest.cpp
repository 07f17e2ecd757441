#include "dictation/DictationCleanup.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace brevio {
namespace {

class DictationCleanup : public testing::Test {
 protected:
  void SetUp() override {
    m_defaults = std::make_unique<UserDefaults>(test::makeTempFolder(QStringLiteral("cleanup")) + QStringLiteral("/d.json"));
    UserDefaults::overrideStandard(m_defaults.get());
  }
  void TearDown() override { UserDefaults::overrideStandard(nullptr); }
  std::unique_ptr<UserDefaults> m_defaults;
};

TEST_F(DictationCleanup, SpokenPunctuationFillersAndSentenceStarts) {
  struct Case {
    const char* text;
    std::optional<QString> language;
    const char* cleaned;
  };
  const std::vector<Case> cases = {
      {"hello comma world full stop", std::nullopt, "Hello, world."},
      {"yes comma full stop", std::nullopt, "Yes."},
      {"um so new paragraph next", QStringLiteral("en-US"), "So\n\nNext"},
      {"um so new paragraph next", QStringLiteral("de"), "Um so\n\nNext"},
      {"is it question mark sure exclamation mark", QStringLiteral("en"), "Is it? Sure!"},
      {"first new line second", std::nullopt, "First\nSecond"},
      {"a new paragraph new paragraph new paragraph b", std::nullopt, "A\n\nB"},
      {"hallo Komma wie geht es Fragezeichen", QStringLiteral("de"), "Hallo, wie geht es?"},
      {"erstens Doppelpunkt gut Punkt zweitens", QStringLiteral("de"), "Erstens: gut. Zweitens"},
      {"ähm also KOMMA das Kommando", QStringLiteral("de"), "Also, das Kommando"},
      {"list semicolon items colon one", std::nullopt, "List; items: one"},
      {"periodic table period", std::nullopt, "Periodic table."},
      {"die uhr uh tickt", std::nullopt, "Die uhr tickt"},
      {"straße ist gut. ja", std::nullopt, "Straße ist gut. Ja"},
      {"ßx", std::nullopt, "ßx"},
      {"3 apples full stop then more", std::nullopt, "3 apples. Then more"},
  };
  for (const Case& c : cases) {
    const std::optional<QString> cleaned = cleanupGate(QString::fromUtf8(c.text), c.language);
    ASSERT_TRUE(cleaned.has_value()) << c.text;
    EXPECT_EQ(*cleaned, QString::fromUtf8(c.cleaned)) << c.text;
  }
}

TEST_F(DictationCleanup, TheGateHonoursTheSwitch) {
  EXPECT_EQ(cleanupGate(QStringLiteral("uh"), std::nullopt), std::nullopt);
  m_defaults->set(QStringLiteral("dictationCleanup"), QStringLiteral("no"));
  EXPECT_EQ(cleanupGate(QStringLiteral("uh"), std::nullopt), std::nullopt) << "a string reads as on";
  m_defaults->set(QStringLiteral("dictationCleanup"), false);
  EXPECT_EQ(cleanupGate(QStringLiteral("   "), std::nullopt), QStringLiteral("   "));
  EXPECT_EQ(cleanupGate(QString(), std::nullopt), std::nullopt);
  EXPECT_EQ(cleanupGate(QStringLiteral("hello comma"), std::nullopt), QStringLiteral("hello comma"));
}

TEST_F(DictationCleanup, TheUsersFillersReplaceTheBuiltInOnes) {
  m_defaults->set(QStringLiteral("dictationFillers"), QStringLiteral("like, you know"));
  EXPECT_EQ(cleanupGate(QStringLiteral("it was like uh you know fine"), std::nullopt), QStringLiteral("It was uh fine"));
  m_defaults->set(QStringLiteral("dictationFillers"), QStringLiteral(" , ,"));
  EXPECT_EQ(cleanupGate(QStringLiteral("it was uh fine"), std::nullopt), QStringLiteral("It was fine"));
}

TEST_F(DictationCleanup, ABrokenPatternIsSkipped) {
  EXPECT_FALSE(cachedRegex(QStringLiteral("(unclosed"), QRegularExpression::NoPatternOption).has_value());
  EXPECT_TRUE(cachedRegex(QStringLiteral("a+"), QRegularExpression::NoPatternOption).has_value());
}

}  // namespace
}  // namespace brevio
