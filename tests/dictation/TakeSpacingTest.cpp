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

TEST(TakeSpacing, ATakeRightAfterThePreviousTakeIsSpacedFromItWhateverThatOneEndedWith) {
  struct Case {
    const char* what;
    QString field;
    std::optional<qint64> caret;
    std::optional<QString> previous;
    QString inserted;
  };
  const QString take = QStringLiteral("Please send the notes.");
  const QString spaced = u' ' + take;
  const Case cases[] = {
      {"after a take that ends on a word", QStringLiteral("Notes: and and"), std::nullopt, QStringLiteral(" and and"), spaced},
      {"after a take that ends on a comma", QStringLiteral("first,"), std::nullopt, QStringLiteral("first,"), spaced},
      {"after a take that ends in a space", QStringLiteral("and and "), std::nullopt, QStringLiteral("and and "), take},
      {"the previous take before the caret, text after it", QStringLiteral("and and tail"), 7,
       QStringLiteral("and and"), spaced},
      {"the user typed after the previous take", QStringLiteral("and andx"), std::nullopt, QStringLiteral("and and"), take},
      {"the caret moved away from the previous take", QStringLiteral("word and and"), 4, QStringLiteral("and and"), take},
      {"no take before in this window", QStringLiteral("and and"), std::nullopt, std::nullopt, take},
  };
  for (const Case& c : cases)
    EXPECT_EQ(spacedTake(take, c.field, c.caret, c.previous), c.inserted) << c.what;
}

TEST(TakeSpacing, AnUnreadableFieldEndsWithTheLastTakeOnlyWhileNothingElseCouldHaveChangedIt) {
  DictationTarget editor;
  editor.bundleID = QStringLiteral("org.example.Editor");
  editor.processID = 4242;
  editor.windowBounds = QRectF(10, 10, 400, 300);
  DictationTarget otherWindow = editor;
  otherWindow.windowBounds = QRectF(500, 10, 400, 300);
  DictationTarget otherProgram = editor;
  otherProgram.processID = 77;
  const SentTake last{editor, QStringLiteral("Send it before Friday."), 5, 100.0};
  struct Case {
    const char* what;
    std::optional<SentTake> last;
    DictationTarget target;
    quint64 keyDowns;
    std::optional<double> sinceClick;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"the same window, untouched", last, editor, 5, std::nullopt, last.text},
      {"a click before the take went in", last, editor, 5, 30.0, last.text},
      {"a click since the take", last, editor, 5, 2.0, std::nullopt},
      {"a key pressed since the take", last, editor, 6, std::nullopt, std::nullopt},
      {"another window of the program", last, otherWindow, 5, std::nullopt, std::nullopt},
      {"another program", last, otherProgram, 5, std::nullopt, std::nullopt},
      {"no take sent yet", std::nullopt, editor, 5, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lastTakeText(c.last, c.target, c.keyDowns, c.sinceClick, 110.0), c.expected) << c.what;
}
