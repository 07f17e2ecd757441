#pragma once

#include "brain/BrainSetupOffer.h"
#include "library/window/AppAnnounceKind.h"
#include "library/window/LibrarySplash.h"
#include "library/window/SettingsModal.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace brevio {

class LibraryState;


// The language-model set-up sheet lives with the providers' views and the
// announcement cards with onboarding; the application hands in how to build
// them. `onClose` removes the set-up sheet; the announcements clear their
// own flags in the library model when they are done.
struct LibraryModalHooks {
  std::function<QWidget*(std::function<void()> onClose, QWidget* parent)> makeBrainSetup;
  std::function<QWidget*(std::function<void()> onClose, QWidget* parent)> makeDictationSetup;
  std::function<QWidget*(QWidget* parent)> makeDictationAnnounce;
  std::function<QWidget*(AppAnnounceKind kind, QWidget* parent)> makeAppAnnounce;
};
LibraryModalHooks& libraryModalHooks();

// The layers the library window shows over its content instead of separate
// windows, bottom to top: the dictation announcement, an app announcement,
// the settings, the team share preview, the dictation set-up, the
// language-model set-up and the opening splash. Each is
// present exactly while its flag in the library model is set (the splash
// fades out after its flag clears); the layer covers its host and lets
// clicks through while nothing is shown.
class LibraryModalLayer : public QWidget {
  Q_OBJECT

 public:
  LibraryModalLayer(LibraryState& state, QWidget* host);

  SettingsModal* settingsModal() const { return m_settings; }
  QWidget* brainSetup() const { return m_brainSetup; }
  QWidget* dictationSetup() const { return m_dictationSetup; }
  QWidget* dictationAnnounce() const { return m_dictationAnnounce; }
  QWidget* appAnnounce() const { return m_appAnnounce; }
  QWidget* sharePreview() const { return m_sharePreview; }
  LibrarySplash* splash() const { return m_splash; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sync();
  void fitHost();

  LibraryState& m_state;
  QPointer<SettingsModal> m_settings;
  QPointer<QWidget> m_brainSetup;
  QPointer<QWidget> m_dictationSetup;
  QPointer<QWidget> m_dictationAnnounce;
  QPointer<QWidget> m_appAnnounce;
  QPointer<QWidget> m_sharePreview;
  QString m_sharePreviewNote;
  std::optional<AppAnnounceKind> m_appAnnounceKind;
  QPointer<LibrarySplash> m_splash;
};

}  // namespace brevio
