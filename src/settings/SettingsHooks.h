#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace brevio {

// What the settings reach in the application above them (the updater, the
// crash reporter, the import, the recordings sweep) and the system dialogs
// tests replace. The application fills these in at launch; unset entries make
// the matching controls inert and disabled.
struct SettingsHooks {
  // ---- Updates ----
  std::function<bool()> updaterStarted;
  std::function<std::optional<QString>()> updaterStartFailure;
  std::function<std::optional<QString>()> availableVersion;
  std::function<bool()> canCheckForUpdates;
  std::function<void()> checkForUpdates;
  std::function<bool()> automaticUpdatesAllowed;
  std::function<bool()> automaticallyDownloadsUpdates;
  std::function<void(bool)> setAutomaticallyDownloadsUpdates;
  // Onboarding is on screen or was pending at launch: no update checks then.
  std::function<bool()> onboardingBlocksUpdates;

  // ---- Privacy and recordings ----
  std::function<void(bool)> setCrashReportConsent;
  // Runs one retention sweep of recording audio, off the main thread.
  std::function<void()> expireRecordings;
  // Runs one retention run of screen frames, off the main thread.
  std::function<void()> expireScreenFrames;
  // Hands chosen audio or video files to the meeting import.
  std::function<void(const QList<QUrl>&)> importRecordings;
  std::function<void()> applyAppIcon;
  // Applies the stored appearance to the open windows.
  std::function<void()> applyAppearance;
  // The name found for the user in the calendar or the account, if any.
  std::function<std::optional<QString>()> detectedUserName;

  // The sheet that credits the components the app is built on; it runs
  // `onClose` when the user is done with it.
  std::function<QWidget*(std::function<void()> onClose, QWidget* parent)> makeAcknowledgements;

  // ---- Panes built by other folders; a tab without one is not offered ----
  std::function<QWidget*(QWidget* parent)> makeDictationForm;
  std::function<QWidget*(QWidget* parent)> makeTeamForm;
  std::function<QWidget*(QWidget* parent)> makeDevicesForm;

  // ---- System dialogs ----
  // A folder the user picked, or none when cancelled.
  std::function<std::optional<QString>(QWidget* parent)> chooseFolder;
  std::function<QList<QUrl>(QWidget* parent)> chooseRecordings;
  // Opens an address in the browser or a file viewer.
  std::function<void(const QUrl&)> openUrl;
  std::function<void(const QString& path)> revealFile;
};
SettingsHooks& settingsHooks();

}  // namespace brevio
