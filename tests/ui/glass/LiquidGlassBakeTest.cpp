#include "platform/core/UserDefaults.h"
#include "ui/glass/LiquidGlassBake.h"
#include "ui/glass/LiquidGlassBakeCache.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace LiquidGlassBake;

LiquidGlassWallpaper::Crop crop(const QString& token, QSize size = {136, 126}) {
  QImage image(size, QImage::Format_RGBA8888_Premultiplied);
  image.fill(QColor(70, 110, 160));
  return {image, 0.4, false, token};
}

Request request(double width = 40, double height = 30) {
  return {QRectF(0, 0, 1512, 982), QRectF(100, 0, width, height), 1, 18, 20, false};
}

class LiquidGlassBakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    purgeMemory();
    QDir(cacheDirectory()).removeRecursively();
  }
  void TearDown() override {
    EXPECT_TRUE(QTest::qWaitFor([] { return inFlightCount() == 0; }, 20000));
    purgeMemory();
    UserDefaults::standard().remove(QString::fromLatin1(kLiquidGlassBakeKey));
    UserDefaults::standard().remove(QString::fromLatin1(kLiquidGlassWarmGeometriesKey));
  }
};

TEST_F(LiquidGlassBakeTest, KeysCountWholePixelsAndNameEveryPart) {
  const Request panel{QRectF(0, 0, 1512, 982), QRectF(458, 0, 596, 97), 2, 18, 20, false};
  const Key key = Key::make(panel, QStringLiteral("wall"), LiquidGlassLook());
  EXPECT_EQ(key.fields.width, 1192);
  EXPECT_EQ(key.fields.height, 194);
  EXPECT_EQ(rectText(QRectF(0, 0, 1512, 982)), QStringLiteral("(0.0, 0.0, 1512.0, 982.0)"));
  EXPECT_EQ(rectText(QRectF(0.25, -3, 10.5, 1e-3)), QStringLiteral("(0.25, -3.0, 10.5, 0.001)"));
  EXPECT_EQ(key.backdropToken, QStringLiteral("wall|(0.0, 0.0, 1512.0, 982.0)|(458.0, 0.0, 596.0, 97.0)"));
  EXPECT_EQ(key.identity(), QStringLiteral("1192|194|18.00|20.00|n|2.00|") + key.backdropToken + QLatin1Char('|') +
                                LiquidGlassLook().bakeToken());
  const Request half{QRectF(), QRectF(0, 0, 5.25, 9), 2, 0, 0, true};
  EXPECT_EQ(Key::make(half, {}, {}).fields.width, 11);
}

TEST_F(LiquidGlassBakeTest, RequestsCodeAsJsonWithEverySixKeysRequired) {
  const Request panel{QRectF(0, 0, 1512, 982), QRectF(458, 0, 596, 97), 2, 18, 20, false};
  const QJsonObject json = panel.toJson();
  EXPECT_EQ(QJsonDocument(json.value("screenFrame").toArray()).toJson(QJsonDocument::Compact), "[[0,0],[1512,982]]");
  EXPECT_EQ(Request::fromJson(json), panel);
  for (const QString& missing : json.keys()) {
    QJsonObject partial = json;
    partial.remove(missing);
    EXPECT_FALSE(Request::fromJson(partial)) << missing.toStdString();
  }
}

TEST_F(LiquidGlassBakeTest, DefaultGeometriesCentreTheTwoPanelHeights) {
  const std::vector<Request> geometries = defaultWarmGeometries(QRectF(0, 0, 1512, 982), 2);
  ASSERT_EQ(geometries.size(), 2u);
  EXPECT_EQ(geometries[0].rect, QRectF(458, 0, 596, 97));
  EXPECT_EQ(geometries[1].rect, QRectF(458, 0, 596, 405));
  EXPECT_EQ(geometries[0].topCornerRadius, 18);
  EXPECT_EQ(geometries[0].bottomCornerRadius, 20);
  EXPECT_FALSE(geometries[0].isFloating);
}

