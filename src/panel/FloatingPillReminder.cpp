#include "panel/FloatingPillReminder.h"

#include "panel/BrevioModel.h"

namespace brevio {

bool floatingPillShowsReminder(const BrevioModel& model) {
  return model.mode() != BrevioModel::Mode::Recording && !model.isGeneratingNote() && !model.callActive() &&
         model.upcomingMeeting().has_value();
}

}  // namespace brevio
