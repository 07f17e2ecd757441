#include "app/MenuBarFace.h"

namespace brevio {

MenuBarFace::MenuBarFace(BrevioNotchController& controller, BrevioUpdater& updater, DictationController& dictation,
                         QObject* parent)
    : QObject(parent), m_controller(controller), m_updater(updater), m_dictation(dictation) {}

}  // namespace brevio
