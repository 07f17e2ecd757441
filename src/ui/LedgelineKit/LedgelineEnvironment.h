#pragma once

#include "ui/LedgelineKit/NotchPanelTypes.h"

class QWidget;

namespace brevio {

// The part of the panel a view is drawn in.
enum class LedgelineSection { expanded, compactLeading, compactTrailing };

// Values the kit hands down its view tree: a widget reads the value the
// nearest ancestor (or itself) set, else the default (automatic style,
// expanded section). Content inside the panel reads them to adapt its look.
namespace LedgelineEnvironment {

void setNotchStyle(QWidget* widget, const LedgelineStyle& style);
LedgelineStyle notchStyle(const QWidget* widget);

void setNotchSection(QWidget* widget, LedgelineSection section);
LedgelineSection notchSection(const QWidget* widget);

}  // namespace LedgelineEnvironment

}  // namespace brevio
