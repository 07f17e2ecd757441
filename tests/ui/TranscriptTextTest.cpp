#include "ui/TranscriptText.h"

#include "ui/TimeCode.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(TranscriptText, RendersEveryTurnWithItsStampSpeakerAndText) {
  const QList<AttributedLine> lines = {
      {QStringLiteral("You"), QStringLiteral("Hello"), 65.4, 66},
      {QString(), QStringLiteral("No speaker here"), 65.4, 66},
      {QStringLiteral("Speaker 1"), QStringLiteral("Past the hour"), 3725, 3730},
      {QStringLiteral("  "), QStringLiteral("Blank speaker"), 59.5, 60},
      {QStringLiteral("Ana"), QStringLiteral("  keeps  spacing\nand a second line "), 3599.5, 3600},
  };
  const QByteArray expected =
      "[1:05] You: Hello\n"
      "[1:05] No speaker here\n"
      "[1:02:05] Speaker 1: Past the hour\n"
      "[1:00]   : Blank speaker\n"
      "[1:00:00] Ana:   keeps  spacing\nand a second line ";
  EXPECT_EQ(transcriptPlainText(lines).toUtf8(), expected);
}

TEST(TranscriptText, EmptyAndSingleLines) {
  EXPECT_TRUE(transcriptPlainText({}).isEmpty());
  const QString one = transcriptPlainText({{QStringLiteral("You"), QStringLiteral("Hi"), 0, 1}});
  EXPECT_EQ(one.toUtf8(), QByteArray("[0:00] You: Hi"));
}

TEST(TranscriptText, EveryLineStartsWithAStampTheVaultReaderParses) {
  const QList<AttributedLine> lines = {{QStringLiteral("You"), QStringLiteral("a"), 12.2, 13},
                                       {QString(), QStringLiteral("b"), 4000.6, 4001}};
  for (const QString& line : transcriptPlainText(lines).split(QLatin1Char('\n'))) {
    ASSERT_TRUE(line.startsWith(QLatin1Char('[')));
    const QString head = line.mid(1, line.indexOf(QLatin1Char(']')) - 1);
    EXPECT_TRUE(parseTimeCode(head).has_value()) << head.toStdString();
  }
}

}  // namespace
}  // namespace brevio
