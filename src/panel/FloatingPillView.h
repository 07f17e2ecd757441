#pragma once

#include "panel/BrevioModel.h"
#include "panel/PillClick.h"

#include <QUrl>
#include <QWidget>

#include <functional>

namespace brevio {

class CompactLeading;
class CompactTrailing;

// The collapsed panel where it does not hang from a notch: the two ends of
// the compact pill side by side in a free-standing capsule. It reports the
// width its content takes, expands the panel on a click while a recording
// runs or its note is being written, and during a recording lets the window
// be dragged from anywhere on it.
class FloatingPillView : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> onExpand;
    std::function<void()> onRecord;
    std::function<void(QUrl)> onJoin;
    std::function<void()> onDismiss;
    std::function<void()> onMirror;  // absent: no mirror button
    std::function<void(double)> onPillWidth;
  };

  static constexpr double kContentHeight = 30;
  static constexpr double kHeight = 32;

  FloatingPillView(BrevioModel& model, Actions actions, QWidget* parent = nullptr);

  // True while the pill reminds of a calendar meeting.
  static bool showsReminder(const BrevioModel& model);
  // Whether the ends offer a call's or a meeting's buttons; they then reach
  // the capsule's edges.
  bool offersMeetingActions() const;
  // The width the content takes now, insets included.
  double contentWidth() const;
  // The overlay that takes clicks and window drags during a recording.
  QWidget* clickCatcher() const { return m_catcher; }
  CompactLeading* leading() const { return m_leading; }
  CompactTrailing* trailing() const { return m_trailing; }

  // What a click on the capsule does: it opens the panel while a recording
  // runs or its note is being written.
  void click();

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void modelChanged();
  void layoutContent();
  void reportWidth();
  bool expands() const;

  BrevioModel& m_model;
  Actions m_actions;
  QWidget* m_row;
  CompactLeading* m_leading;
  CompactTrailing* m_trailing;
  QWidget* m_catcher;
  double m_reported = -1;
  PillClick m_click;
};

}  // namespace brevio
