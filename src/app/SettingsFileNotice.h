#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QObject;

namespace brevio {

class StyledButton;
class UserDefaults;

// A small window of the app's own look that tells of trouble with the
// settings file: a title, the message (selectable, to copy the kept file's
// name) and an OK button that closes it. It blocks nothing.
class SettingsFileNoticeWindow : public QWidget {
  Q_OBJECT

 public:
  SettingsFileNoticeWindow(const QString& title, const QString& text, QWidget* parent = nullptr);

  QString title() const;
  QString text() const;
  StyledButton* okButton() const { return m_ok; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void applyAppearance();

  QLabel* m_title = nullptr;
  QLabel* m_text = nullptr;
  StyledButton* m_ok = nullptr;
};

// The words that tell the user their settings file could not be read and
// where it was kept.
QString unreadableSettingsMessage(const QString& keptFile);

// The words that tell the user an edit of the settings file made while
// Tavlin ran could not be read, and where it was kept.
QString unreadableEditMessage(const QString& keptFile);

// The words that tell the user the settings cannot be saved, and why (a
// clause from the settings file's reader).
QString settingsNotSavedMessage(const QString& why);

// Shows, once, that the settings file could not be read (a window that does
// not block the launch) and forgets it; nothing when the file read fine.
// Returns the window shown.
SettingsFileNoticeWindow* tellAboutUnreadableSettings(UserDefaults& defaults);

// From now on, shows each unreadable edit kept aside and each reason the
// settings cannot be saved as they happen (a window that blocks nothing).
// `context` is the main thread's object the windows' lifetime hangs on.
void tellAboutSettingsFileTroubles(UserDefaults& defaults, QObject* context);

}  // namespace brevio
