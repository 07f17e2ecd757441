#include "platform/desktop/PrivatePrograms.h"

#include <QList>

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(PrivatePrograms, ByTheirWindowClassOrDesktopEntry) {
  struct Case {
    const char* instance;
    const char* windowClass;
    std::optional<QString> appId;
    bool isPrivate;
  };
  const QList<Case> cases{
      {"keepassxc", "KeePassXC", std::nullopt, true},
      {"x", "TelegramDesktop", std::nullopt, true},
      {"x", "y", QStringLiteral("org.signal.Signal"), true},
      {"x", "y", QStringLiteral("signal-desktop"), true},  // as call detection names it
      {"gcr-prompter", "Gcr-prompter", std::nullopt, true},  // the keyring's unlock prompt
      {"x", "y", QStringLiteral("org.gnome.World.Secrets"), true},
      {"Dunst", "Dunst", std::nullopt, true},
      {"gedit", "Gedit", QStringLiteral("org.gnome.gedit"), false},
      {"notes", "E2e_text_window", std::nullopt, false},
  };
  for (const Case& each : cases)
    EXPECT_EQ(isPrivateProgram(QLatin1String(each.instance), QLatin1String(each.windowClass), each.appId), each.isPrivate)
        << each.instance << " " << each.windowClass;
}

}  // namespace
}  // namespace brevio
