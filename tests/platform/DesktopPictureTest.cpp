#include "platform/desktop/DesktopPicture.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(DesktopPictureTest, SettingValuesBecomeLocalPaths) {
  struct Case {
    QString value;
    QString path;
  };
  const Case cases[] = {
      {QStringLiteral("'file:///usr/share/backgrounds/gnome/adwaita-l.jpg'"),
       QStringLiteral("/usr/share/backgrounds/gnome/adwaita-l.jpg")},
      {QStringLiteral("file:///home/ann/My%20Pictures/sea.png"), QStringLiteral("/home/ann/My Pictures/sea.png")},
      {QStringLiteral("/srv/walls/plain.png"), QStringLiteral("/srv/walls/plain.png")},
      {QStringLiteral("''"), QString()},
      {QStringLiteral("https://example.org/wall.jpg"), QString()},
      {QStringLiteral("relative/wall.jpg"), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(localPicturePath(c.value), c.path) << c.value.toStdString();
}

}  // namespace
}  // namespace brevio
