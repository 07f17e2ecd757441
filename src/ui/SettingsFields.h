#pragma once

#include "ui/Animation.h"
#include "ui/ButtonStyles.h"
#include "ui/SettingsContainers.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QMenu;
class QPlainTextEdit;

namespace brevio {

class ElidedLabel;
class SettingsEllipsisMenu;

// The single-line text field of settings and forms: a plain field 8 pt
// inside a small rounded, faintly filled box whose edge answers hover
// (ink18) and focus (1-pt ink25, focus wins) within 0.15 s.
class BrevioField : public QWidget {
  Q_OBJECT

 public:
  // Who tells the box it is focused: the caller (setFocused), or the field's
  // own keyboard focus.
  enum class FocusSource { caller, own };

  explicit BrevioField(FocusSource source = FocusSource::own, std::optional<double> height = 32.0,
                       QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return m_edit; }
  void setFocused(bool focused);
  bool isFocused() const { return m_focused; }
  bool isHovered() const { return m_hovered; }

  // The box as drawn now.
  QColor edgeColor() const;
  double edgeWidth() const;
  QColor fillColor() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void animateStates();

  FocusSource m_source;
  std::optional<double> m_height;
  QLineEdit* m_edit;
  bool m_focused = false;
  bool m_hovered = false;
  AnimatedValue m_focusMix;
  AnimatedValue m_hoverMix;
  FrameTicker m_ticker;
};

// The two button kinds of settings panes: 32-pt plates that dim to 40 %
// when disabled.
class SettingsPrimaryButton : public StyledButton {
  Q_OBJECT

 public:
  SettingsPrimaryButton(const QString& title, bool enabled, std::function<void()> action, QWidget* parent = nullptr);
};

class SettingsSecondaryButton : public StyledButton {
  Q_OBJECT

 public:
  SettingsSecondaryButton(const QString& title, bool enabled, bool fillsWidth, std::function<void()> action,
                          QWidget* parent = nullptr);
};

// A round button with an ellipsis glyph that opens a menu.
class SettingsEllipsisMenu : public QAbstractButton {
  Q_OBJECT

 public:
  SettingsEllipsisMenu(const QString& label, double size, QMenu* menu, QWidget* parent = nullptr);

  QMenu* menu() const { return m_menu; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  double m_size;
  QMenu* m_menu;
  std::unique_ptr<HoverButtonEffect> m_hover;
};

// A titled row holding a field, an optional status view at its right and an
// optional caption under it.
class SettingsFieldRow : public QWidget {
  Q_OBJECT

 public:
  SettingsFieldRow(const QString& title, QWidget* field, QWidget* status = nullptr,
                   std::optional<QString> caption = std::nullopt,
                   SettingCaption::Tone captionTone = SettingCaption::Tone::info, QWidget* parent = nullptr);

  SettingCaption* caption() const { return m_caption; }

 private:
  SettingCaption* m_caption = nullptr;
};

// A titled row holding a multi-line editor at least 96 pt tall; its caption
// is always in the info tone.
class SettingsTextAreaRow : public QWidget {
  Q_OBJECT

 public:
  SettingsTextAreaRow(const QString& title, QPlainTextEdit* editor, std::optional<QString> caption = std::nullopt,
                      QWidget* parent = nullptr);

  SettingCaption* caption() const { return m_caption; }

 private:
  SettingCaption* m_caption = nullptr;
};

// A row naming a folder the app uses: its name and path (elided in the
// middle), a button to choose another folder and a menu of further actions,
// in the same 170-pt column as the other rows' controls.
class SettingsLocationRow : public QWidget {
  Q_OBJECT

 public:
  SettingsLocationRow(const QString& name, const QString& path, std::optional<QString> caption,
                      const QString& chooseTitle, std::function<void()> onChoose, QMenu* menu,
                      QWidget* parent = nullptr);

  ElidedLabel* pathLabel() const { return m_path; }
  SettingsSecondaryButton* chooseButton() const { return m_choose; }
  SettingsEllipsisMenu* ellipsisMenu() const { return m_menu; }
  QWidget* controlColumn() const { return m_column; }

 private:
  ElidedLabel* m_path;
  SettingsSecondaryButton* m_choose;
  SettingsEllipsisMenu* m_menu;
  QWidget* m_column;
};

}  // namespace brevio
