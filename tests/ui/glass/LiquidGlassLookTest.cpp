#include "platform/core/FileSafety.h"
#include "platform/core/UserDefaults.h"
#include "ui/glass/LiquidGlassLook.h"
#include "ui/glass/LiquidGlassLookStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brevio {
namespace {

class LiquidGlassLookTest : public ::testing::Test {
 protected:
  QTemporaryDir folder;
  UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
};

TEST_F(LiquidGlassLookTest, TheDefaultLookHasTheTunedNumbersAndItsBakeToken) {
  const LiquidGlassLook look;
  EXPECT_EQ(look.peak, 0.88f);
  EXPECT_EQ(look.rim, 48);
  EXPECT_EQ(look.scrimOpacity, 0.46);
  EXPECT_EQ(look.scrimFeather, 28);
  EXPECT_EQ(look.glassMaterial, QStringLiteral("visualEffect"));
  EXPECT_TRUE(look.glassSelfMask);
  EXPECT_EQ(look.bakeToken(),
            QStringLiteral("0.8800,0.1800,30.0000,48.0000,1.0200,0.1800,0.1000,0.2500,1.6000,6.5000,0.3500,0.4200,"
                           "0.2200,0.3000,0.3800,0.0040,0.0120,0.1100,1.0000,0.9000,2.6000,0.6500,0.4000,0.1800,"
                           "0.0000,48.0000"));
  EXPECT_EQ(LiquidGlassLook::load(defaults), look);
}

TEST_F(LiquidGlassLookTest, OverridesTakeOnlyValuesOfTheirKind) {
  struct Case {
    QVariantMap overrides;
    std::function<bool(const LiquidGlassLook&)> holds;
    const char* what;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases{
      {{{"rim", 60}}, [](const auto& l) { return l.rim == 60 && l.peak == 0.88f; }, "an integer"},
      {{{"peak", "0.9"}}, [](const auto& l) { return l.peak == 0.88f; }, "a string for a number"},
      {{{"peak", QVariant()}}, [](const auto& l) { return l.peak == 0.88f; }, "a null"},
      {{{"wash", true}}, [](const auto& l) { return l.wash == 1.0f; }, "a Boolean counts as 1"},
      {{{"glassSelfMask", 0}}, [](const auto& l) { return !l.glassSelfMask; }, "zero switches off"},
      {{{"glassSelfMask", "no"}}, [](const auto& l) { return l.glassSelfMask; }, "a string leaves the switch"},
      {{{"glassMaterial", "hud"}}, [](const auto& l) { return l.glassMaterial == "hud"; }, "any material text"},
      {{{"glassMaterial", 3}}, [](const auto& l) { return l.glassMaterial == "visualEffect"; }, "a number as text"},
      {{{"Rim", 60}}, [](const auto& l) { return l.rim == 48; }, "names are case-sensitive"},
      {{{"sigma", 0}, {"rim", -5}}, [](const auto& l) { return l.sigma == 0 && l.rim == -5; }, "no clamping"},
      {{{"scrimOpacity", nan}}, [](const auto& l) { return l.scrimOpacity == 0.46; }, "NaN is refused"},
      {{{"frost", infinity}}, [](const auto& l) { return l.frost == 6.5; }, "infinity is refused"},
      {{{"peak", 1e300}}, [](const auto& l) { return l.peak == 0.88f; }, "beyond a 32-bit float is refused"},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.holds(LiquidGlassLook::fromOverrides(c.overrides))) << c.what;
}

TEST_F(LiquidGlassLookTest, StoredTextMustBeAJsonObject) {
  defaults.set(QString::fromLatin1(kLiquidGlassParamsKey), QStringLiteral(R"({"rim": 60})"));
  EXPECT_EQ(LiquidGlassLook::load(defaults).rim, 60);
  for (const QString& text : {QStringLiteral("[1, 2]"), QStringLiteral("3"), QStringLiteral("{rim"), QString()}) {
    defaults.set(QString::fromLatin1(kLiquidGlassParamsKey), text);
    EXPECT_EQ(LiquidGlassLook::load(defaults), LiquidGlassLook()) << text.toStdString();
  }
  defaults.set(QString::fromLatin1(kLiquidGlassParamsKey), QVariantMap{{"fresnel", 0.5}});
  EXPECT_EQ(LiquidGlassLook::load(defaults).fresnel, 0.5f);
}

TEST_F(LiquidGlassLookTest, TheBakeTokenIgnoresTheFieldsNoBakeReads) {
  const LiquidGlassLook a = LiquidGlassLook::fromOverrides({{"scrimOpacity", 0.9}, {"glassTint", 0.4}});
  const LiquidGlassLook b = LiquidGlassLook::fromOverrides({{"rim", 48.00001}});
  EXPECT_NE(a, LiquidGlassLook());
  EXPECT_EQ(a.bakeToken(), LiquidGlassLook().bakeToken());
  EXPECT_EQ(b.bakeToken(), LiquidGlassLook().bakeToken());
  EXPECT_NE(LiquidGlassLook::fromOverrides({{"rim", 49}}).bakeToken(), LiquidGlassLook().bakeToken());
}

TEST_F(LiquidGlassLookTest, TheStorePublishesOnlyRealChanges) {
  LiquidGlassLookStore store(&defaults);
  QSignalSpy published(&store, &LiquidGlassLookStore::lookChanged);
  store.reload();
  EXPECT_EQ(published.count(), 0);
  defaults.set(QString::fromLatin1(kLiquidGlassParamsKey), QStringLiteral(R"({"rim": 60})"));
  store.reload();
  ASSERT_EQ(published.count(), 1);
  EXPECT_EQ(store.look().rim, 60);
  defaults.set(QString::fromLatin1(kLiquidGlassParamsKey), QStringLiteral(R"({"rim": 60})"));
  store.reload();
  EXPECT_EQ(published.count(), 1);
  // A NaN would make the look unequal to itself and republish every second.
  defaults.set(QString::fromLatin1(kLiquidGlassParamsKey), QVariantMap{{"rim", 60}, {"wash", qQNaN()}});
  store.reload();
  store.reload();
  EXPECT_EQ(published.count(), 1);
  defaults.remove(QString::fromLatin1(kLiquidGlassParamsKey));
  store.reload();
  EXPECT_EQ(published.count(), 2);
  EXPECT_EQ(store.look(), LiquidGlassLook());
}

TEST_F(LiquidGlassLookTest, TheStoreReloadsEverySecondByItself) {
  LiquidGlassLookStore store(&defaults);
  QSignalSpy published(&store, &LiquidGlassLookStore::lookChanged);
  defaults.set(QString::fromLatin1(kLiquidGlassParamsKey), QStringLiteral(R"({"frost": 3})"));
  ASSERT_TRUE(published.wait(90000));
  EXPECT_EQ(store.look().frost, 3);
}

TEST_F(LiquidGlassLookTest, TuningWrittenIntoTheSettingsFileFromOutsideIsSeen) {
  LiquidGlassLookStore store(&defaults);
  QSignalSpy published(&store, &LiquidGlassLookStore::lookChanged);
  // Someone tuning the glass edits defaults.json while the app runs.
  ASSERT_TRUE(writeFileAtomically(defaults.filePath(), R"({"liquidGlassParams": {"rim": 72}})").ok);
  ASSERT_TRUE(published.wait(90000));
  EXPECT_EQ(store.look().rim, 72);
}

}  // namespace
}  // namespace brevio
