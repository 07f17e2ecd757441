#pragma once

#include <QString>

#include <optional>

namespace brevio {

// The application announcements the library window can show, one at a
// time; the announcements themselves (when each is due, their cards) live
// with onboarding.
enum class AppAnnounceKind {
  rename,
  productHuntWithRename,
  productHunt,
  whatsNewPanel,
  whatsNewPill,
  whatsNewMirror,
  whatsNewIPhone,
  whatsNewScreen,
};

// The label usage events carry for a kind ("ph_rename", "wn23_panel", …).
QString appAnnounceLabel(AppAnnounceKind kind);

}  // namespace brevio
