#include "panel/CallPromptState.h"

namespace brevio {

void CallPromptState::setAppName(const std::optional<QString>& name) {
  if (m_appName == name) return;
  m_appName = name;
  emit changed();
}

void CallPromptState::setAppBundleID(const std::optional<QString>& bundleID) {
  if (m_appBundleID == bundleID) return;
  m_appBundleID = bundleID;
  emit changed();
}

QString CallPromptState::title() const {
  if (m_appName && !m_appName->isEmpty()) return *m_appName + QStringLiteral(" call detected");
  return QStringLiteral("Call detected");
}

}  // namespace brevio
