#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace brevio {

class BrevioModel;

// Push-to-talk dictation: the key tap, the take and its insertion.
class DictationController : public QObject {
  Q_OBJECT

 public:
  enum class HoldState { Idle, Holding, PendingLatch, Latched };

  // Why the key tap could not be put in place.
  struct ArmFailure {
    QString reason;
  };

  explicit DictationController(BrevioModel& model, QObject* parent = nullptr);
  ~DictationController() override;

  // The most recently created controller, if it still exists.
  static DictationController* current();

  bool isDictating() const { return m_isDictating; }
  bool isFinishing() const { return m_isFinishing; }
  HoldState holdState() const { return m_holdState; }
  bool isArmed() const { return m_armed; }

  // Puts the key tap in place; no value means it is in place.
  std::optional<ArmFailure> arm();
  void disarm();
  void warmUp();

 private:
  BrevioModel& m_model;
  bool m_isDictating = false;
  bool m_isFinishing = false;
  HoldState m_holdState = HoldState::Idle;
  bool m_armed = false;
  bool m_warmingUp = false;
};

}  // namespace brevio
