#pragma once

#include "panel/BrevioModel.h"
#include "panel/CopilotTab.h"

#include <QWidget>

#include <functional>

namespace brevio {

class ErrorBanner;
class LiveNotesTab;
class LiveTranscriptTab;
class SegmentToggle;

// The three tabs of a running recording under their segmented header: the
// live transcript, the notes and the chat. It also shows the notice when only
// the microphone is recorded and takes pictures dropped onto the panel.
class RecordingTabsView : public QWidget {
  Q_OBJECT

 public:
  RecordingTabsView(BrevioModel& model, bool liquidGlass, QWidget* parent = nullptr);

  // The selected tab, as the model keeps it across openings of the panel.
  int tab() const;
  // The header's choice: records the usage event for a new tab.
  void chooseTab(int index);

  bool isDropTargeted() const { return m_dropTargeted; }
  double headerHeight() const { return m_headerHeight; }
  ErrorBanner* notice() const { return m_notice; }
  SegmentToggle* header() const { return m_header; }
  QWidget* tabBody() const { return m_body; }
  LiveTranscriptTab* transcript() const;
  LiveNotesTab* notes() const;
  CopilotTab* copilot() const;
  bool transcriptFollowsBottom() const { return m_transcriptFollowsBottom; }
  const CopilotViewState& copilotState() const { return m_copilotState; }
  double noteListWidth() const { return m_noteListWidth; }

  // Pictures dropped onto the panel: each that loads as an image goes to the
  // model's image action and the notes tab opens. Answers whether anything
  // dropped was of a picture kind.
  bool dropImages(const QList<QImage>& images, int pictureKinds);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setTab(int index);
  void refresh();
  void showBody();
  void layoutParts();

  BrevioModel& m_model;
  bool m_liquidGlass;
  bool m_dropTargeted = false;
  double m_headerHeight = 47;
  // View state the tab bodies share; it outlives switches between tabs.
  bool m_transcriptFollowsBottom = true;
  CopilotViewState m_copilotState;
  double m_noteListWidth = 0;
  int m_shownTab = -1;
  ErrorBanner* m_notice = nullptr;
  QWidget* m_stage;
  SegmentToggle* m_header;
  QWidget* m_headerBox;
  QWidget* m_body = nullptr;
};

}  // namespace brevio
