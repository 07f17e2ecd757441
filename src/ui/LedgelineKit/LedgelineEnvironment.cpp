#include "ui/LedgelineKit/LedgelineEnvironment.h"

#include <QVariant>
#include <QWidget>

namespace brevio::LedgelineEnvironment {

namespace {

constexpr char kStyleKind[] = "ledgelineNotchStyleKind";
constexpr char kStyleRadii[] = "ledgelineNotchStyleRadii";
constexpr char kSection[] = "ledgelineNotchSection";

const QWidget* nearestSetting(const QWidget* widget, const char* property) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (w->property(property).isValid()) return w;
  }
  return nullptr;
}

}  // namespace

void setNotchStyle(QWidget* widget, const LedgelineStyle& style) {
  widget->setProperty(kStyleKind, int(style.kind));
  widget->setProperty(kStyleRadii, QVariantList{style.topCornerRadius, style.bottomCornerRadius, style.cornerRadius});
  widget->update();
}

LedgelineStyle notchStyle(const QWidget* widget) {
  const QWidget* setter = nearestSetting(widget, kStyleKind);
  if (!setter) return LedgelineStyle::automatic();
  const QVariantList radii = setter->property(kStyleRadii).toList();
  LedgelineStyle style;
  style.kind = LedgelineStyle::Kind(setter->property(kStyleKind).toInt());
  if (radii.size() == 3) {
    style.topCornerRadius = radii[0].toDouble();
    style.bottomCornerRadius = radii[1].toDouble();
    style.cornerRadius = radii[2].toDouble();
  }
  return style;
}

void setNotchSection(QWidget* widget, LedgelineSection section) {
  widget->setProperty(kSection, int(section));
  widget->update();
}

LedgelineSection notchSection(const QWidget* widget) {
  const QWidget* setter = nearestSetting(widget, kSection);
  return setter ? LedgelineSection(setter->property(kSection).toInt()) : LedgelineSection::expanded;
}

}  // namespace brevio::LedgelineEnvironment
