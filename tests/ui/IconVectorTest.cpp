#include "ui/IconVector.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

// The element list of a path written in the M/L/C/Z notation of the glyph
// table, to compare stored glyph data with the published outlines.
QList<QPainterPath::Element> elementsOf(const char* text) {
  QPainterPath path;
  const QStringList t = QString::fromLatin1(text).replace(QLatin1Char(','), QLatin1Char(' ')).split(
      QLatin1Char(' '), Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < t.size();) {
    const QString op = t.at(i++);
    auto n = [&] { return t.at(i++).toDouble(); };
    if (op == QLatin1String("M")) {
      const double x = n();
      path.moveTo(x, n());
    } else if (op == QLatin1String("L")) {
      const double x = n();
      path.lineTo(x, n());
    } else if (op == QLatin1String("C")) {
      const double a = n(), b = n(), c = n(), d = n(), e = n();
      path.cubicTo(a, b, c, d, e, n());
    } else {
      path.closeSubpath();
    }
  }
  QList<QPainterPath::Element> out;
  for (int k = 0; k < path.elementCount(); ++k) out.append(path.elementAt(k));
  return out;
}

QList<QPainterPath::Element> elementsOf(const QPainterPath& path) {
  QList<QPainterPath::Element> out;
  for (int k = 0; k < path.elementCount(); ++k) out.append(path.elementAt(k));
  return out;
}

void expectSameElements(const QList<QPainterPath::Element>& actual, const QList<QPainterPath::Element>& expected,
                        const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (qsizetype k = 0; k < actual.size(); ++k) {
    EXPECT_EQ(actual.at(k).type, expected.at(k).type) << what << " element " << k;
    EXPECT_NEAR(actual.at(k).x, expected.at(k).x, 1e-4) << what << " element " << k;
    EXPECT_NEAR(actual.at(k).y, expected.at(k).y, 1e-4) << what << " element " << k;
  }
}

TEST(AppIcon, NamesRoundTripAndUnknownNamesGiveNone) {
  const QList<AppIcon> all = allAppIcons();
  ASSERT_EQ(all.size(), 47);
  EXPECT_EQ(all.first(), AppIcon::calendar);
  EXPECT_EQ(all.last(), AppIcon::checkCircleFill);
  for (AppIcon icon : all) EXPECT_EQ(appIconFromName(appIconName(icon)), icon);
  EXPECT_EQ(appIconName(AppIcon::export_), QStringLiteral("export"));
  EXPECT_EQ(appIconFromName(QStringLiteral("gearFill")), AppIcon::gearFill);
  EXPECT_FALSE(appIconFromName(QStringLiteral("GearFill")));
  EXPECT_FALSE(appIconFromName(QString()));
}

TEST(IconVector, EveryGlyphHasInkInsideItsBoxAndTheStatedLayerCount) {
  const std::map<AppIcon, int> layerCounts{
      {AppIcon::celebrate, 6},   {AppIcon::lightbulb, 5},  {AppIcon::library, 4},     {AppIcon::ellipsis, 3},
      {AppIcon::speakerHigh, 3}, {AppIcon::terminal, 3},   {AppIcon::users, 3},       {AppIcon::warning, 3},
      {AppIcon::copy, 2},        {AppIcon::export_, 2},    {AppIcon::gear, 2},        {AppIcon::image, 2},
      {AppIcon::microphone, 2},  {AppIcon::pause, 2},      {AppIcon::record, 2},      {AppIcon::sparkle, 2},
      {AppIcon::trash, 2},       {AppIcon::pauseFill, 2},  {AppIcon::sparkleFill, 2}};
  for (AppIcon icon : allAppIcons()) {
    const auto& layers = IconVector::layers(icon);
    const auto count = layerCounts.find(icon);
    EXPECT_EQ(layers.size(), count == layerCounts.end() ? 1 : count->second) << appIconName(icon).toStdString();
    bool inked = false;
    for (const auto& layer : layers) inked = inked || !layer.fill.isEmpty() || !layer.strokes.isEmpty();
    EXPECT_TRUE(inked) << appIconName(icon).toStdString();
    const QRectF ink = IconVector::inkBounds(icon);
    EXPECT_TRUE(QRectF(-0.5, -0.5, 25, 25).contains(ink)) << appIconName(icon).toStdString();
  }
}

