#pragma once

#include <QImage>
#include <QString>

namespace brevio {

// The pictures of the announcement stages by name ("WhatsNewGround",
// "WhatsNewNotchGround", "PlacementFloatingOverlay", "rename-announce-still",
// …): drawn here, since the application ships no artwork files for them.
// A null image for a name it does not know.
QImage whatsNewPicture(const QString& name);

}  // namespace brevio
