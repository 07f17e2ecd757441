#include "dictation/pill/DictationHUDStyle.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <functional>

#include <cmath>
#include <limits>

namespace brevio {
namespace {

using Style = DictationHUDStyle;
using Channel = Style::TrackChannel;
using Motion = Style::Motion;

void expectMotion(const Motion& motion, bool spring, double duration, double response, double damping) {
  EXPECT_EQ(motion.usesSpring, spring);
  EXPECT_DOUBLE_EQ(motion.duration, duration);
  EXPECT_DOUBLE_EQ(motion.response, response);
  EXPECT_DOUBLE_EQ(motion.damping, damping);
}

std::vector<const Style::Timeline*> everyTimeline(const Style& style) {
  const Style::Timelines& t = style.timelines;
  return {&t.appear, &t.phaseChange, &t.textUpdate, &t.success, &t.disappear};
}

TEST(PillStyle, TheBuiltInStylesDifferOnlyWhereTheyShould) {
  EXPECT_EQ(Style(), Style::defaults());
  const Style& standard = Style::standard();
  EXPECT_DOUBLE_EQ(standard.text.insetLeading, 6.25);
  EXPECT_DOUBLE_EQ(Style().text.insetLeading, 0);

  Style patched = standard;
  patched.text.insetLeading = 0;
  patched.transitions = Style().transitions;
  patched.appear = Style().appear;
  patched.disappear = Style().disappear;
  patched.timelines = Style().timelines;
  EXPECT_EQ(patched, Style());

  for (const Motion* motion : {&standard.transitions.toListening, &standard.transitions.toLatched,
                               &standard.transitions.toInserting, &standard.transitions.toHeld})
    expectMotion(*motion, true, 0.54, 0.3, 1);
  expectMotion(standard.appear.motion, true, 0.5, 0.28, 1);
  expectMotion(standard.disappear.motion, false, 0.18, 0.24, 1);
  for (const Style::Entrance* entrance : {&standard.appear, &standard.disappear}) {
    EXPECT_DOUBLE_EQ(entrance->opacity, 0);
    EXPECT_DOUBLE_EQ(entrance->scale, 0.85);
    EXPECT_DOUBLE_EQ(entrance->blur, 0);
    EXPECT_DOUBLE_EQ(entrance->offsetY, 0);
  }
  EXPECT_EQ(standard.applyingTimelines(), standard);
  EXPECT_EQ(standard.validate(), std::nullopt);
  EXPECT_EQ(Style().validate(), std::nullopt);
}

TEST(PillStyle, EveryBuiltInTimelineHoldsOneTrackPerChannelInOrder) {
  for (const Style* style : {&Style::defaults(), &Style::standard()}) {
    for (const Style::Timeline* timeline : everyTimeline(*style)) {
      ASSERT_EQ(timeline->tracks.size(), 7u);
      for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(timeline->tracks[i].channel, Channel(i));
    }
  }
  // The default appear holds radius, blur and content for its 0.2 s, eased out.
  const Style defaults;
  const Style::Track& radius = defaults.timelines.appear.tracks[2];
  EXPECT_DOUBLE_EQ(radius.from, 1);
  EXPECT_DOUBLE_EQ(radius.to, 1);
  EXPECT_DOUBLE_EQ(radius.duration, 0.2);
  EXPECT_EQ(radius.curve, Style::Curve::easeOut());
  // The standard text update holds for its 0.2 s (a 0.06 s delay and 0.14 s).
  EXPECT_DOUBLE_EQ(Style::standard().timelines.textUpdate.tracks[0].duration, 0.2);
  EXPECT_DOUBLE_EQ(Style::standard().timelines.success.restPause, 0.5);
  EXPECT_DOUBLE_EQ(Style().timelines.success.restPause, 0.8);
}

TEST(PillStyle, TimelineValuesAndTheirDominantMotion) {
  const Style::Timeline& phase = Style::standard().timelines.phaseChange;
  EXPECT_DOUBLE_EQ(phase.length(), 0.54);
  EXPECT_DOUBLE_EQ(phase.value(Channel::content, 0.06), 0);   // at its delay: from
  EXPECT_DOUBLE_EQ(phase.value(Channel::content, 0.2), 1);    // at delay + duration: to
  EXPECT_NEAR(phase.value(Channel::content, 0.12), Style::Curve::easeOut().progress(0.06, 0.14), 1e-12);

  const Style::Timeline none;
  EXPECT_DOUBLE_EQ(none.length(), 0);
  EXPECT_DOUBLE_EQ(none.value(Channel::width, 1), 1);
  EXPECT_DOUBLE_EQ(none.value(Channel::position, 1), 0);
  expectMotion(none.dominantMotion(), true, 0.32, 0.32, 0.85);

  const Style::Timeline holding{{{Channel::blur, 0, 0, 0.3, 0.1, Style::Curve::easeIn()},
                                 {Channel::width, 1, 1, 0.9, 0, Style::Curve::springOf(0.4)}}};
  expectMotion(holding.dominantMotion(), false, 0.4, 0.24, 1);
  expectMotion(Style::standard().timelines.disappear.dominantMotion(), false, 0.18, 0.24, 1);
}

TEST(PillStyle, CompletingAFullTrackListOnlySortsIt) {
  std::vector<Style::Track> reversed = Style::standard().timelines.appear.tracks;
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(Style::Timeline::completed(reversed), Style::standard().timelines.appear.tracks);

  const auto filled = Style::Timeline::completed({{Channel::opacity, 0, 1, 0.1, 0.05, Style::Curve::easeIn()}});
  ASSERT_EQ(filled.size(), 7u);
  EXPECT_EQ(filled[4].channel, Channel::opacity);
  EXPECT_DOUBLE_EQ(filled[0].duration, 0.15 + 0 * filled[0].delay);
  EXPECT_DOUBLE_EQ(filled[0].from, 1);
  EXPECT_EQ(filled[0].curve, Style::Curve::easeIn());
}

TEST(PillStyle, SmallDifferencesMakeStylesUnequal) {
  Style shape;
  shape.waveform.shape[3] = 0.99;
  EXPECT_NE(shape, Style());
  Style delay;
  delay.timelines.success.tracks[6].delay = 0.01;
  EXPECT_NE(delay, Style());
}

TEST(PillStyle, TheContentTransitionFollowsItsAxis) {
  Style::ContentMotion motion;
  motion.travel = 5;
  EXPECT_EQ(motion.transition().insertionOffset, QPointF(0, 5));
  EXPECT_EQ(motion.transition().removalOffset, QPointF(0, 5));
  motion.axis = Style::ContentMotion::Axis::horizontal;
  EXPECT_EQ(motion.transition().insertionOffset, QPointF(-5, 0));
  EXPECT_EQ(motion.transition().removalOffset, QPointF(5, 0));
  EXPECT_FALSE(Style().content.animatesSwaps());
}

QString errorText(const std::variant<Style, Style::StyleError>& read) {
  if (const auto* error = std::get_if<Style::StyleError>(&read)) return error->text();
  return {};
}

TEST(PillStyleDocument, AStyleTravelsWholeAndMissingGroupsKeepTheirDefaults) {
  const auto back = Style::fromJson(Style::standard().toJson());
  ASSERT_TRUE(std::holds_alternative<Style>(back)) << errorText(back).toStdString();
  EXPECT_EQ(std::get<Style>(back), Style::standard());

  for (const QJsonObject& document : {QJsonObject{}, QJsonObject{{"version", 1}}, QJsonObject{{"version", 2}},
                                      QJsonObject{{"version", -4}}}) {
    const auto read = Style::fromJson(document);
    ASSERT_TRUE(std::holds_alternative<Style>(read)) << errorText(read).toStdString();
    EXPECT_EQ(std::get<Style>(read), Style());
  }
  EXPECT_EQ(errorText(Style::fromJson({{"version", 3}})), "This file is version 3; this build understands up to 2.");

  QJsonObject document = Style::standard().toJson();
  document.remove("geometry");
  const auto withoutGeometry = Style::fromJson(document);
  ASSERT_TRUE(std::holds_alternative<Style>(withoutGeometry));
  EXPECT_EQ(std::get<Style>(withoutGeometry).geometry, Style().geometry);
}

TEST(PillStyleDocument, EveryKeyInsideAGroupIsRequired) {
  const QJsonObject full = Style::standard().toJson();
  struct Case {
    const char* group;
    std::function<void(QJsonObject&)> spoil;
    const char* path;
  };
  const Case cases[] = {
      {"geometry", [](QJsonObject& g) { g.remove("barGap"); }, "style.geometry.barGap"},
      {"colors", [](QJsonObject& g) { g["rimOpacity"] = "0.1"; }, "style.colors.rimOpacity"},
      {"content", [](QJsonObject& g) { g["axis"] = "diagonal"; }, "style.content.axis"},
      {"timelines",
       [](QJsonObject& g) {
         QJsonObject appear = g["appear"].toObject();
         QJsonArray tracks = appear["tracks"].toArray();
         QJsonObject track = tracks[0].toObject();
         QJsonObject curve = track["curve"].toObject();
         curve.remove("damping");
         track["curve"] = curve;
         tracks[0] = track;
         appear["tracks"] = tracks;
         g["appear"] = appear;
       },
       "style.timelines.appear.tracks.?.curve.damping"},
  };
  for (const Case& c : cases) {
    QJsonObject document = full;
    QJsonObject group = document[c.group].toObject();
    c.spoil(group);
    document[c.group] = group;
    const auto read = Style::fromJson(document);
    ASSERT_TRUE(std::holds_alternative<Style::StyleError>(read)) << c.path;
    EXPECT_EQ(std::get<Style::StyleError>(read).kind, Style::StyleError::Kind::unreadable);
    EXPECT_EQ(std::get<Style::StyleError>(read).path, c.path);
  }
}

TEST(PillStyleDocument, ValuesThePillCannotDrawAreRefusedWithTheirPath) {
  struct Case {
    std::function<void(Style&)> change;
    QString error;  // empty: accepted
  };
  const auto shapeOf = [](std::size_t count) { return std::vector<double>(count, 0.5); };
  const Case cases[] = {
      {[](Style& s) { s.geometry.height = 8; }, {}},
      {[](Style& s) { s.geometry.height = 200; }, {}},
      {[](Style& s) { s.geometry.height = 7.5; }, "geometry.height is 7.5, which is outside what the pill can draw."},
      {[](Style& s) { s.geometry.height = 200.5; },
       "geometry.height is 200.5, which is outside what the pill can draw."},
      {[](Style& s) { s.geometry.height = 250; }, "geometry.height is 250.0, which is outside what the pill can draw."},
      {[&](Style& s) { s.waveform.shape = shapeOf(0); },
       "waveform.shape.count is 0.0, which is outside what the pill can draw."},
      {[&](Style& s) { s.waveform.shape = shapeOf(32); }, {}},
      {[&](Style& s) { s.waveform.shape = shapeOf(33); },
       "waveform.shape.count is 33.0, which is outside what the pill can draw."},
      {[](Style& s) { s.waveform.smoothingTau = 0; },
       "waveform.smoothingTau is 0.0, which is outside what the pill can draw."},
      {[](Style& s) { s.text.maxLines = 0.5; }, "text.maxLines is 0.5, which is outside what the pill can draw."},
      {[](Style& s) { s.text.maxLines = 1; }, {}},
      {[](Style& s) { s.frame.cornerRadius = -1; }, "frame is 0.0, which is outside what the pill can draw."},
      {[](Style& s) { s.timelines.appear.tracks[4].delay = -0.05; },
       "timelines.appear.opacity.duration is 0.12, which is outside what the pill can draw."},
      {[](Style& s) { s.colors.recordRed = 3; }, {}},
  };
  for (const Case& c : cases) {
    Style style = Style::standard();
    c.change(style);
    const auto error = style.validate();
    EXPECT_EQ(error ? error->text() : QString(), c.error);
    // Reading the same values from a document fails the same way.
    EXPECT_EQ(errorText(Style::fromJson(style.toJson())), c.error);
  }
}

TEST(PillStyleDocument, ANumberThatIsNotFiniteIsReportedBeforeAnyRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Style style;
  style.geometry.height = 1;  // out of range too, but checked later
  style.timelines.appear.tracks[3].curve.response = nan;
  EXPECT_EQ(style.validate()->text(), "style.timelines.appear.tracks.?.curve.response is not a number.");
  style.waveform.shape[2] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(style.validate()->path, "style.waveform.shape.?");
  style.geometry.height = nan;
  EXPECT_EQ(style.validate()->path, "style.geometry.height");
}

}  // namespace
}  // namespace brevio
