#pragma once

#include <QObject>

#include <functional>

namespace brevio {

// Finds and installs updates without interrupting a recording, a dictation
// take or note work.
class BrevioUpdater : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // True while an update must wait: a recording or a dictation take runs.
  std::function<bool()> mustNotInterrupt;
  // True while a note is being written or meeting work is in flight.
  std::function<bool()> processingMeetings;
};

}  // namespace brevio