TEST(IconVector, InkBoundsMatchTheTable) {
  struct Case {
    AppIcon icon;
    QRectF ink;
  };
  const QList<Case> cases{{AppIcon::caretDown, QRectF(QPointF(5, 8.5), QPointF(19, 16.5))},
                          {AppIcon::check, QRectF(QPointF(4, 4), QPointF(20, 20))},
                          {AppIcon::checkCircle, QRectF(QPointF(2, 2), QPointF(22, 22))},
                          {AppIcon::x, QRectF(QPointF(5.5, 5.5), QPointF(18.5, 18.5))},
                          {AppIcon::record, QRectF(QPointF(2, 2), QPointF(22, 22))}};
  for (const Case& c : cases) {
    const QRectF ink = IconVector::inkBounds(c.icon);
    EXPECT_NEAR(ink.left(), c.ink.left(), 1e-3) << appIconName(c.icon).toStdString();
    EXPECT_NEAR(ink.right(), c.ink.right(), 1e-3) << appIconName(c.icon).toStdString();
    EXPECT_NEAR(ink.top(), c.ink.top(), 1e-3) << appIconName(c.icon).toStdString();
    EXPECT_NEAR(ink.bottom(), c.ink.bottom(), 1e-3) << appIconName(c.icon).toStdString();
  }
}

TEST(IconVector, OutlinesGivenInFullAreStoredExactly) {
  struct Case {
    AppIcon icon;
    int layer;
    bool fill;
    const char* path;
  };
  const QList<Case> cases{
      {AppIcon::chatCircleText, 0, false,
       "M 6.0019 4 L 18.002 4 C 19.6588 4, 21.002 5.3431, 21.002 7 L 21.002 15 C 21.002 16.6569, 19.6588 18, 18.002 "
       "18 L 12.002 18 L 7.0019 21 L 7.0019 18 L 6.0019 18 C 4.3451 18, 3.0019 16.6569, 3.0019 15 L 3.0019 7 C "
       "3.0019 5.3431, 4.3451 4, 6.0019 4 Z"},
      {AppIcon::play, 0, false,
       "M 19.6848 9.4929 L 10.6475 3.5541 C 8.6526 2.2431, 6 3.6741, 6 6.0612 L 6 17.9388 C 6 20.3259, 8.6526 "
       "21.7568, 10.6475 20.4459 L 19.6848 14.5071 C 21.4881 13.3221, 21.4881 10.6779, 19.6848 9.4929 Z"},
      {AppIcon::playFill, 0, true,
       "M 10.7998 2.6507 C 8.3055 1.0225, 5 2.8122, 5 5.7909 L 5 18.209 C 5 21.1877, 8.3055 22.9774, 10.7998 "
       "21.3492 L 20.3116 15.1401 C 22.5785 13.6603, 22.5785 10.3395, 20.3116 8.8598 L 10.7998 2.6507 Z"},
      {AppIcon::warning, 2, false,
       "M 9.4822 4.4325 L 3.4515 14.3633 C 2.2239 16.3848, 3.6441 19, 5.9693 19 L 18.0307 19 C 20.3559 19, 21.7761 "
       "16.3848, 20.5485 14.3633 L 14.5178 4.4325 C 13.3578 2.5225, 10.6422 2.5225, 9.4822 4.4325 Z"},
      {AppIcon::lightbulb, 4, false,
       "M 12 3 C 8.134 3, 5 6.134, 5 10 C 5 12.5463, 6.3596 14.7751, 8.3924 16 C 8.7534 16.2175, 9 16.5949, 9 "
       "17.0163 L 9 19 C 9 20.6569, 10.3431 22, 12 22 C 13.6569 22, 15 20.6569, 15 19 L 15 17.0163 C 15 16.5949, "
       "15.2466 16.2175, 15.6076 16 C 17.6404 14.7751, 19 12.5463, 19 10 C 19 6.134, 15.866 3, 12 3 Z M 15 18 L 9 18"},
      {AppIcon::celebrate, 0, false,
       "M 15.1635 17.1179 L 5.781 20.8138 C 4.1543 21.4547, 2.5463 19.8466, 3.1872 18.2199 L 6.8836 8.8378 C 7.4116 "
       "7.4978, 9.1402 7.1383, 10.1586 8.1567 L 15.8447 13.8428 C 16.8632 14.8613, 16.5037 16.59, 15.1635 17.1179 Z"},
      {AppIcon::speakerHigh, 2, false,
       "M 4 8 L 5.2759 8 C 5.7438 8, 6.1968 7.836, 6.5563 7.5364 L 10.3598 4.3668 C 11.0111 3.824, 12 4.2872, 12 "
       "5.135 L 12 18.8649 C 12 19.7128, 11.0111 20.1759, 10.3598 19.6332 L 6.5563 16.4635 C 6.1968 16.164, 5.7438 "
       "16, 5.2759 16 L 4 16 C 2.8954 16, 2 15.1046, 2 14 L 2 10 C 2 8.8954, 2.8954 8, 4 8 Z"},
      {AppIcon::caretDown, 0, false, "M 6 9.5 L 12 15.5 L 18 9.5"},
      {AppIcon::check, 0, false, "M 5 12.75 L 10 19 L 19 5"},
      {AppIcon::checkBold, 0, false, "M 4.75 12.7768 L 10 19.25 L 19.25 4.75"},
      {AppIcon::x, 0, false, "M 6.5 6.5 L 17.5 17.5 M 17.5 6.5 L 6.5 17.5"},
      {AppIcon::checkCircleFill, 0, true,
       "M 21 12 C 21 16.9707, 16.9707 21, 12 21 C 7.0293 21, 3 16.9707, 3 12 C 3 7.0293, 7.0293 3, 12 3 C 16.9707 3, "
       "21 7.0293, 21 12 Z M 7.0429 12.9571 L 10.8113 16.7256 L 17.0133 9.3959 L 15.4867 8.1041 L 10.6887 13.7744 L "
       "8.4571 11.5429 Z"},
  };
  for (const Case& c : cases) {
    const auto& layer = IconVector::layers(c.icon).at(c.layer);
    const QPainterPath stored = c.fill ? layer.fill : layer.strokes.at(0).second;
    expectSameElements(elementsOf(stored), elementsOf(c.path), appIconName(c.icon).toStdString());
  }
}

