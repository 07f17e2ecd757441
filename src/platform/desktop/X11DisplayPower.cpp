#include "platform/desktop/X11DisplayPower.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace brevio {

std::optional<bool> displaysAsleep(Display* display) {
  if (!display) return std::nullopt;
  int event = 0;
  int error = 0;
  if (!DPMSQueryExtension(display, &event, &error) || !DPMSCapable(display)) return std::nullopt;
  CARD16 level = DPMSModeOn;
  BOOL enabled = False;
  if (!DPMSInfo(display, &level, &enabled)) return std::nullopt;
  // A display forced off counts even with DPMS disabled for idling.
  return level != DPMSModeOn;
}

}  // namespace brevio
