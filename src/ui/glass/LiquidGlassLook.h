#pragma once

#include <QString>
#include <QVariantMap>

namespace brevio {

class UserDefaults;

// The tuning of the glass: the first 26 numbers shape the baked refraction
// (and so take part in its token), the scrim reads two more; the rest are
// carried, compared and overridable but read by nothing. 32-bit fields stay
// 32-bit so a token built from them matches whatever wrote them.
struct LiquidGlassLook {
  float peak = 0.88f;
  float sigma = 0.18f;
  double strength = 30;
  double rim = 48;
  float magnify = 1.02f;
  float chromaSpread = 0.18f;
  float cornerCap = 0.10f;
  float slopeFloor = 0.25f;
  float saturation = 1.6f;
  double frost = 6.5;
  float wash = 0.35f;
  float crescentTop = 0.42f;
  float sideGleam = 0.22f;
  float crescentBottom = 0.30f;
  float fresnel = 0.38f;
  float flatLow = 0.004f;
  float flatHigh = 0.012f;
  float flatWashRelief = 0.11f;
  float flatSheenHandover = 1.0f;
  float flatRimStrength = 0.9f;
  double flatRimWidth = 2.6;
  float flatRimLift = 0.65f;
  float flatRimDesat = 0.4f;
  float flatRimCornerGain = 0.18f;
  float flatCornerFadePortion = 0.0f;
  double flatCornerFadeLead = 48;
  double bandOpaqueExtra = 6;
  double bandFadeFraction = 0.62;
  double glassFillStart = 0.15;
  double glassFillEnd = 0.85;
  QString glassMaterial = QStringLiteral("visualEffect");
  double glassTint = 0.15;
  bool glassSelfMask = true;
  double glassRimStrength = 0.21;
  double glassFloatingRimStrength = 0.0;
  double glassRimWidth = 1.0;
  double glassRimHoldFraction = 0.45;
  double glassRimFadeLead = 48;
  double scrimOpacity = 0.46;
  double scrimFeather = 28;
  double shadowScale = 1.0;

  // Every field compared; a NaN never gets in (overrides refuse it), so a
  // look always equals itself and a steady setting never republishes.
  bool operator==(const LiquidGlassLook&) const = default;

  // The defaults with each named field replaced by a value of the right
  // kind; other kinds, unknown names and non-finite numbers are ignored.
  static LiquidGlassLook fromOverrides(const QVariantMap& overrides);
  // `liquidGlassParams` as a dictionary or as the JSON text of an object;
  // anything else (absent, malformed, not an object) is the default look.
  static LiquidGlassLook load(const UserDefaults& defaults);

  // The 26 bake parameters as "%.4f" numbers joined by commas.
  QString bakeToken() const;
};

inline constexpr char kLiquidGlassParamsKey[] = "liquidGlassParams";

}  // namespace brevio
