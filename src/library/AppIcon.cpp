#include "library/AppIcon.h"

namespace brevio {

// The icon set arrives with the library views; the default window icon stays.
void applyAppIcon() {}

}  // namespace brevio
