#pragma once

#include "platform/desktop/DesktopApplications.h"

#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace brevio {

class SettingsMenuLabel;

// The name to show for an application of a dictation list (a window class):
// its desktop entry's name, else the class itself.
QString appDisplayName(const QString& windowClass);
// The other applications with a window now, by name.
QList<RunningApplication> runningApps();
// The window class of a desktop entry picked from disk; none for a file that
// is no shown application.
std::optional<QString> appIdentifierOfEntry(const QString& path);

// One application of a list: its icon, name, an optional detail and a
// remove button.
class AppListRow : public QWidget {
  Q_OBJECT

 public:
  AppListRow(const QString& windowClass, std::optional<QString> detail, const QString& removeLabel,
             std::function<void()> onRemove, QWidget* parent = nullptr);
};

// "Add app": the running applications, then "Choose from Applications…",
// which opens a file dialog over the desktop's application folders. Reports
// the chosen application's window class.
class AddAppMenu : public QWidget {
  Q_OBJECT

 public:
  AddAppMenu(QString panelPrompt, QString panelMessage, std::function<void(const QString&)> onPick,
             QWidget* parent = nullptr);
  // The menu as it would open now (tests).
  QMenu* menu() const;
  // Replaces the file dialog (tests): gives a chosen entry file or none.
  static void setEntryChooser(std::function<std::optional<QString>(QWidget*, const QString& prompt,
                                                                   const QString& message)> chooser);

 private:
  void rebuild();
  void chooseFromDisk();

  QString m_prompt;
  QString m_message;
  std::function<void(const QString&)> m_onPick;
  SettingsMenuLabel* m_label;
};

}  // namespace brevio
