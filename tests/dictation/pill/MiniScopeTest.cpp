// The panel's small voice scope: the strands it draws from a frame, and a
// widget that steps only while it shows.
#include "dictation/pill/MiniScope.h"

#include "panel/BrevioModel.h"
#include "platform/core/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

TEST(MiniScopeStrands, NothingForAnEmptyOrFadedFrame) {
  EXPECT_TRUE(miniScopeStrands(std::nullopt, {42, 20}, 0.46875).isEmpty());
  PillScopeWeave faded = PillScope::stillFrame(0.5);
  faded.fade = 0.001;
  EXPECT_TRUE(miniScopeStrands(faded, {42, 20}, 0.46875).isEmpty());
  EXPECT_TRUE(miniScopeStrands(PillScopeWeave{}, {42, 20}, 0.46875).isEmpty());
}

TEST(MiniScopeStrands, ThreeStrandsOfTheLiveFigureCentredOnTheSurface) {
  PillWeave::Figure figure;
  figure.a = 2;
  figure.c = 1;
  figure.e = 0.5;
  figure.es = 1;
  figure.lift = 1;
  PillWeave::Figure older = figure;
  older.a = 9;  // a trailing copy: ignored
  const PillScopeWeave frame{{older, figure}, 0.8, std::nullopt};
  const QList<MiniScopeStrand> strands = miniScopeStrands(frame, {42, 20}, 0.46875);
  ASSERT_EQ(strands.size(), 3);
  const double ox = (42 - 89 * 0.46875) / 2;
  EXPECT_DOUBLE_EQ(ox, 0.140625);
  const double oy = (20 - 35 * 0.46875) / 2;
  for (const MiniScopeStrand& strand : strands) {
    ASSERT_EQ(strand.points.size(), 49);
    // Both ends sit on the middle line, where the envelope is zero.
    EXPECT_DOUBLE_EQ(strand.points.first().x(), 2.5 * 0.46875 + ox);
    EXPECT_NEAR(strand.points.first().y(), 17.5 * 0.46875 + oy, 1e-9);
    EXPECT_NEAR(strand.points.last().x(), 86.5 * 0.46875 + ox, 1e-9);
    EXPECT_DOUBLE_EQ(strand.gradientFrom, 2 * 0.46875 + ox);
    EXPECT_DOUBLE_EQ(strand.gradientTo, 87 * 0.46875 + ox);
  }
  // The middle strand is the strong one; strength 0.3·es + 0.7 = 1, fade 0.8.
  EXPECT_DOUBLE_EQ(strands[0].opacity, 0.45 * 0.8);
  EXPECT_DOUBLE_EQ(strands[1].opacity, 0.95 * 0.8);
  EXPECT_DOUBLE_EQ(strands[1].lineWidth, 0.85 + 0.15);
  EXPECT_DOUBLE_EQ(strands[2].lineWidth, 0.55 + 0.15);
  // Halfway along (envelope 1) each strand is the sine of its own phase,
  // pushed apart by B·spread: B = (o − 3)/3, spread = 1.5·e + 0.5 = 1.25.
  const int numbers[] = {1, 3, 5};
  for (int index = 0; index < 3; ++index) {
    const int o = numbers[index];
    const double b = (o - 3) / 3.0;
    const double expected =
        (3.6 * std::sin(o * 5.4 / 7 + 2 * M_PI * (84.0 / 59.0) * 0.5) + b * 1.25 + 17.5) * 0.46875 + oy;
    EXPECT_NEAR(strands[index].points[24].y(), expected, 1e-9) << o;
  }
}

TEST(MiniScope, StepsOnlyWhileShownAndDrawsTheVoice) {
  ScopedVirtualClock clock;
  BrevioModel model;
  model.setLevel(0.6f);
  MiniScope scope(model, Qt::black, 12, true);
  scope.resize(scope.width(), 20);
  EXPECT_FALSE(scope.isStepping());
  scope.show();
  EXPECT_TRUE(scope.isStepping());
  for (int i = 0; i < 30; ++i) {
    QList<VoiceFrame> frames;
    for (int k = 0; k < 3; ++k) frames << VoiceFrame{i * 0.1 + k * 0.03, 0.7f, 0.5f, 0.1f};
    model.appendVoiceFrames(frames);
    clock->advance(Milliseconds(34));
  }
  ASSERT_TRUE(scope.drawn().has_value());
  EXPECT_FALSE(miniScopeStrands(scope.drawn(), {42, 20}, 0.46875).isEmpty());
  EXPECT_EQ(scope.width(), 30 + 24);
  QImage picture(scope.size() * 4, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::white);
  picture.setDevicePixelRatio(4);
  scope.render(&picture);
  bool inked = false;
  for (int y = 0; y < picture.height() && !inked; ++y)
    for (int x = 0; x < picture.width() && !inked; ++x) inked = qGray(picture.pixel(x, y)) < 200;
  EXPECT_TRUE(inked) << "the voice draws strands";
  if (QDir(QStringLiteral("/work/screens/pill")).exists())
    picture.save(QStringLiteral("/work/screens/pill/mini-scope.png"));
  scope.hide();
  EXPECT_FALSE(scope.isStepping()) << "nothing runs once hidden";
}

TEST(MiniScope, AnInactiveScopeHoldsTheIdleFigureWithoutStepping) {
  ScopedVirtualClock clock;
  BrevioModel model;
  MiniScope scope(model, Qt::red, 0, false);
  scope.show();
  EXPECT_FALSE(scope.isStepping());
  EXPECT_EQ(scope.drawn(), PillScopeFrame(PillScope::stillFrame(0)));
}

}  // namespace
}  // namespace brevio
