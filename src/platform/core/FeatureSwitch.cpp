#include "platform/core/FeatureSwitch.h"

#include <QHash>
#include <QMutex>

namespace brevio {
namespace {

struct SwitchTable {
  QMutex mutex;
  QHash<QString, bool> entries;
};

SwitchTable& table() {
  static SwitchTable* shared = new SwitchTable;  // thread-safe first use
  return *shared;
}

}  // namespace

QString featureSwitchKey(FeatureSwitch feature) {
  switch (feature) {
    case FeatureSwitch::LiveSpeakers: return QStringLiteral("liveSpeakers");
    case FeatureSwitch::NoteStyles: return QStringLiteral("noteStyles");
    case FeatureSwitch::IconMotion: return QStringLiteral("iconMotion");
    case FeatureSwitch::PanelPlacement: return QStringLiteral("panelPlacement");
  }
  return {};
}

bool featureSwitch(FeatureSwitch feature, bool defaultValue) {
  const QString key = featureSwitchKey(feature);
  SwitchTable& shared = table();
  QMutexLocker lock(&shared.mutex);
  if (!shared.entries.isEmpty()) {
    if (auto it = shared.entries.constFind(key); it != shared.entries.constEnd()) return *it;
  }
  return defaultValue;
}

void setFeatureSwitchEntry(const QString& key, bool value) {
  SwitchTable& shared = table();
  QMutexLocker lock(&shared.mutex);
  shared.entries.insert(key, value);
}

void clearFeatureSwitchEntries() {
  SwitchTable& shared = table();
  QMutexLocker lock(&shared.mutex);
  shared.entries.clear();
}

}  // namespace brevio
