#include "support/WordErrorRate.h"

#include <gtest/gtest.h>

namespace brevio::test {
namespace {

TEST(WordErrorRate, CountsSubstitutionsDeletionsAndInsertionsOverTheReference) {
  EXPECT_DOUBLE_EQ(wordErrorRate(QStringLiteral("send the slides today"), QStringLiteral("send the slides today")), 0.0);
  EXPECT_DOUBLE_EQ(wordErrorRate(QStringLiteral("send the slides today"), QStringLiteral("send a slides today")), 0.25);
  EXPECT_DOUBLE_EQ(wordErrorRate(QStringLiteral("send the slides today"), QStringLiteral("send slides today")), 0.25);
  EXPECT_DOUBLE_EQ(wordErrorRate(QStringLiteral("send the slides today"), QStringLiteral("so send the slides today")), 0.25);
  EXPECT_DOUBLE_EQ(wordErrorRate(QStringLiteral("send the slides"), QString()), 1.0);
  EXPECT_DOUBLE_EQ(wordErrorRate(QString(), QString()), 0.0);
}

TEST(WordErrorRate, IgnoresCasePunctuationAndHowSmallNumbersAreWritten) {
  EXPECT_DOUBLE_EQ(wordErrorRate(QStringLiteral("Press one, then dial 28."), QStringLiteral("press 1 then dial twenty-eight")), 0.0);
  EXPECT_DOUBLE_EQ(wordErrorRate(QStringLiteral("Your party's extension."), QStringLiteral("your partys extension")), 0.0);
  EXPECT_EQ(scoredWords(QStringLiteral("Don't call: 50% off, extension 1,234 and/or voice—mail!")),
            QStringList({"dont", "call", "fifty", "percent", "off", "extension", "1234", "and", "or", "voice", "mail"}));
}

}  // namespace
}  // namespace brevio::test
