#pragma once

#include <QObject>

namespace brevio {

// Runs a sync coordinator for the personal space while it is switched on.
class PersonalSyncLoop : public QObject {
  Q_OBJECT

 public:
  static PersonalSyncLoop& shared();

  void start();
  void stop();
  bool isStarted() const { return m_started; }

 private:
  PersonalSyncLoop() = default;
  bool m_started = false;
};

}  // namespace brevio
