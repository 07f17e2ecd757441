#pragma once

#include "panel/BrevioModel.h"
#include "panel/MeetingControls.h"
#include "platform/core/Clock.h"

#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;

namespace brevio {

class RoundIconButton;
class StyledButton;

// The library window lives above the panel; the app installs how to open it
// and its settings.
struct PanelLibraryLinks {
  std::function<void()> showLibrary;
  // Drops a pending settings tab first, so the settings open on their first tab.
  std::function<void()> showLibrarySettings;
  // The header's logo; without it the plain mark is drawn.
  std::function<QWidget*(BrevioModel& model, QWidget* parent)> headerLogo;
};
void setPanelLibraryLinks(PanelLibraryLinks links);
const PanelLibraryLinks& panelLibraryLinks();

// The agent chip's text and tooltip, after the follow nudge.
QString agentChipText(bool followNudge);
QString agentChipTip(bool followNudge);

// The top row of the open panel. Idle: the logo, the button that opens the
// library and "Start recording". Recording: the level scope (or "Paused"),
// the elapsed time, the placement, pin and screenshots buttons, the agent
// chip, the discard control and Pause/Stop.
class PanelHeader : public QWidget {
  Q_OBJECT

 public:
  PanelHeader(BrevioModel& model, PanelBinning binning, QWidget* parent = nullptr);
  ~PanelHeader() override;

  bool isRecordingForm() const { return m_recordingForm; }
  bool pillHover() const { return m_pillHover; }

  // Idle form.
  RoundIconButton* openWindowButton() const { return m_openWindow; }
  StyledButton* startButton() const { return m_start; }
  // Recording form.
  QLabel* pausedLabel() const { return m_paused; }
  QWidget* scope() const { return m_scope; }
  QLabel* timeLabel() const { return m_time; }
  RoundIconButton* placementButton() const { return m_placement; }
  RoundIconButton* pinButton() const { return m_pin; }
  RoundIconButton* screenshotsButton() const { return m_screenshots; }
  QWidget* agentChip() const { return m_chip; }
  QLabel* agentChipLabel() const { return m_chipText; }
  DiscardControl* discardControl() const { return m_discard; }
  MeetingPauseButton* pauseButton() const { return m_pause; }
  MeetingStopButton* stopButton() const { return m_stop; }

 private:
  void modelChanged();
  void rebuild();
  void buildIdle();
  void buildRecording();
  void refreshRecording();
  void refreshTime();
  void clearForm();

  BrevioModel& m_model;
  PanelBinning m_binning;
  QHBoxLayout* m_row;
  QWidget* m_form = nullptr;
  bool m_recordingForm = false;
  bool m_pillHover = false;

  RoundIconButton* m_openWindow = nullptr;
  StyledButton* m_start = nullptr;
  QLabel* m_paused = nullptr;
  QWidget* m_scope = nullptr;
  QLabel* m_time = nullptr;
  RoundIconButton* m_placement = nullptr;
  RoundIconButton* m_pin = nullptr;
  RoundIconButton* m_screenshots = nullptr;
  QWidget* m_chip = nullptr;
  QLabel* m_chipText = nullptr;
  DiscardControl* m_discard = nullptr;
  MeetingPauseButton* m_pause = nullptr;
  MeetingStopButton* m_stop = nullptr;
  std::unique_ptr<ClockTimer> m_ticks;
};

}  // namespace brevio
