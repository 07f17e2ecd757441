#pragma once

#include <QPointer>
#include <QWidget>

namespace brevio {

class BrevioModel;
class LivelyLogo;
class RecordingLogo;

// The mark at the head of the open meeting panel: lively while no
// recording runs, its eyes following the input level while one does. Each
// switch builds the other mark afresh, so after a recording the lively mark
// starts with open, centred eyes.
class HeaderLogo : public QWidget {
  Q_OBJECT

 public:
  explicit HeaderLogo(BrevioModel& model, QWidget* parent = nullptr);

  LivelyLogo* livelyLogo() const { return m_lively; }
  RecordingLogo* recordingLogo() const { return m_recording; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();

  QPointer<BrevioModel> m_model;
  QPointer<LivelyLogo> m_lively;
  QPointer<RecordingLogo> m_recording;
};

}  // namespace brevio
