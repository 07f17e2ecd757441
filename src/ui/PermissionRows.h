#pragma once

#include "ui/Animation.h"
#include "ui/Icon.h"

#include <QAbstractButton>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace brevio {

class StyledButton;

// The state of a permission the app needs.
enum class DictationPermission { open, granted, denied, waiting };

// How strongly a granted permission's tick is drawn.
enum class ReceiptTickTone { primary, secondary };

// A filled check circle marking something done: the primary label colour, at
// 85 % for the secondary tone.
void paintReceiptTick(QPainter& painter, const QRectF& rect, ReceiptTickTone tone, const QWidget* widget);

struct PermissionRow {
  QString id;
  AppIcon icon = AppIcon::microphone;
  QString title;
  QString why;
  QString deniedTitle;
  QString deniedWhy;
  std::optional<QString> help;
  DictationPermission state = DictationPermission::open;
  std::function<void()> allow;
  std::function<void()> settings;

  QString shownTitle() const;
  QString shownExplanation() const;
};

// The right-hand control of a permission row: an "Allow" capsule that turns
// into a tick when granted (0.35 s), and "Open Settings" in its place while
// refused or waiting (0.2 s). Its width never changes with the state.
class PermissionControl : public QWidget {
  Q_OBJECT

 public:
  PermissionControl(const PermissionRow& row, ReceiptTickTone tone, QWidget* parent = nullptr);
  ~PermissionControl() override;

  void setRow(const PermissionRow& row);
  void setTickTone(ReceiptTickTone tone);

  // What an observer sees now.
  double allowLayerOpacity() const;     // the whole "Allow" layer
  double allowCapsuleOpacity() const;   // capsule and "Allow" text inside it
  double tickOpacity() const;
  double openSettingsOpacity() const;
  QSizeF allowFrameSize() const;
  bool allowTakesClicks() const;
  bool openSettingsTakesClicks() const;
  QAbstractButton* allowButton() const;
  StyledButton* openSettingsButton() const { return m_openSettings; }

  QSize sizeHint() const override;

 private:
  friend class PermissionAllowButton;
  void layoutChildren();
  void applyState(bool animated);

  PermissionRow m_row;
  ReceiptTickTone m_tone;
  std::optional<DictationPermission> m_shownState;
  AnimatedValue m_granted;       // 0 capsule .. 1 tick
  AnimatedValue m_settingsShown; // 0 "Allow" layer .. 1 "Open Settings"
  StyledButton* m_openSettings;
  QAbstractButton* m_allow;
  FrameTicker m_ticker;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

// A short list of the permissions the app needs, one row each: glyph, title,
// explanation and, with showsControl, the row's control. The caller rebuilds
// it with new states (setRows); the controls animate the change.
class PermissionRowList : public QWidget {
  Q_OBJECT

 public:
  PermissionRowList(const QList<PermissionRow>& rows, ReceiptTickTone tickTone, bool showsControl,
                    QWidget* parent = nullptr);

  void setRows(const QList<PermissionRow>& rows);
  const QList<PermissionRow>& rows() const { return m_rows; }
  PermissionControl* control(const QString& id) const;
  QLabel* titleLabel(const QString& id) const;
  QLabel* explanationLabel(const QString& id) const;

 private:
  struct RowView {
    QPointer<QWidget> widget;
    QLabel* title = nullptr;
    QLabel* explanation = nullptr;
    PermissionControl* control = nullptr;
  };
  RowView makeRow(const PermissionRow& row);

  QList<PermissionRow> m_rows;
  ReceiptTickTone m_tickTone;
  bool m_showsControl;
  QVBoxLayout* m_layout;
  QMap<QString, RowView> m_views;
};

}  // namespace brevio
