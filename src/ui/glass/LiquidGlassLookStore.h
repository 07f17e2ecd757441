#pragma once

#include "ui/glass/LiquidGlassLook.h"

#include <QObject>
#include <QTimer>

namespace brevio {

class UserDefaults;

// The one current glass look of the process (main thread). Nothing in the
// app writes `liquidGlassParams`: it is tuned from outside and picked up by
// a reload every second. A real change is published, empties the bake's
// memory caches and warms the bake again.
class LiquidGlassLookStore : public QObject {
  Q_OBJECT

 public:
  // Made on first use; reads whatever the standard defaults are at each
  // reload (tests replace them). Lives for the process.
  static LiquidGlassLookStore& shared();

  // Over `defaults`, or the standard defaults of the moment when null.
  explicit LiquidGlassLookStore(UserDefaults* defaults, QObject* parent = nullptr);

  const LiquidGlassLook& look() const { return m_look; }
  void reload();

 signals:
  void lookChanged();

 private:
  UserDefaults& defaults() const;

  UserDefaults* m_defaults;
  LiquidGlassLook m_look;
  QTimer m_timer;
};

}  // namespace brevio
