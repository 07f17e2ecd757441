#include "dictation/TakeSpacing.h"

#include <gtest/gtest.h>

using namespace brevio;

TEST(TakeSpacing, ATakeAfterAFinishedSentenceStartsWithASpace) {
  struct Case {
    const char* what;
    QString field;
    std::optional<qint64> caret;
    QString take;
    QString inserted;
  };
  const QString take = QStringLiteral("Launch moves to May.");
  const Case cases[] = {
      {"after a full stop at the end", QStringLiteral("Send it before Friday."), std::nullopt, take,
       QStringLiteral(" Launch moves to May.")},
      {"after a question mark at the caret", QStringLiteral("Ready? yes"), 6, take, QStringLiteral(" Launch moves to May.")},
      {"after an exclamation mark", QStringLiteral("Done!"), 5, take, QStringLiteral(" Launch moves to May.")},
      {"after an ellipsis", QStringLiteral("Well\u2026"), 5, take, QStringLiteral(" Launch moves to May.")},
      {"after an emoji and a stop, caret in characters", QStringLiteral("Nice \U0001F600."), 7, take,
       QStringLiteral(" Launch moves to May.")},
      {"after a space", QStringLiteral("Friday. "), 8, take, take},
      {"after a word", QStringLiteral("Friday"), 6, take, take},
      {"mid-word caret after a stop elsewhere", QStringLiteral("Fri. day"), 6, take, take},
      {"at the start of a field", QStringLiteral("Friday."), 0, take, take},
      {"into an empty field", QString(), 0, take, take},
      {"a take that brings its own space", QStringLiteral("Friday."), 7, QStringLiteral(" Launch"), QStringLiteral(" Launch")},
      {"a caret beyond the text counts as its end", QStringLiteral("Friday."), 40, take, QStringLiteral(" Launch moves to May.")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(spacedTake(c.take, c.field, c.caret), c.inserted) << c.what;
  EXPECT_EQ(spacedTake(take, std::nullopt, std::nullopt), take) << "an unread field";
}
