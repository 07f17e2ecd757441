#include "ui/glass/LiquidGlassLook.h"

#include "platform/core/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>
#include <optional>

namespace brevio {

namespace {

// A numeric field: exactly one of the two members is set.
struct NumericField {
  const char* name;
  float LiquidGlassLook::*narrow;
  double LiquidGlassLook::*wide;
};

// Declaration order; the first 26 are the bake parameters.
constexpr NumericField kNumericFields[] = {
    {"peak", &LiquidGlassLook::peak, nullptr},
    {"sigma", &LiquidGlassLook::sigma, nullptr},
    {"strength", nullptr, &LiquidGlassLook::strength},
    {"rim", nullptr, &LiquidGlassLook::rim},
    {"magnify", &LiquidGlassLook::magnify, nullptr},
    {"chromaSpread", &LiquidGlassLook::chromaSpread, nullptr},
    {"cornerCap", &LiquidGlassLook::cornerCap, nullptr},
    {"slopeFloor", &LiquidGlassLook::slopeFloor, nullptr},
    {"saturation", &LiquidGlassLook::saturation, nullptr},
    {"frost", nullptr, &LiquidGlassLook::frost},
    {"wash", &LiquidGlassLook::wash, nullptr},
    {"crescentTop", &LiquidGlassLook::crescentTop, nullptr},
    {"sideGleam", &LiquidGlassLook::sideGleam, nullptr},
    {"crescentBottom", &LiquidGlassLook::crescentBottom, nullptr},
    {"fresnel", &LiquidGlassLook::fresnel, nullptr},
    {"flatLow", &LiquidGlassLook::flatLow, nullptr},
    {"flatHigh", &LiquidGlassLook::flatHigh, nullptr},
    {"flatWashRelief", &LiquidGlassLook::flatWashRelief, nullptr},
    {"flatSheenHandover", &LiquidGlassLook::flatSheenHandover, nullptr},
    {"flatRimStrength", &LiquidGlassLook::flatRimStrength, nullptr},
    {"flatRimWidth", nullptr, &LiquidGlassLook::flatRimWidth},
    {"flatRimLift", &LiquidGlassLook::flatRimLift, nullptr},
    {"flatRimDesat", &LiquidGlassLook::flatRimDesat, nullptr},
    {"flatRimCornerGain", &LiquidGlassLook::flatRimCornerGain, nullptr},
    {"flatCornerFadePortion", &LiquidGlassLook::flatCornerFadePortion, nullptr},
    {"flatCornerFadeLead", nullptr, &LiquidGlassLook::flatCornerFadeLead},
    {"bandOpaqueExtra", nullptr, &LiquidGlassLook::bandOpaqueExtra},
    {"bandFadeFraction", nullptr, &LiquidGlassLook::bandFadeFraction},
    {"glassFillStart", nullptr, &LiquidGlassLook::glassFillStart},
    {"glassFillEnd", nullptr, &LiquidGlassLook::glassFillEnd},
    {"glassTint", nullptr, &LiquidGlassLook::glassTint},
    {"glassRimStrength", nullptr, &LiquidGlassLook::glassRimStrength},
    {"glassFloatingRimStrength", nullptr, &LiquidGlassLook::glassFloatingRimStrength},
    {"glassRimWidth", nullptr, &LiquidGlassLook::glassRimWidth},
    {"glassRimHoldFraction", nullptr, &LiquidGlassLook::glassRimHoldFraction},
    {"glassRimFadeLead", nullptr, &LiquidGlassLook::glassRimFadeLead},
    {"scrimOpacity", nullptr, &LiquidGlassLook::scrimOpacity},
    {"scrimFeather", nullptr, &LiquidGlassLook::scrimFeather},
    {"shadowScale", nullptr, &LiquidGlassLook::shadowScale},
};
constexpr int kBakeFieldCount = 26;

// A number (integers, reals and Booleans as 1 or 0); strings and anything
// else are not numbers here, and neither is a NaN or an infinity.
std::optional<double> numberOf(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return value.toBool() ? 1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Float:
    case QMetaType::Double: {
      const double number = value.toDouble();
      if (!std::isfinite(number)) return std::nullopt;
      return number;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

LiquidGlassLook LiquidGlassLook::fromOverrides(const QVariantMap& overrides) {
  LiquidGlassLook look;
  for (const NumericField& field : kNumericFields) {
    const auto found = overrides.constFind(QString::fromLatin1(field.name));
    if (found == overrides.cend()) continue;
    const std::optional<double> number = numberOf(*found);
    if (!number) continue;
    if (field.narrow) {
      const auto narrowed = static_cast<float>(*number);
      if (!std::isfinite(narrowed)) continue;  // a double beyond float's range
      look.*field.narrow = narrowed;
    } else {
      look.*field.wide = *number;
    }
  }
  const auto material = overrides.constFind(QStringLiteral("glassMaterial"));
  if (material != overrides.cend() && material->typeId() == QMetaType::QString) look.glassMaterial = material->toString();
  const auto selfMask = overrides.constFind(QStringLiteral("glassSelfMask"));
  if (selfMask != overrides.cend()) {
    if (const std::optional<double> number = numberOf(*selfMask)) look.glassSelfMask = *number != 0;
  }
  return look;
}

LiquidGlassLook LiquidGlassLook::load(const UserDefaults& defaults) {
  const QVariant stored = defaults.value(QString::fromLatin1(kLiquidGlassParamsKey));
  if (stored.typeId() == QMetaType::QVariantMap) return fromOverrides(stored.toMap());
  if (stored.typeId() != QMetaType::QString) return {};
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(stored.toString().toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
  return fromOverrides(document.object().toVariantMap());
}

QString LiquidGlassLook::bakeToken() const {
  QStringList parts;
  parts.reserve(kBakeFieldCount);
  for (int i = 0; i < kBakeFieldCount; ++i) {
    const NumericField& field = kNumericFields[i];
    const float value = field.narrow ? this->*field.narrow : static_cast<float>(this->*field.wide);
    parts << QString::asprintf("%.4f", double(value));
  }
  return parts.join(QLatin1Char(','));
}

}  // namespace brevio
