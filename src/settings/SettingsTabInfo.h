#pragma once

#include "library/window/SettingsTab.h"
#include "settings/FeedbackForm.h"
#include "ui/IconVector.h"

#include <QString>

namespace brevio {

QString settingsTabTitle(SettingsTab tab);
AppIcon settingsTabGlyph(SettingsTab tab, bool selected);
// The part of the product a feedback form opened on this tab is about.
FeedbackSurface feedbackSurface(SettingsTab tab);
// The tab `step` places away in sidebar order, kept to the first and last.
SettingsTab settingsTabMoved(SettingsTab tab, int step);

}  // namespace brevio
