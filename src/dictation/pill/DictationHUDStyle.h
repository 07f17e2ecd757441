#pragma once

#include <QColor>
#include <QJsonObject>
#include <QPointF>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace brevio {

// Every size, colour and easing the dictation pill draws and moves with.
// The pill runs on the one built-in style (`standard`); the document form
// (DictationHUDStyleDocument.cpp) is the only way another could come in.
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
    double dotSlot = 16;
    double dotLeadingPad = 6;
    double barClusterWidth = 43;
    double barGap = 10;
    double latchedWaveformWidth = 46;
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

  // Kept whole in the document although no view draws bars any more.
  struct Waveform {
    std::vector<double> shape{0.46, 0.66, 0.86, 1, 0.86, 0.66, 0.46};
    double barWidth = 3.4;
    double spacing = 3.2;
    double maxHeight = 26;
    double minHeight = 4.5;
    double activeOpacity = 0.95;
    double idleOpacity = 0.35;
    double smoothingTau = 0.1;
    double busySpeed = 6.92;
    double busyBarPhase = 0.95;
    double busyAmplitude = 0.57;
    double wobbleDepth = 0.3;
    double wobbleSpeed = 6.2;
    double wobbleBarPhase = 0.85;
    double idleAmplitude = 0.22;
    double idleSpeed = 3.4;
    double idleBias = 0.55;
    double idleSwing = 0.45;
    double recordPulseSpeed = 3;
    double recordPulseScaleBase = 0.7;
    double recordPulseScaleSwing = 0.3;
    double busyDotSpeed = 4.2;
    double busyDotOpacityBase = 0.55;
    double busyDotOpacitySwing = 0.35;
    double busyDotScaleBase = 0.82;
    double busyDotScaleSwing = 0.28;
    bool operator==(const Waveform&) const = default;
  };

  // Zero or less means "none": a full capsule, no lower or upper width limit.
  struct Frame {
    double cornerRadius = 0;
    double minWidth = 0;
    double maxWidth = 0;
    bool operator==(const Frame&) const = default;
  };

  struct TextLayout {
    double insetLeading = 0;
    double insetTrailing = 6.25;
    double insetTop = 0;
    double insetBottom = 0;
    double maxWidth = 0;
    double maxLines = 1;  // the integer part; anything below 2 is one line
    bool operator==(const TextLayout&) const = default;
  };

  // A spring of `response` and `damping`, or an ease-in-out of `duration`.
  struct Motion {
    bool usesSpring = true;
    double duration = 0.32;
    double response = 0.32;
    double damping = 0.85;

    // A spring only nears 1: it is run until it has (nearly) settled and
    // then snapped, at `length()`.
    double progress(double t) const;
    double length() const;
    bool operator==(const Motion&) const = default;
  };

  struct Transitions {
    Motion toListening, toLatched, toInserting, toHeld;
    bool operator==(const Transitions&) const = default;
  };

  // For `appear` the state the pill comes in from; for `disappear` the one
  // it goes out to.
  struct Entrance {
    Motion motion;
    double opacity = 0;
    double scale = 0.96;
    double blur = 0;
    double offsetY = 4;
    bool operator==(const Entrance&) const = default;
  };

  // Tracks sort by this order.
  enum class TrackChannel { width, height, radius, position, opacity, blur, content };
  static double restValue(TrackChannel channel);

  struct Track {
    TrackChannel channel = TrackChannel::width;
    double from = 0;
    double to = 0;
    double duration = 0;
    double delay = 0;
    Curve curve;
    bool operator==(const Track&) const = default;
  };

  struct Timeline {
    std::vector<Track> tracks;
    double restPause = 0;

    double length() const;
    double value(TrackChannel channel, double t) const;
    Motion dominantMotion() const;
    // Adds a holding track for every channel none names, then sorts.
    static std::vector<Track> completed(std::vector<Track> tracks);
    bool operator==(const Timeline&) const = default;
  };

  struct Timelines {
    Timeline appear, phaseChange, textUpdate, success, disappear;
    bool operator==(const Timelines&) const = default;
  };

  struct ContentMotion {
    enum class Axis { vertical, horizontal };
    Axis axis = Axis::vertical;
    double travel = 0;
    double buttonFlip = 0;
    double haloPulse = 0;
    double barsMelt = 0;
    double dotBloom = 0;

    // Offsets (x right, y down) new content comes in from and old goes to;
    // both halves also fade between 0 and 1.
    struct Transition {
      QPointF insertionOffset;
      QPointF removalOffset;
    };
    Transition transition() const;
    bool animatesSwaps() const { return travel > 0 || buttonFlip > 0; }
    bool operator==(const ContentMotion&) const = default;
  };

  struct RecordDot {
    double flareDuration = 0.12;
    double flareLift = 0.45;
    bool operator==(const RecordDot&) const = default;
  };

  static constexpr qint64 kCurrentVersion = 2;

  qint64 version = kCurrentVersion;
  Geometry geometry;
  Colors colors;
  Waveform waveform;
  Frame frame;
  TextLayout text;
  Transitions transitions;
  Entrance appear{{false, 0.18, 0.32, 0.85}};
  Entrance disappear{{false, 0.14, 0.32, 0.85}};
  Timelines timelines = defaultTimelines();
  ContentMotion content;
  RecordDot recordDot;

  bool operator==(const DictationHUDStyle&) const = default;

  // A copy whose transitions, appear and disappear follow its timelines.
  DictationHUDStyle applyingTimelines() const;

  // Each built once per process and never changed.
  static const DictationHUDStyle& standard();
  static const DictationHUDStyle& defaults();
  static const Timelines& defaultTimelines();

  // The document form: every group written whole; on reading a missing
  // group keeps its default but every key inside a group is required.
  struct StyleError {
    enum class Kind { futureVersion, notFinite, outOfRange, unreadable };
    Kind kind = Kind::unreadable;
    qint64 version = 0;
    QString path;
    double value = 0;

    QString text() const;
    bool operator==(const StyleError&) const = default;
  };
  QJsonObject toJson() const;
  static std::variant<DictationHUDStyle, StyleError> fromJson(const QJsonObject& document);
  // The first value the pill cannot draw, if any.
  std::optional<StyleError> validate() const;
};

}  // namespace brevio
