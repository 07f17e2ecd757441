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
            QStringList({"do", "not", "call", "fifty", "percent", "off", "extension", "1234", "and", "or", "voice", "mail"}));
}

TEST(WordErrorRate, CountsAContractionAsTheWordsItStandsFor) {
  struct Case {
    const char* said;
    const char* heard;
  };
  for (const Case& c : {Case{"I am about to attempt it.", "I'm about to attempt it."},
                        Case{"We will not wait, they are late.", "We won't wait, they\u2019re late."},
                        Case{"You can not go; we have to.", "You can't go; we've to."},
                        Case{"It would help, you will see.", "It'd help, you'll see."},
                        Case{"Do not call.", "Don't call."}})
    EXPECT_DOUBLE_EQ(wordErrorRate(QString::fromUtf8(c.said), QString::fromUtf8(c.heard)), 0.0) << c.heard;
  EXPECT_DOUBLE_EQ(wordErrorRate(QStringLiteral("I am here"), QStringLiteral("I'd here")), 1.0 / 3.0);
}

}  // namespace
}  // namespace brevio::test
