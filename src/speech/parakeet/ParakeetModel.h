#pragma once

#include <QObject>

namespace brevio {

// The installed state of the Parakeet speech model.
class ParakeetModel : public QObject {
  Q_OBJECT

 public:
  enum class State { Downloading, Failed, NotInstalled, Verifying, Installed };

  static ParakeetModel& shared();

  State state() const { return m_state; }
  // Re-checks the installed model files and updates the state.
  void refresh();

 Q_SIGNALS:
  void stateChanged();

 private:
  ParakeetModel() = default;
  void setState(State state);

  State m_state = State::NotInstalled;
};

}  // namespace brevio
