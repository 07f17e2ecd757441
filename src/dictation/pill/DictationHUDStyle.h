#pragma once

#include <QColor>

namespace brevio {

// Every size, colour and easing the dictation pill draws and moves with.
// The pill runs on the one built-in style; nothing reads or writes another.
struct DictationHUDStyle {
  // The easing of one animated value: a cubic bezier over the normalised
  // time, or a critically (or under-) damped spring over seconds.
  struct Curve {
    enum class Kind { bezier, spring };
    Kind kind = Kind::bezier;
    double c1x = 0, c1y = 0, c2x = 0.58, c2y = 1;
    double response = 0.24;
    double damping = 1;

    // 0 at the start, 1 at `duration` for a bezier; a spring runs on seconds
    // and only nears 1, so whoever runs one for its duration snaps at the end.
    double progress(double t, double duration) const;
    static double spring(double t, double response, double damping);

    static Curve easeOut() { return {}; }
    static Curve easeIn() { return {Kind::bezier, 0.42, 0, 1, 1}; }
    static Curve easeInOut() { return {Kind::bezier, 0.42, 0, 0.58, 1}; }
    static Curve linear() { return {Kind::bezier, 0, 0, 1, 1}; }
    static Curve springOf(double response) { return {Kind::spring, 0, 0, 0.58, 1, response, 1}; }

    bool operator==(const Curve&) const = default;
  };

  struct Geometry {
    double height = 35;
    double hInset = 6;
    double contentInset = 12;
    double contentSpacing = 6;
    double latchedButtonSize = 24;
    double copyButtonSize = 24;
    double discardGlyphSize = 16;
    double confirmGlyphSize = 15;
    double insertedGlyphSize = 18;
    double copyGlyphSize = 14;
    double recordDotSize = 8;
    double recordHaloSize = 14;
    double quietDotSize = 7;
    double busyDotSize = 7;
    double markSlot = 16;
    double errorMarkSize = 7;
    double errorMarkWidth = 1.2;
    double rimWidth = 1;
    double crownWidth = 0.75;
    double messageFontSize = 12;
    double panelMargin = 8;
    bool operator==(const Geometry&) const = default;
  };

  struct Colors {
    double capsuleWhite = 0.07;
    double rimOpacity = 0.12;
    double crownOpacity = 0.12;
    double recordRed = 1, recordGreen = 0.3, recordBlue = 0.3;
    double haloRed = 1, haloGreen = 0.27, haloBlue = 0.27;
    double haloOpacity = 0.35;
    double quietDotOpacity = 0.35;
    double buttonFillOpacity = 0.12;
    double buttonStrokeOpacity = 0.12;
    double buttonStrokeWidth = 0.5;
    double glyphOpacity = 0.95;
    double messageOpacity = 0.95;

    QColor record() const { return QColor::fromRgbF(float(recordRed), float(recordGreen), float(recordBlue)); }
    QColor halo() const {
      return QColor::fromRgbF(float(haloRed), float(haloGreen), float(haloBlue), float(haloOpacity));
    }
    bool operator==(const Colors&) const = default;
  };

  Geometry geometry;
  Colors colors;

  bool operator==(const DictationHUDStyle&) const = default;

  // Built once per process and never changed.
  static const DictationHUDStyle& standard();
};

}  // namespace brevio
