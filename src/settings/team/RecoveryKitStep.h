#pragma once

#include "settings/team/RecoveryKitPdf.h"
#include "settings/team/SheetFrame.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

class QLabel;

namespace brevio {

class CheckboxMark;
class CopyAction;
class HoverSurface;
class SettingsSecondaryButton;

// The line the user ticks to say the kit is kept somewhere: a round check
// box and the sentence, clickable as a whole, with the shared hover surface.
class KitSavedTick : public QAbstractButton {
  Q_OBJECT

 public:
  explicit KitSavedTick(bool checked, QWidget* parent = nullptr);
  QLabel* textLabel() const { return m_text; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  CheckboxMark* m_mark;
  QLabel* m_text;
  HoverSurface* m_hover;
};

// A Recovery Kit on a sheet: the key with its copy button, saving it as a
// PDF or copying it, and the tick the user must set before Done. Neither
// saving nor copying sets the tick; only the user does. With `onLater` the
// sheet also offers "Later".
class RecoveryKitStep : public SheetFrame {
  Q_OBJECT

 public:
  RecoveryKitStep(RecoveryKitInfo kit, std::optional<QString> eyebrow, const QString& explanation,
                  RecoveryKitVocabulary vocabulary, std::function<void()> onDone,
                  std::function<void()> onLater = {}, bool checkedForPreview = false, QWidget* parent = nullptr);

  bool isChecked() const { return m_checked; }
  // Puts back a tick the user set on an earlier build of the same sheet.
  void setChecked(bool checked);
  bool isCopied() const { return m_copied; }
  KitSavedTick* tick() const { return m_tick; }
  SettingsSecondaryButton* copyButton() const { return m_copy; }
  CopyAction* copyIcon() const { return m_copyIcon; }

 signals:
  void checkedChanged(bool checked);

 private:
  void setCopied(bool copied);
  void refreshDone();

  RecoveryKitInfo m_kit;
  bool m_checkedForPreview;
  bool m_checked = false;
  bool m_copied = false;
  KitSavedTick* m_tick = nullptr;
  SettingsSecondaryButton* m_copy = nullptr;
  CopyAction* m_copyIcon = nullptr;
};

// The recovery key on its faint rounded plate, lines of four groups; with
// `copy` the shared copy icon sits at its trailing edge.
QWidget* recoveryKeyBox(const QString& key, bool centred, QWidget* copy);

}  // namespace brevio
