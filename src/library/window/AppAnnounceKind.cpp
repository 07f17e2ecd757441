#include "library/window/AppAnnounceKind.h"

namespace brevio {

QString appAnnounceLabel(AppAnnounceKind kind) {
  switch (kind) {
    case AppAnnounceKind::rename: return QStringLiteral("rename");
    case AppAnnounceKind::productHuntWithRename: return QStringLiteral("ph_rename");
    case AppAnnounceKind::productHunt: return QStringLiteral("ph");
    case AppAnnounceKind::whatsNewPanel: return QStringLiteral("wn23_panel");
    case AppAnnounceKind::whatsNewPill: return QStringLiteral("wn23_pill");
    case AppAnnounceKind::whatsNewMirror: return QStringLiteral("wn24_mirror");
    case AppAnnounceKind::whatsNewIPhone: return QStringLiteral("wn25_iphone");
    case AppAnnounceKind::whatsNewScreen: return QStringLiteral("wn26_screen");
  }
  return {};
}

}  // namespace brevio
