// Laying the live speaker lines over newly confirmed text.

#include "agent/SpeakerRuns.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

const QString S1 = QStringLiteral("We ship on Friday.");
const QString S2 = QStringLiteral("Then the budget.");
const QString kText = S1 + u' ' + S2;

LiveTextLine line(const QString& speaker, const QString& text, bool unsure = false) {
  return {speaker, text, unsure};
}

SpeakerRun run(const QString& text, std::optional<QString> speaker = std::nullopt) { return {text, std::move(speaker)}; }

TEST(SpeakerRuns, WithoutLinesTheNewPartIsOneUnlabelledRun) {
  EXPECT_EQ(speakerRuns(kText, 3, {}), QList<SpeakerRun>{run(kText.mid(3))});
  EXPECT_EQ(speakerRuns(kText, kText.size() + 5, {line("A", S1)}), QList<SpeakerRun>{run(QString())});
  EXPECT_EQ(speakerRuns(kText, -4, {}), QList<SpeakerRun>{run(kText)});
}

TEST(SpeakerRuns, TheSpaceGoesWithTheLineThatFollowsIt) {
  const QList<LiveTextLine> lines{line("A", S1), line("B", S2)};
  EXPECT_EQ(speakerRuns(kText, 0, lines), (QList<SpeakerRun>{run(S1, "A"), run(u' ' + S2, "B")}));
  EXPECT_EQ(speakerRuns(kText, S1.size(), lines), QList<SpeakerRun>{run(u' ' + S2, "B")});
  EXPECT_EQ(speakerRuns(kText, S1.size() + 1, lines), QList<SpeakerRun>{run(S2, "B")});
}

TEST(SpeakerRuns, UnsureLinesCarryNoLabel) {
  EXPECT_EQ(speakerRuns(kText, 0, {line("A", S1), line("B", S2, true)}),
            (QList<SpeakerRun>{run(S1, "A"), run(u' ' + S2)}));
}

TEST(SpeakerRuns, ConsecutiveLinesOfOneSpeakerMerge) {
  EXPECT_EQ(speakerRuns(kText, 0, {line("A", S1), line("A", S2)}), QList<SpeakerRun>{run(kText, "A")});
}

TEST(SpeakerRuns, TextTheLinesDoNotAccountForFallsBack) {
  const QString extra = S1 + QStringLiteral(" um ") + S2;
  EXPECT_EQ(speakerRuns(extra, 0, {line("A", S1), line("B", S2)}), QList<SpeakerRun>{run(extra)});
  EXPECT_EQ(speakerRuns(kText + QStringLiteral(" more"), 0, {line("A", S1), line("B", S2)}),
            QList<SpeakerRun>{run(kText + QStringLiteral(" more"))});
}

TEST(SpeakerRuns, TrailingWhitespaceJoinsTheLastRunButAloneHasNoLabel) {
  const QString text = kText + QStringLiteral("  ");
  const QList<LiveTextLine> lines{line("A", S1), line("B", S2)};
  EXPECT_EQ(speakerRuns(text, 0, lines), (QList<SpeakerRun>{run(S1, "A"), run(u' ' + S2 + QStringLiteral("  "), "B")}));
  EXPECT_EQ(speakerRuns(text, kText.size(), lines), QList<SpeakerRun>{run(QStringLiteral("  "))});
}

TEST(SpeakerRuns, CanonicallyEquivalentCharactersMatch) {
  const QString composed = QStringLiteral("Caf\u00e9 open.");
  const QString decomposed = QStringLiteral("Cafe\u0301 open.");
  EXPECT_EQ(speakerRuns(composed, 0, {line("A", decomposed)}), QList<SpeakerRun>{run(composed, "A")});
}

}  // namespace
}  // namespace brevio
