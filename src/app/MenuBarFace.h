#pragma once

#include <QObject>

namespace brevio {

class BrevioNotchController;
class BrevioUpdater;
class DictationController;

// The tray item and its menu.
class MenuBarFace : public QObject {
  Q_OBJECT

 public:
  MenuBarFace(BrevioNotchController& controller, BrevioUpdater& updater, DictationController& dictation,
              QObject* parent = nullptr);

 private:
  BrevioNotchController& m_controller;
  BrevioUpdater& m_updater;
  DictationController& m_dictation;
};

}  // namespace brevio
