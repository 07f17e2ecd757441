#pragma once

#include <QString>

namespace brevio {

// Features whose drawing or behaviour can be switched off as a whole.
enum class FeatureSwitch { LiveSpeakers, NoteStyles, IconMotion, PanelPlacement };

QString featureSwitchKey(FeatureSwitch feature);

// The override stored for the feature, or `defaultValue` when there is none.
// Callable from any thread.
bool featureSwitch(FeatureSwitch feature, bool defaultValue);

// Stores an override under a raw key. The application itself never calls
// this; it exists for debugging builds and tests.
void setFeatureSwitchEntry(const QString& key, bool value);
void clearFeatureSwitchEntries();

}  // namespace brevio
