#include "onboarding/announce/AnnounceInstall.h"

#include "library/window/LibraryModalLayer.h"
#include "library/window/LibraryWindow.h"
#include "onboarding/announce/AppAnnounce.h"
#include "onboarding/announce/AppAnnounceCards.h"
#include "onboarding/announce/DictationAnnounce.h"

namespace brevio {

void installAnnouncements() {
  LibraryWindowHooks& window = libraryWindowHooks();
  window.dictationAnnounceShouldShow = &dictationAnnounceShouldShow;
  window.pendingAppAnnounce = &AppAnnounce::pending;
  window.dictationAnnounceDismiss = &dictationAnnounceDismiss;
  window.dismissAppAnnounce = [](AppAnnounceKind kind, bool remember, const QString& reason) {
    AppAnnounce::close(kind, remember, reason, {});
  };
  window.offerAnnouncementsWhenIdle = &AppAnnounce::checkOnFocus;
  LibraryModalHooks& modals = libraryModalHooks();
  modals.makeDictationAnnounce = [](QWidget* parent) { return makeDictationAnnounceModal(false, parent); };
  modals.makeAppAnnounce = [](AppAnnounceKind kind, QWidget* parent) -> QWidget* {
    return makeAppAnnounceModal(kind, parent);
  };
}

}  // namespace brevio
