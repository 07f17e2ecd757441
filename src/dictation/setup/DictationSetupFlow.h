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
class SetupProgressBar;
class StyledButton;

// Where the flow sits: in the library's floating card, or on the onboarding's
// dark stage, which runs only the last step and has no way back.
enum class DictationSetupFrame { card, stage };

// The texts of the set-up, from its step and state alone.
QString dictationKeyShortName(const DictationKey& key);
QString dictationSetupTitle(DictationSetupStep step, const DictationSetupState& state);
// The speech models fetched in the background while the user dictates.
struct DictationBackgroundDownloads {
  bool largeWhisper = false;  // the large Whisper model, for more languages
  bool parakeet = false;      // Parakeet, which takes over once it is ready
  // Whisper's model has not come, so the built-in English model hears the try.
  bool onStandIn = false;
};
QString dictationSetupSubtitle(DictationSetupStep step, const DictationSetupState& state,
                               DictationBackgroundDownloads downloads);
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
DictationSetupFooter dictationSetupFooter(DictationSetupStep step, DictationSetupFrame frame,
                                          const DictationSetupState& state, const QString& dictated);

// The try field's height for text measuring `textHeight`: at least one line
// of the frame's smallest height, at most three lines before it scrolls.
int dictationTryFieldHeight(DictationSetupFrame frame, double textHeight);

// The set-up's steps: header, the step's body and the footer, redrawn from
// the model on every change.
class DictationSetupFlow : public QWidget {
  Q_OBJECT

 public:
  explicit DictationSetupFlow(DictationSetupModel& model, DictationSetupFrame frame = DictationSetupFrame::card,
                              QWidget* parent = nullptr);

  QTextEdit* tryField() const { return m_field; }
  QLabel* titleLabel() const { return m_title; }
  QLabel* subtitleLabel() const { return m_subtitle; }
  DictationSetupFrame frame() const { return m_frame; }
  // The dictation step shows the field (not the model's progress).
  bool fieldReady() const { return m_fieldReady; }

 protected:
  bool event(QEvent* event) override;

 private:
  QWidget* buildPermissions();
  QWidget* buildKey();
  QWidget* buildPicker();
  QWidget* buildTry();
  QWidget* buildDictate();
  QWidget* keyColumn(QWidget* page, DictationKeycap*& keycap, int spacing);
  void buildField();
  void placeFieldOn(QWidget* holder);
  void refresh();
  void refreshFooter();
  void refreshDictate();
  void refreshFrame();
  void fitField();
  void showField();
  QWidget* pageFor(DictationSetupStep step) const;
  QList<PermissionRow> permissionRows() const;

  DictationSetupModel& m_model;
  DictationSetupFrame m_frame;
  QVBoxLayout* m_column;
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
  QWidget* m_tryFieldHolder = nullptr;
  QLabel* m_pickerNote = nullptr;
  QWidget* m_dictatePage;
  DictationKeycap* m_dictateKeycap = nullptr;
  QStackedWidget* m_tryArea = nullptr;
  QWidget* m_progressArea = nullptr;
  SetupProgressBar* m_progressBar = nullptr;
  QLabel* m_percent = nullptr;
  QWidget* m_dictateFieldHolder = nullptr;
  bool m_fieldReady = false;
  bool m_fieldReadyPending = false;
  QTextEdit* m_field = nullptr;
  QWidget* m_footerSlot;
  std::optional<DictationSetupFooter> m_shownFooter;
  std::optional<DictationKey> m_pickerKey;
};

}  // namespace brevio
