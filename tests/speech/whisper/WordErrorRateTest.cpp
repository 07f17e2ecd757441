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

TEST(WordErrorRate, TellsASentenceMisreadFromOneNeverHeard) {
  const QStringList said{QStringLiteral("Please send the budget to the team."),
                         QStringLiteral("The new laptops arrive at the office on Wednesday."),
                         QStringLiteral("Finance wants every receipt in the shared folder by Friday.")};
  struct Case {
    const char* heard;
    std::vector<double> shares;
  };
  for (const Case& c : {
           Case{"Please send the budget to the team. The new laptops arrive at the office on Wednesday. Finance wants "
                "every receipt in the shared folder by Friday.",
                {1.0, 1.0, 1.0}},
           // Misread: one word short, and one with two words right of ten.
           Case{"Please send the budget to the team. The new laptop survived the office on Wednesday. I once once "
                "every receiving the head pulled by flybay.",
                {1.0, 8.0 / 9, 1.0}},
           // The middle one never heard.
           Case{"Please send the budget to the team. Finance wants every receipt in the shared folder by Friday.",
                {1.0, 0.0, 1.0}},
           // Said after the last words heard.
           Case{"Please send the budget to the team.", {1.0, 0.0, 0.0}},
       }) {
    const std::vector<double> shares = sharesHeardInPlace(said, QString::fromUtf8(c.heard));
    ASSERT_EQ(shares.size(), c.shares.size());
    for (size_t i = 0; i < shares.size(); ++i) EXPECT_DOUBLE_EQ(shares[i], c.shares[i]) << c.heard << " #" << i;
  }
  // A sentence never heard between two that share its first and last words
  // keeps those two at most, paired in ties with its neighbours' own.
  const std::vector<double> tied = sharesHeardInPlace(
      {QStringLiteral("meet the team"), QStringLiteral("the printer on the floor is broken"),
       QStringLiteral("broken chairs go today")},
      QStringLiteral("meet the team broken chairs go today"));
  EXPECT_LE(tied[1], 2.0 / 7);
  EXPECT_EQ(sharesHeardInPlace({QString(), QStringLiteral("hello")}, QString()), std::vector<double>({1.0, 0.0}));
}

}  // namespace
}  // namespace brevio::test
