#pragma once

#include <QString>

namespace brevio {

// The desktop's background picture as GNOME keeps it
// (org.gnome.desktop.background): the picture for the light or the dark
// style and how it is laid out ("zoom", "scaled", "stretched",
// "centered", "wallpaper", "spanned" or "none").
struct DesktopPicture {
  QString path;     // a local file; empty when there is none
  QString options;  // empty when unknown
};

// The picture the desktop shows now, read through gsettings; empty where
// the desktop keeps no such setting (no GNOME schema, no gsettings).
DesktopPicture readDesktopPicture(bool dark);

// A local path from a setting's value: a plain path, or a file: address
// (quoted as gsettings prints it or not). Empty for other addresses.
QString localPicturePath(const QString& value);

}  // namespace brevio
