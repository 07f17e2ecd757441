#pragma once

#include "ui/IconMotion.h"

#include <map>

#include <optional>

namespace brevio {

using IconChoreoTable = std::map<AppIcon, IconChoreo>;

// How each glyph moves when its control is hovered or tapped. Each table is
// built once, on first use.
const IconChoreoTable& standardIconChoreos();
const IconChoreoTable& navIconChoreos();
const IconChoreoTable& lidHoldIconChoreos();

// The choreography `icon` plays under `variant`: the variant's own entry
// where it has one, else the standard one; none while icon motion is
// switched off.
std::optional<IconChoreo> iconChoreography(AppIcon icon, IconMotionVariant variant);

// The microphone's hover loop: layer `layer` swells and dims every 1.1 s
// while the layers `lifted` rise half a unit.
IconChoreo::Hold breatheHold(int layer, const QList<int>& lifted);

// An opacity wave that runs down `layers` and back, `stagger` ms apart.
QList<IconMotionStep> opacityWave(const QList<int>& layers, double stagger);

}  // namespace brevio
