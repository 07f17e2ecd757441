#pragma once

#include "dictation/setup/DictationSetupModel.h"

#include <QWidget>

#include <optional>

class QLabel;
class QStackedWidget;
class QTextEdit;
class QVBoxLayout;

namespace brevio {

class DictationKeycap;
class PermissionRowList;
class StyledButton;

// The texts of the set-up, from its step and state alone.
QString dictationKeyShortName(const DictationKey& key);
QString dictationSetupTitle(DictationSetupStep step, const DictationSetupState& state);
// `largeModelComplete`: the large Whisper model is on disk.
QString dictationSetupSubtitle(DictationSetupStep step, const DictationSetupState& state, bool largeModelComplete);
QString dictationSetupReachLine(const DictationSetupState& state);

// The try step's status line: a notice with a button, a quiet line, or the
// download's progress.
struct DictationSetupStatus {
  enum class Kind { empty, notice, plain, progress };
  Kind kind = Kind::empty;
  QString text;
  std::optional<QString> button;  // "Open Settings" or "Try again"
  bool operator==(const DictationSetupStatus&) const = default;
};
DictationSetupStatus dictationSetupStatus(const DictationSetupState& state);

// The footer's buttons.
struct DictationSetupFooter {
  bool back = true;
  std::optional<QString> middle;   // "Continue" after a failed model on the dictate step
  std::optional<QString> primary;  // "Continue", "Done" or "Retry"
  bool primaryEnabled = true;
  bool operator==(const DictationSetupFooter&) const = default;
};
DictationSetupFooter dictationSetupFooter(DictationSetupStep step, const DictationSetupState& state,
                                          const QString& dictated);

// The set-up's steps inside the library's card: header, the step's body and
// the footer, redrawn from the model on every change.
class DictationSetupFlow : public QWidget {
  Q_OBJECT

 public:
  explicit DictationSetupFlow(DictationSetupModel& model, QWidget* parent = nullptr);

  QTextEdit* tryField() const { return m_field; }
  QLabel* titleLabel() const { return m_title; }
  QLabel* subtitleLabel() const { return m_subtitle; }

 private:
  QWidget* buildPermissions();
  QWidget* buildKey();
  QWidget* buildPicker();
  QWidget* buildTry();
  void refresh();
  void refreshFooter();
  QList<PermissionRow> permissionRows() const;

  DictationSetupModel& m_model;
  QLabel* m_title;
  QLabel* m_subtitle;
  QStackedWidget* m_pages;
  QWidget* m_permissionsPage;
  PermissionRowList* m_permissions = nullptr;
  QWidget* m_keyPage;
  DictationKeycap* m_keycap = nullptr;
  QLabel* m_reach = nullptr;
  QWidget* m_pickerPage;
  QVBoxLayout* m_pickerRows = nullptr;
  QWidget* m_tryPage;
  QLabel* m_status = nullptr;
  StyledButton* m_statusButton = nullptr;
  QTextEdit* m_field = nullptr;
  QWidget* m_footerSlot;
  std::optional<DictationSetupFooter> m_shownFooter;
  std::optional<DictationKey> m_pickerKey;
};

}  // namespace brevio
