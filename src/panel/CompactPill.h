#pragma once

#include "panel/BrevioModel.h"
#include "platform/core/Clock.h"
#include "ui/Animation.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;

namespace brevio {

// What both ends of the compact pill show, in order of precedence.
enum class CompactPillState { recording, noteWork, call, meetingReminder, idle };
CompactPillState compactPillState(const BrevioModel& model);

// "Transcribing…", "Telling speakers apart…" or "Writing note…".
QString processingStageText(ProcessingStage stage);

// The live voice trace of the left end during a recording. The dictation
// pill's scope lives above the panel, so it installs its maker here; without
// one the end draws the recent levels as a simple trace.
using MiniScopeMaker = std::function<QWidget*(const BrevioModel& model, const QColor& ink, double hPadding,
                                             QWidget* parent)>;
void setMiniScopeMaker(MiniScopeMaker maker);
// The installed scope, or the simple trace.
QWidget* makeMiniScope(const BrevioModel& model, const QColor& ink, double hPadding, QWidget* parent);

// The right end during a recording: a red (orange while paused) dot and the
// running time, redrawn every second.
class RecordingDot : public QWidget {
  Q_OBJECT

 public:
  RecordingDot(BrevioModel& model, bool onDark, double hPadding, QWidget* parent = nullptr);
  ~RecordingDot() override;

  QColor dotColor() const;
  // The elapsed time shown now; absent without a running recording's start.
  std::optional<QString> timeText() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void modelChanged();

  BrevioModel& m_model;
  bool m_onDark;
  double m_hPadding;
  AnimatedValue m_opacity{1};
  FrameTicker m_fade;
  std::unique_ptr<ClockTimer> m_ticks;
};

// One end of the pill: it rebuilds its one piece of content whenever what
// it should show changes.
class CompactEnd : public QWidget {
  Q_OBJECT

 public:
  CompactEnd(BrevioModel& model, bool onDark, QWidget* parent);

  CompactPillState shownState() const { return m_state; }
  QWidget* content() const { return m_content; }
  QSize sizeHint() const override;

 protected:
  virtual QWidget* build(CompactPillState state) = 0;
  void refresh();
  BrevioModel& model() const { return m_model; }
  bool onDark() const { return m_onDark; }

 private:
  QString signature(CompactPillState state) const;

  BrevioModel& m_model;
  bool m_onDark;
  QHBoxLayout* m_layout;
  CompactPillState m_state = CompactPillState::idle;
  QString m_signature;
  QWidget* m_content = nullptr;
};

// The left end: voice trace, spinner, call name or meeting countdown.
class CompactLeading : public CompactEnd {
  Q_OBJECT

 public:
  CompactLeading(BrevioModel& model, bool onDark, double recordingPadding, double callEdge,
                 std::function<void()> onRecord, QWidget* parent = nullptr);

 protected:
  QWidget* build(CompactPillState state) override;

 private:
  double m_recordingPadding;
  double m_callEdge;
  std::function<void()> m_onRecord;
};

// The right end: recording dot and time, the note work's stage, or the
// record, mirror and dismiss buttons of a call or a meeting.
class CompactTrailing : public CompactEnd {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> onRecord;
    std::function<void(QUrl)> onJoin;
    std::function<void()> onDismiss;
    std::function<void()> onMirror;  // absent: no mirror button
  };

  CompactTrailing(BrevioModel& model, bool onDark, double recordingPadding, double buttonsEdge, double buttonSpacing,
                  Actions actions, QWidget* parent = nullptr);

 protected:
  QWidget* build(CompactPillState state) override;

 private:
  QWidget* buttonRow(const QList<QWidget*>& buttons);

  double m_recordingPadding;
  double m_buttonsEdge;
  double m_buttonSpacing;
  Actions m_actions;
};

}  // namespace brevio
