#pragma once

#include "panel/BrevioModel.h"
#include "platform/core/Clock.h"

#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace brevio {

class RecordingTabsView;

// Whether the consent reminder shows when the body is built: fewer than two
// transcript lines, not dismissed for this recording, under 20 s recorded.
bool consentHintVisible(const BrevioModel& model, const QDateTime& now);

// The open panel's body during a recording: the consent reminder, the
// recording tabs filling the space, and the command box at the bottom.
class RecordingBody : public QWidget {
  Q_OBJECT

 public:
  // `commandBox` is the panel's command box, placed at the bottom when given.
  // `reach` is the room on the left and right that only the command box uses.
  RecordingBody(BrevioModel& model, bool liquidGlass, QWidget* commandBox = nullptr, QWidget* parent = nullptr,
                double reach = 0);
  ~RecordingBody() override;

  bool showsConsentHint() const;
  QLabel* consentHint() const { return m_hint; }
  RecordingTabsView* tabs() const { return m_tabs; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void dismissHint();
  void startAutoDismiss();
  void modelChanged();

  BrevioModel& m_model;
  bool m_liquidGlass;
  QLabel* m_hint;
  RecordingTabsView* m_tabs;
  std::unique_ptr<ClockTimer> m_autoDismiss;
  std::optional<QDateTime> m_taskStart;
  int m_displayLines;
};

}  // namespace brevio