TEST_F(LiquidGlassBakeTest, TwoBakesOfOneKeyShareOneTaskAndTheMemoryAnswersAtOnce) {
  std::vector<std::optional<Baked>> results;
  bake(crop(QStringLiteral("shared")), request(), {}, Priority::normal,
       [&results](const std::optional<Baked>& b) { results.push_back(b); });
  bake(crop(QStringLiteral("shared")), request(), {}, Priority::normal,
       [&results](const std::optional<Baked>& b) { results.push_back(b); });
  EXPECT_EQ(inFlightCount(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&results] { return results.size() == 2; }, 20000));
  ASSERT_TRUE(results[0] && results[1]);
  EXPECT_EQ(results[0]->image, results[1]->image);
  EXPECT_FALSE(results[0]->fromDisk);
  EXPECT_EQ(results[0]->image.size(), QSize(40, 30));

  bool answered = false;
  bake(crop(QStringLiteral("shared")), request(), {}, Priority::normal,
       [&answered](const std::optional<Baked>& b) { answered = b.has_value(); });
  EXPECT_TRUE(answered);
  EXPECT_EQ(inFlightCount(), 0);

  // Without the memory, the disk answers.
  purgeMemory();
  std::optional<Baked> again;
  bake(crop(QStringLiteral("shared")), request(), {}, Priority::normal,
       [&again](const std::optional<Baked>& b) { again = b; });
  ASSERT_TRUE(QTest::qWaitFor([&again] { return again.has_value(); }, 20000));
  EXPECT_TRUE(again->fromDisk);
  EXPECT_EQ(again->image, results[0]->image);
}

TEST_F(LiquidGlassBakeTest, TheMemoryKeepsTheSixNewestBakes) {
  int finished = 0;
  for (int i = 0; i < 7; ++i) {
    bake(crop(QStringLiteral("wall %1").arg(i)), request(), {}, Priority::normal,
         [&finished](const std::optional<Baked>& b) { finished += b ? 1 : 100; });
    ASSERT_TRUE(QTest::qWaitFor([&finished, i] { return finished > i; }, 30000));
  }
  EXPECT_EQ(finished, 7);
  EXPECT_EQ(memoryKeys().size(), 6u);
  EXPECT_FALSE(memoryCached(Key::make(request(), QStringLiteral("wall 0"), {})));
}

TEST_F(LiquidGlassBakeTest, AFailedBakeTellsEveryWaiterAndCachesNothing) {
  std::vector<bool> got;
  const Request tiny = request(8, 30);
  bake(crop(QStringLiteral("tiny")), tiny, {}, Priority::normal,
       [&got](const std::optional<Baked>& b) { got.push_back(b.has_value()); });
  bake(crop(QStringLiteral("tiny")), tiny, {}, Priority::normal,
       [&got](const std::optional<Baked>& b) { got.push_back(b.has_value()); });
  ASSERT_TRUE(QTest::qWaitFor([&got] { return got.size() == 2; }, 20000));
  EXPECT_EQ(got, (std::vector<bool>{false, false}));
  EXPECT_TRUE(memoryKeys().empty());
}

TEST_F(LiquidGlassBakeTest, WarmUpDoesNothingUntilPreBakingIsOn) {
  warmUp();
  EXPECT_EQ(inFlightCount(), 0);
  UserDefaults::standard().set(QString::fromLatin1(kLiquidGlassWarmGeometriesKey), QByteArray("[{\"rect\": 1}]"));
  EXPECT_TRUE(storedWarmGeometries().empty());
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const Request stored{QRectF(screen->geometry()), QRectF(10, 0, 60, 40), screen->devicePixelRatio(), 18, 20, false};
  UserDefaults::standard().set(QString::fromLatin1(kLiquidGlassWarmGeometriesKey),
                               QJsonDocument(QJsonArray{stored.toJson()}).toJson());
  ASSERT_EQ(storedWarmGeometries().size(), 1u);
  UserDefaults::standard().set(QString::fromLatin1(kLiquidGlassBakeKey), true);
  warmUp();
  ASSERT_TRUE(QTest::qWaitFor([] { return !memoryKeys().empty(); }, 30000));
  EXPECT_EQ(memoryKeys().front().fields.width, int(std::lround(60 * screen->devicePixelRatio())));
}

}  // namespace
}  // namespace brevio
