#include "screen/ScreenFrameSelector.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

namespace brevio {
namespace {

ScreenFingerprint uniform(uint8_t grey) {
  ScreenFingerprint fingerprint;
  fingerprint.cells.fill(grey);
  return fingerprint;
}

// `count` cells from `first` on changed by `delta` grey levels.
ScreenFingerprint changed(ScreenFingerprint base, int first, int count, int delta) {
  for (int k = first; k < first + count; ++k) base.cells[size_t(k)] = uint8_t(int(base.cells[size_t(k)]) + delta);
  return base;
}

const QDateTime kAt(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// A window as a program draws it: white, a light border, large black text.
void drawWindow(QImage& desktop, const QRect& at, const QStringList& lines, int pixels) {
  QPainter painter(&desktop);
  painter.fillRect(at, Qt::white);
  painter.setPen(QColor(200, 200, 200));
  painter.drawRect(at.adjusted(0, 0, -1, -1));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixels);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(at.adjusted(24, 24, -24, -24), Qt::AlignLeft | Qt::AlignTop, lines.join(u'\n'));
}

ScreenFrameSelector::Verdict observeShot(ScreenFrameSelector& selector, const QImage& shot) {
  const std::optional<ScreenFingerprint> fingerprint = ScreenFingerprint::of(shot);
  EXPECT_TRUE(fingerprint);
  return fingerprint ? selector.observe(*fingerprint) : ScreenFrameSelector::Verdict::unsettled;
}

TEST(ScreenFrameSelector, IdenticalShotsGiveBaselineThenCandidateThenUnchanged) {
  ScreenFrameSelector selector;
  using Verdict = ScreenFrameSelector::Verdict;
  EXPECT_EQ(selector.observe(uniform(100)), Verdict::baseline);
  EXPECT_EQ(selector.observe(uniform(100)), Verdict::candidate);
  selector.commitExamined();
  EXPECT_EQ(selector.observe(uniform(100)), Verdict::unchanged);
}

TEST(ScreenFrameSelector, ThreePercentMovedIsUnsettledOnePercentIsACandidate) {
  using Verdict = ScreenFrameSelector::Verdict;
  const int cells = ScreenFingerprint::kCells;
  {
    ScreenFrameSelector selector;
    selector.observe(uniform(100));
    EXPECT_EQ(selector.observe(changed(uniform(100), 0, cells * 3 / 100, 40)), Verdict::unsettled);
  }
  {
    ScreenFrameSelector selector;
    selector.observe(uniform(100));
    EXPECT_EQ(selector.observe(changed(uniform(100), 0, cells / 100, 40)), Verdict::candidate);
  }
}

TEST(ScreenFrameSelector, AMovingTileIsMaskedOutSoTheRestSettles) {
  using Verdict = ScreenFrameSelector::Verdict;
  ScreenFrameSelector selector;
  const int tile = 200;  // 7.8% of the screen, far over the settle limit
  selector.observe(uniform(100));
  std::vector<Verdict> verdicts;
  for (int shot = 1; shot <= 4; ++shot)
    verdicts.push_back(selector.observe(changed(uniform(100), 0, tile, shot % 2 ? 60 : 0)));
  EXPECT_EQ(verdicts[0], Verdict::unsettled);
  EXPECT_EQ(verdicts[1], Verdict::unsettled);
  // From the third moving shot on, the tile's cells count as volatile.
  EXPECT_FALSE(selector.isSteady(0));
  EXPECT_TRUE(selector.isSteady(tile + 1));
  EXPECT_NE(verdicts[3], Verdict::unsettled);
}

TEST(ScreenFrameSelector, AnimatedScreenIsNeverRead) {
  ScreenFrameSelector selector;
  const int cells = ScreenFingerprint::kCells;
  selector.observe(uniform(100));
  for (int shot = 1; shot <= 12; ++shot)
    EXPECT_EQ(selector.observe(changed(uniform(100), 0, cells * 8 / 10, shot % 2 ? 60 : 0)),
              ScreenFrameSelector::Verdict::unsettled);
}

TEST(ScreenFrameSelector, TextTestKeepsNewWordsOrNewLayoutWithinTheHourlyCap) {
  using Kind = ScreenFrameSelector::TextVerdict::Kind;
  ScreenFrameSelector::Tuning tuning;
  tuning.maxKeptPerHour = 2;
  ScreenFrameSelector selector(tuning);
  EXPECT_EQ(selector.judgeText(QStringLiteral("anything"), kAt).kind, Kind::noPending);

  selector.observe(uniform(100));
  selector.observe(uniform(100));
  const auto first = selector.judgeText(QStringLiteral("Quarterly budget review"), kAt);
  EXPECT_EQ(first.kind, Kind::keep);
  EXPECT_TRUE(first.newText);

  // Same words, a tenth of the screen changed: similar.
  const int cells = ScreenFingerprint::kCells;
  selector.observe(changed(uniform(100), 0, cells / 10, 60));
  selector.observe(changed(uniform(100), 0, cells / 10, 60));
  EXPECT_EQ(selector.judgeText(QStringLiteral("quarterly BUDGET review"), kAt).kind, Kind::similar);

  // Same words, a third of the screen changed: kept for its layout.
  selector.observe(changed(uniform(100), 0, cells / 3, 60));
  selector.observe(changed(uniform(100), 0, cells / 3, 60));
  const auto layout = selector.judgeText(QStringLiteral("Quarterly budget review"), kAt.addSecs(10));
  EXPECT_EQ(layout.kind, Kind::keep);
  EXPECT_FALSE(layout.newText);

  // The cap: two kept in the hour; an hour after the first, room again.
  selector.observe(uniform(30));
  selector.observe(uniform(30));
  EXPECT_EQ(selector.judgeText(QStringLiteral("entirely different words here"), kAt.addSecs(20)).kind, Kind::hourlyCap);
  selector.observe(uniform(200));
  selector.observe(uniform(200));
  EXPECT_EQ(selector.judgeText(QStringLiteral("yet another screen of words"), kAt.addSecs(3600)).kind, Kind::keep);
}

TEST(ScreenFrameSelector, TwelveNewWordsAreNewEvenWhenTheSetsStaySimilar) {
  using Kind = ScreenFrameSelector::TextVerdict::Kind;
  ScreenFrameSelector selector;
  QStringList base;
  for (int i = 0; i < 60; ++i) base << QStringLiteral("word%1").arg(i);
  selector.observe(uniform(100));
  selector.observe(uniform(100));
  ASSERT_EQ(selector.judgeText(base.join(u' '), kAt).kind, Kind::keep);
  QStringList more = base;
  for (int i = 0; i < 12; ++i) more << QStringLiteral("extra%1").arg(i);
  ASSERT_GE(screenTokenJaccard(screenTextTokens(base.join(u' ')), screenTextTokens(more.join(u' '))), 0.8);
  // A settled picture a little different from the last one read.
  ASSERT_EQ(selector.observe(changed(uniform(100), 0, 38, 60)), ScreenFrameSelector::Verdict::candidate);
  const auto verdict = selector.judgeText(more.join(u' '), kAt);
  EXPECT_EQ(verdict.kind, Kind::keep);
  EXPECT_TRUE(verdict.newText);
}

TEST(ScreenFrameSelector, TokensAndSimilarity) {
  EXPECT_EQ(screenTextTokens(QStringLiteral("A bc, DE-fg 1 22 ü")), (QSet<QString>{"bc", "de", "fg", "22"}));
  EXPECT_DOUBLE_EQ(screenTokenJaccard({}, {}), 1);
  EXPECT_DOUBLE_EQ(screenTokenJaccard({"ab"}, {}), 0);
  EXPECT_DOUBLE_EQ(screenTokenJaccard({"ab", "cd"}, {"cd", "ef"}), 1.0 / 3);
}

// What a meeting showed on a 1920x1080 desktop: a light notes page, then a
// slide window with new large text opened over it, then a larger one. Each
// new window is a clearly new picture: once it holds still it is read and
// kept. (A fingerprint that sampled a few pixels per cell saw about a dozen
// changed cells of 2560 and answered "unchanged".)
TEST(ScreenFrameSelector, EachNewWindowOfNewTextOnTheSameDesktopIsKept) {
  using Verdict = ScreenFrameSelector::Verdict;
  QImage desktop(1920, 1080, QImage::Format_RGB32);
  desktop.fill(QColor(240, 240, 240));
  drawWindow(desktop, QRect(0, 0, 1920, 1080), {QStringLiteral("Weekly planning notes"), QStringLiteral("- agenda")}, 14);
  const QList<std::pair<QRect, QStringList>> opened{
      {QRect(300, 250, 700, 300), {QStringLiteral("SECOND SLIDE"), QStringLiteral("ORION MILESTONES"), QStringLiteral("LAUNCH MARCH")}},
      {QRect(500, 400, 1100, 380), {QStringLiteral("THIRD SLIDE"), QStringLiteral("VEGA BUDGET"), QStringLiteral("HIRING IN APRIL")}},
  };
  ScreenFrameSelector selector;
  EXPECT_EQ(observeShot(selector, desktop), Verdict::baseline);
  ASSERT_EQ(observeShot(selector, desktop), Verdict::candidate);
  QDateTime at = kAt;
  ASSERT_EQ(selector.judgeText(QStringLiteral("Weekly planning notes\n- agenda"), at).kind,
            ScreenFrameSelector::TextVerdict::Kind::keep);
  for (const auto& [where, lines] : opened) {
    drawWindow(desktop, where, lines, 48);
    EXPECT_EQ(observeShot(selector, desktop), Verdict::unsettled) << "the shot it appears in";
    ASSERT_EQ(observeShot(selector, desktop), Verdict::candidate) << lines.first().toStdString();
    at = at.addSecs(10);
    const auto verdict = selector.judgeText(QStringLiteral("Weekly planning notes\n") + lines.join(u'\n'), at);
    EXPECT_EQ(verdict.kind, ScreenFrameSelector::TextVerdict::Kind::keep) << lines.first().toStdString();
    EXPECT_EQ(observeShot(selector, desktop), Verdict::unchanged) << "and then it is the picture read last";
  }
}

TEST(ScreenFingerprint, IsTheWholePictureInGrey) {
  QImage image(640, 400, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 640; ++x) image.setPixel(x, y, qRgb(0, 0, 0));
  const auto fingerprint = ScreenFingerprint::of(image);
  ASSERT_TRUE(fingerprint);
  EXPECT_LT(fingerprint->cells[0], 10);
  EXPECT_GT(fingerprint->cells[ScreenFingerprint::kCells - 1], 245);
  EXPECT_FALSE(ScreenFingerprint::of(QImage()));
}

}  // namespace
}  // namespace brevio
