#include "ui/glass/LiquidGlassLookStore.h"

#include "platform/core/UserDefaults.h"
#include "ui/glass/LiquidGlassBake.h"

#include <QCoreApplication>

namespace brevio {

LiquidGlassLookStore& LiquidGlassLookStore::shared() {
  static auto* store = new LiquidGlassLookStore(nullptr, QCoreApplication::instance());
  return *store;
}

LiquidGlassLookStore::LiquidGlassLookStore(UserDefaults* defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_look(LiquidGlassLook::load(this->defaults())) {
  m_timer.setInterval(1000);
  connect(&m_timer, &QTimer::timeout, this, &LiquidGlassLookStore::reload);
  m_timer.start();
}

UserDefaults& LiquidGlassLookStore::defaults() const {
  return m_defaults ? *m_defaults : UserDefaults::standard();
}

void LiquidGlassLookStore::reload() {
  LiquidGlassLook loaded = LiquidGlassLook::load(defaults());
  if (loaded == m_look) return;
  m_look = std::move(loaded);
  emit lookChanged();
  LiquidGlassBake::purgeMemory();
  LiquidGlassBake::warmUp();
}

}  // namespace brevio
