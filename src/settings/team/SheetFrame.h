#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace brevio {

class SettingsPrimaryButton;
class SettingsSecondaryButton;

// The one frame of the Team tab's sheets (invites, joining, the Recovery
// Kit): a headline with an optional small line above it, the sheet's body,
// and a row of buttons: an optional cancel-like button on the left, an
// optional extra control and the primary button on the right. Return
// presses the primary button, but only while it is enabled. The frame never
// closes itself; the caller's actions do.
class SheetFrame : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 440;
  static constexpr int kInset = 20;

  SheetFrame(const QString& title, std::optional<QString> eyebrow, std::optional<QString> cancelLabel,
             const QString& confirmLabel, bool confirmEnabled, QWidget* secondary, std::function<void()> onCancel,
             std::function<void()> onConfirm, QWidget* parent = nullptr);

  // Adds the next item of the body, 12 below the one before.
  void addContent(QWidget* item);
  void setTitle(const QString& title);
  void setConfirm(const QString& label, bool enabled);

  QLabel* titleLabel() const { return m_title; }
  QLabel* eyebrowLabel() const { return m_eyebrow; }
  SettingsSecondaryButton* cancelButton() const { return m_cancel; }
  SettingsPrimaryButton* confirmButton() const { return m_confirm; }
  // The body's width: what wrapping texts in it lay out to.
  static int contentWidth() { return kWidth - 2 * kInset; }
  // Gives the wrapping texts of a sheet the height their lines need: first
  // at `width`, then again at the width the layout gave each of them.
  static void fitWrappedTexts(QWidget* sheet, int width = contentWidth());

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QVBoxLayout* m_body;
  QLabel* m_eyebrow = nullptr;
  QLabel* m_title;
  SettingsSecondaryButton* m_cancel = nullptr;
  SettingsPrimaryButton* m_confirm;
};

}  // namespace brevio
