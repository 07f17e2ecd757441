#pragma once

#include <QList>
#include <QPainterPath>

#include <optional>
#include <utility>

namespace brevio {

// The dictation pill's voice reading for one drawn frame.
struct ScopeVoice {
  double level = 0;
  std::optional<double> pitch;
  double hiss = 0;
  double onset = 0;
};

// The adaptive noise floor of the voice level.
struct VoiceDrive {
  double floor = 0.2;
};

// Seven sine strands woven across the pill's 89 x 35 pt capsule and drawn as
// rows of dots. Loudness above the noise floor swells the strands, pitch sets
// their wavelength, onsets twist them, and three fading copies of the last
// 0.1 s trail behind the live picture.
class PillWeave {
 public:
  static constexpr double width = 89;
  static constexpr double height = 35;

  struct Figure {
    double a = 0;
    double c = 0;
    double d = 0;
    double ph = 0;
    double tw = 0;
    double e = 0;
    double es = 0;
    double weight = 1;
    double lift = 1;
    QList<double> shift;

    friend bool operator==(const Figure&, const Figure&) = default;
  };

  struct Snap {
    double at = 0;
    Figure figure;
  };

  // One filled path of dots and its opacity.
  using DotPath = std::pair<QPainterPath, double>;

  void advance(const ScopeVoice& voice, double dt);
  QList<Figure> figures() const;
  static QList<DotPath> dotPaths(const QList<Figure>& figures, double fade);

  std::optional<Figure> figure(double at) const;
  Figure liveFigure() const;

  double e = 0;
  double es = 0;
  double pitch = 0.45;
  double phase = 0;
  double clock = 0;
  double twist = 0;
  double twistTarget = 0;
  double wasOn = 0;
  VoiceDrive drive;
  QList<Snap> snaps;
};

}  // namespace brevio
