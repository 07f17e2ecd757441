#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace brevio {

// What the call prompt shows: the detected application's name and its
// desktop-entry id (for the icon). A write of an equal value stays silent.
class CallPromptState : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  const std::optional<QString>& appName() const { return m_appName; }
  const std::optional<QString>& appBundleID() const { return m_appBundleID; }
  void setAppName(const std::optional<QString>& name);
  void setAppBundleID(const std::optional<QString>& bundleID);

  // "<name> call detected", or "Call detected" without a name.
  QString title() const;

 signals:
  void changed();

 private:
  std::optional<QString> m_appName;
  std::optional<QString> m_appBundleID;
};

}  // namespace brevio
