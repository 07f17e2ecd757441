#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace brevio {

// The thirteen application icon designs. The settings window stores the
// choice; the icon shelf shows them. Kept here, below both, so the shelf
// can draw them.
enum class AppIconChoice { classic, frost, ink, coral, daydream, postmark, aqua, marquee, lcd, arcade, riso, transcript, phosphor };

QList<AppIconChoice> allAppIconChoices();
QString displayName(AppIconChoice choice);
// The stored and resource name: "classic" for the app's own icon, else the
// artwork's short code ("13a1" for Frost, "15a" for LCD).
QString resourceName(AppIconChoice choice);
// The choice stored as exactly `name`; none for any other text.
std::optional<AppIconChoice> appIconChoiceFromName(const QString& name);
// Earlier builds stored the design's lower-case name ("frost", "lcd"); the
// choice such a value meant, so a stored choice survives the change.
std::optional<AppIconChoice> appIconChoiceFromEarlierName(const QString& name);

// The icon picture, cached per choice after the first request. Classic is
// the running application's own icon; the others are "<code>.png" in the
// AppIcons resource folder, else the artwork "<code>.svg" built in there. A
// missing or unreadable file gives an empty image.
QImage appIconImage(AppIconChoice choice);
// Where the pictures are looked up (":/AppIcons" unless set; tests and the
// app's installer may point elsewhere). Clears the cache.
void setAppIconFolder(const QString& folder);

}  // namespace brevio