TEST(IconVector, OriginsWidthsAndSharedDataFollowTheTable) {
  EXPECT_EQ(IconVector::layers(AppIcon::checkBold).at(0).strokes.at(0).first, 2.6);
  for (const auto& [width, path] : IconVector::layers(AppIcon::pushPinFill).at(0).strokes) EXPECT_EQ(width, 1.5);
  for (int dot = 1; dot <= 3; ++dot) {
    const auto& layer = IconVector::layers(AppIcon::library).at(dot);
    EXPECT_EQ(layer.strokes.at(0).first, 0.5);
    EXPECT_FALSE(layer.fill.isEmpty());
  }
  EXPECT_EQ(IconVector::layers(AppIcon::copy).at(1).origin, QPointF(15, 15));
  EXPECT_EQ(IconVector::layers(AppIcon::speakerHigh).at(0).origin, QPointF(20.5355, 12.0007));
  EXPECT_EQ(IconVector::layers(AppIcon::celebrate).at(5).origin, QPointF(19.7, 11.5));
  const auto& sparkle = IconVector::layers(AppIcon::sparkle);
  const auto& sparkleFill = IconVector::layers(AppIcon::sparkleFill);
  ASSERT_EQ(sparkle.size(), sparkleFill.size());
  for (qsizetype k = 0; k < sparkle.size(); ++k) {
    EXPECT_EQ(sparkle.at(k).fill, sparkleFill.at(k).fill);
    EXPECT_EQ(sparkle.at(k).origin, sparkleFill.at(k).origin);
  }
}

TEST(IconVector, EvenOddFillsCutTheirHoles) {
  // The record ring: a gap between the 8.5 and 10 circles, solid outside it.
  const QPainterPath ring = IconVector::layers(AppIcon::record).at(0).fill;
  EXPECT_EQ(ring.fillRule(), Qt::OddEvenFill);
  EXPECT_TRUE(ring.contains(QPointF(12 + 9.25, 12)));
  EXPECT_FALSE(ring.contains(QPointF(12 + 6, 12)));
  // The check of checkCircleFill is a hole through the disc.
  const QPainterPath disc = IconVector::layers(AppIcon::checkCircleFill).at(0).fill;
  EXPECT_FALSE(disc.contains(QPointF(10.8, 15.5)));
  EXPECT_TRUE(disc.contains(QPointF(12, 5)));
}

}  // namespace
}  // namespace brevio
