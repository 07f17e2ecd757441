#pragma once

#include <QObject>

namespace brevio {

// The one observable state of the panel and the current meeting, shared by
// every controller. Main thread only.
class BrevioModel : public QObject {
  Q_OBJECT

 public:
  enum class Mode { Idle, Recording };

  explicit BrevioModel(QObject* parent = nullptr) : QObject(parent) {}

  Mode mode() const { return m_mode; }
  void setMode(Mode mode);

  bool isGeneratingNote() const { return m_isGeneratingNote; }
  void setGeneratingNote(bool generating);

  int meetingWorkInFlight() const { return m_meetingWorkInFlight; }
  void setMeetingWorkInFlight(int count);

 Q_SIGNALS:
  void changed();

 private:
  Mode m_mode = Mode::Idle;
  bool m_isGeneratingNote = false;
  int m_meetingWorkInFlight = 0;
};

}  // namespace brevio
