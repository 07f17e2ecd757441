#pragma once

#include "recording/NoteStyle.h"
#include "ui/SettingsPage.h"

#include <QPointer>
#include <QStringList>

#include <optional>

class QMenu;
#include <QMessageBox>
class QPlainTextEdit;

namespace brevio {

class BrevioField;
class SettingCaption;
class SettingsFieldRow;
class SettingsLocationRow;
class SettingsMenuLabel;
class SettingsPickerRow;

QString noteStyleDescription(NoteStyle style);
// The home folder at the start of a path reads "~".
QString abbreviatingHome(const QString& path, const QString& home);

// The Notes page: the name notes use for the user, the note style and its
// standing instructions, and the notes folder.
class NotesPage : public SettingsPage {
  Q_OBJECT

 public:
  struct PendingVault {
    QString folder;
    QString warning;
  };

  explicit NotesPage(QWidget* parent = nullptr);

  BrevioField* nameField() const { return m_name; }
  SettingsFieldRow* nameRow() const { return m_nameRow; }
  SettingsMenuLabel* styleMenu() const { return m_styleMenu; }
  SettingsPickerRow* styleRow() const { return m_styleRow; }
  QPlainTextEdit* instructionsEditor() const { return m_instructions; }
  SettingsLocationRow* locationRow() const { return m_location; }
  QMenu* vaultMenu() const { return m_vaultMenu; }
  QString vaultPath() const { return m_vaultPath; }
  const QStringList& missingVaults() const { return m_missing; }
  const std::optional<PendingVault>& pendingVault() const { return m_pending; }
  // Why the notes folder cannot be made, under its row; none while it is there.
  SettingCaption* folderProblem() const { return m_folderProblem; }
  // The open alert (syncing warning, refusal or forget confirmation), if any.
  QMessageBox* openAlert() const { return m_alert; }

  void chooseNoteStyle(NoteStyle style);
  void chooseVaultFolder();
  // Makes `folder` the notes folder; a folder that cannot hold notes is
  // refused with an alert that says why.
  void applyVaultFolder(const QString& folder);
  void usePendingVault();
  void chooseAnotherVault();
  void copyVaultPath();
  void revealVaultFolder();
  void resetVaultFolder();
  void askToForgetMissingVaults();
  void forgetMissingVaults();
  QString forgetMissingMessage() const;

 private:
  void showEvent(QShowEvent* event) override;
  QWidget* buildNameSection();
  QWidget* buildVaultSection();
  void rebuildLocation();
  void refreshFolderProblem();
  void showAlert(QMessageBox* alert);

  QString m_vaultPath;
  QStringList m_missing;
  std::optional<PendingVault> m_pending;
  NoteStyle m_style;

  BrevioField* m_name = nullptr;
  SettingsFieldRow* m_nameRow = nullptr;
  SettingsMenuLabel* m_styleMenu = nullptr;
  SettingsPickerRow* m_styleRow = nullptr;
  QPlainTextEdit* m_instructions = nullptr;
  QWidget* m_locationHost = nullptr;
  SettingsLocationRow* m_location = nullptr;
  QMenu* m_vaultMenu = nullptr;
  SettingCaption* m_folderProblem = nullptr;
  QPointer<QMessageBox> m_alert;
};

}  // namespace brevio
