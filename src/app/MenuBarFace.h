#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace brevio {

class BrevioNotchController;
class BrevioUpdater;
class ClockTimer;
class DictationController;

// One remembered dictation, as the tray menu lists it.
struct DictationHistoryEntry {
  QUuid id;
  QString text;
};

// The face of the tray item, in a 70 x 78 design box with y growing downwards.
struct FaceGeometry {
  static constexpr double kWidth = 70;
  static constexpr double kHeight = 78;

  static double eyeHeight(double eyeOpen);
  static double eyeCornerRadius(double eyeHeight);
  static QRectF leftEye(double eyeOpen, double eyeOffset);
  static QRectF rightEye(double eyeOpen, double eyeOffset);
  static QPainterPath body();
  // Body and both eyes, filled even-odd so the eyes become holes.
  static QPainterPath face(double eyeOpen, double eyeOffset);
};

// The title of a recent dictation: one line, trimmed, at most 42 characters
// and an ellipsis.
QString dictationMenuTitle(const QString& text);

// The tray item: a drawn face that blinks and glances now and then, the
// library on a click and the application's menu on a right click.
// Main thread only.
class MenuBarFace : public QObject {
  Q_OBJECT

 public:
  MenuBarFace(BrevioNotchController& controller, BrevioUpdater& updater, DictationController& dictation,
              QObject* parent = nullptr);
  ~MenuBarFace() override;

  // Collaborators that live outside this folder or do not exist yet; the
  // application wires them. Until then the entries they serve do nothing
  // (recording, copying) or stay disabled (the update check).
  std::function<void()> startRecording;
  std::function<void()> stopRecording;
  std::function<QList<DictationHistoryEntry>()> dictationHistory;
  std::function<void(const QUuid&)> copyDictation;
  std::function<bool()> updaterStarted;
  std::function<bool()> updaterCanCheck;
  std::function<std::optional<QString>()> availableUpdateVersion;
  std::function<void()> runUserUpdateCheck;
  std::function<QString()> vaultRoot;
  std::function<QWidget*()> libraryWindow;
  // Asks the application to end; the quit guard decides.
  std::function<void()> requestQuit;
  // Uniform draws in [0, 1) for the idle moves; tests script them.
  std::function<double()> uniform;

  QSystemTrayIcon& trayIcon() const { return *m_trayIcon; }
  QMenu& menu() const { return *m_menu; }
  QAction* openItem() const { return m_openItem; }
  QAction* recordItem() const { return m_recordItem; }
  QAction* vaultItem() const { return m_vaultItem; }
  QAction* dictationSeparator() const { return m_dictationSeparator; }
  QAction* dictationItem() const { return m_dictationItem; }
  // Why dictation is off although it was switched on; hidden otherwise.
  QAction* dictationProblemItem() const { return m_dictationProblemItem; }
  QAction* recentDictationsItem() const { return m_recentDictationsItem; }
  QAction* updateItem() const { return m_updateItem; }
  QAction* settingsItem() const { return m_settingsItem; }
  QAction* quitItem() const { return m_quitItem; }

  double eyeOpen() const { return m_eyeOpen; }
  double eyeOffset() const { return m_eyeOffset; }
  QImage currentFace() const { return m_face; }

  // The face as an image of `pixels` square in the palette's text colour.
  static QImage drawFace(double eyeOpen, double eyeOffset, int pixels = 64);

  // Titles and ticks, then enabled states; runs whenever the menu opens.
  void menuNeedsUpdate();
  void validateMenu();
  bool onboardingBlocks() const;

  // A plain click on the tray item.
  void statusTapped();

  void toggleRecording();
  void openLibrary();
  void openVault();
  void checkForUpdates();
  void openSettings();
  void quit();
  void copyEntry(const QVariant& id);
  void toggleDictation();

 private:
  void buildMenu();
  void scheduleIdleMove();
  void idleMove();
  void glance();
  void blink(bool twice);
  void setEyeOpen(double value);
  void setEyeOffset(double value);
  void keyframe(int delayMs, std::function<void()> apply);
  bool canCheckForUpdates() const;
  // Why the notes folder cannot be shown now; none when it is there.
  std::optional<QString> vaultFolderAbsence() const;
  bool isRecording() const;

  BrevioNotchController& m_controller;
  BrevioUpdater& m_updater;
  DictationController& m_dictation;

  double m_eyeOpen = 1;
  double m_eyeOffset = 0;
  QImage m_face;
  std::unique_ptr<QSystemTrayIcon> m_trayIcon;
  std::unique_ptr<QMenu> m_menu;
  QAction* m_openItem = nullptr;
  QAction* m_recordItem = nullptr;
  QAction* m_vaultItem = nullptr;
  QAction* m_dictationSeparator = nullptr;
  QAction* m_dictationItem = nullptr;
  QAction* m_dictationProblemItem = nullptr;
  QAction* m_recentDictationsItem = nullptr;
  QAction* m_updateItem = nullptr;
  QAction* m_settingsItem = nullptr;
  QAction* m_quitItem = nullptr;
  std::unique_ptr<ClockTimer> m_idleTimer;
  std::vector<std::unique_ptr<ClockTimer>> m_keyframes;
};

}  // namespace brevio
