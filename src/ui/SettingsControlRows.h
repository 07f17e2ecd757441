#pragma once

#include "ui/Animation.h"
#include "ui/HoverEffect.h"
#include "ui/Icon.h"
#include "ui/SettingsContainers.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <memory>
#include <optional>

class QMenu;
class QProgressBar;

namespace brevio {

// The general settings row: title and caption on the left (at most 326 pt
// wide), the control in a fixed 170-pt column on the right, at least 44 pt
// apart; at least 40 pt tall plus 10 pt above and below.
class SettingsControlRow : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    std::optional<QString> title;
    std::optional<QString> description;
    SettingCaption::Tone descriptionTone = SettingCaption::Tone::info;
    std::optional<double> progress;
    bool trailingFillsColumn = false;
  };

  SettingsControlRow(const Options& options, QWidget* trailing, QWidget* parent = nullptr);

  QWidget* textColumn() const { return m_textColumn; }
  FittingLabel* titleLabel() const { return m_title; }
  SettingCaption* caption() const { return m_caption; }
  QProgressBar* progressBar() const { return m_progress; }
  QWidget* controlColumn() const { return m_controlColumn; }
  QWidget* trailing() const { return m_trailing; }

  static int progressValue(double progress);  // 0..1000, clamped

 private:
  QWidget* m_textColumn = nullptr;
  FittingLabel* m_title = nullptr;
  SettingCaption* m_caption = nullptr;
  QProgressBar* m_progress = nullptr;
  QWidget* m_controlColumn;
  QWidget* m_trailing;
};

// The switch of toggle rows: a small capsule with a sliding knob, tinted with
// the primary label colour, with the shared hover effect.
class SettingsSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit SettingsSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {32, 18}; }
  const HoverButtonEffect& hover() const { return *m_hover; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void checkStateSet() override;
  void nextCheckState() override;

 private:
  std::unique_ptr<HoverButtonEffect> m_hover;
  AnimatedValue m_knob;
  FrameTicker m_ticker;
};

// A settings row whose control is a switch; `beside` sits 8 pt left of it.
class SettingsToggleRow : public SettingsControlRow {
  Q_OBJECT

 public:
  SettingsToggleRow(const QString& title, std::optional<QString> description, SettingCaption::Tone tone, bool isOn,
                    bool enabled = true, QWidget* beside = nullptr, QWidget* parent = nullptr);

  SettingsSwitch* toggle() const { return m_switch; }
  bool isOn() const;
  void setOn(bool on);

 Q_SIGNALS:
  void toggled(bool on);

 private:
  SettingsSwitch* m_switch;
};

// A settings row whose control fills the whole 170-pt column; its caption is
// always in the info tone.
class SettingsPickerRow : public SettingsControlRow {
  Q_OBJECT

 public:
  SettingsPickerRow(const QString& title, std::optional<QString> description, QWidget* trailing,
                    QWidget* parent = nullptr);
};

// The label of a pop-up menu in a settings row: the current value and a
// small caret, with a capsule hover. Clicking opens `menu` when one is set.
class SettingsMenuLabel : public QAbstractButton {
  Q_OBJECT

 public:
  explicit SettingsMenuLabel(const QString& value, QWidget* parent = nullptr);

  void setValue(const QString& value);
  QString value() const { return text(); }
  void setMenu(QMenu* menu) { m_menu = menu; }
  QMenu* menu() const { return m_menu; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The caret's rect; it keeps to the trailing edge however long the value.
  QRectF caretRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QMenu* m_menu = nullptr;
  std::unique_ptr<HoverButtonEffect> m_hover;
};

// A short one-line status text for the status slot of a row, cut with "…"
// rather than widening the row.
class SettingsRowStatus : public FittingLabel {
  Q_OBJECT

 public:
  explicit SettingsRowStatus(const QString& text, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A row for one item of a list: optional glyph, title and subtitle, and on
// the right a status view and an action view in a column of at least 170 pt.
class SettingsListRow : public QWidget {
  Q_OBJECT

 public:
  SettingsListRow(std::optional<AppIcon> icon, const QString& title, std::optional<QString> subtitle,
                  QWidget* status, QWidget* action, QWidget* parent = nullptr);

  FittingLabel* titleLabel() const { return m_title; }
  FittingLabel* subtitleLabel() const { return m_subtitle; }
  QWidget* glyph() const { return m_glyph; }
  QWidget* trailingColumn() const { return m_trailing; }

 private:
  FittingLabel* m_title;
  FittingLabel* m_subtitle = nullptr;
  QWidget* m_glyph = nullptr;
  QWidget* m_trailing;
};

// A selectable tile with a radio mark, a title, an explanation and an
// optional picture: a choice among a few large options.
class SettingsTile : public QAbstractButton {
  Q_OBJECT

 public:
  SettingsTile(const QString& title, const QString& explanation, bool selected, bool enabled = true,
               std::optional<QString> picture = std::nullopt, QWidget* parent = nullptr);

  bool isSelected() const { return m_selected; }
  void setSelected(bool selected);
  double drawnOpacity() const { return isEnabled() ? 1.0 : 0.45; }
  double ringWidth() const { return m_selected ? 5.0 : 1.0; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  double explanationHeight(double width) const;

  QString m_explanation;
  bool m_selected;
  QImage m_picture;
  std::optional<QPointF> m_pointer;
};

// A label that elides in the middle, so both ends of a long path stay.
class ElidedLabel : public QWidget {
  Q_OBJECT

 public:
  ElidedLabel(const QString& text, const QFont& font, bool secondary, QWidget* parent = nullptr);
  QString text() const { return m_text; }
  QString shownText() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_text;
  bool m_secondary;
};

}  // namespace brevio
