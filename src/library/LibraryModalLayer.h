#pragma once

#include "brain/BrainSetupOffer.h"
#include "library/SettingsModal.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace brevio {

class LibraryState;


// The language-model set-up sheet lives with the providers' views; the
// application hands in how to build it. `onClose` removes it.
struct LibraryModalHooks {
  std::function<QWidget*(std::function<void()> onClose, QWidget* parent)> makeBrainSetup;
};
LibraryModalHooks& libraryModalHooks();

// The layers the library window shows over its content instead of separate
// windows, bottom to top: the settings, then the language-model set-up. Each
// is present exactly while its flag in the library model is set; the layer
// covers its host and lets clicks through while nothing is shown.
class LibraryModalLayer : public QWidget {
  Q_OBJECT

 public:
  LibraryModalLayer(LibraryState& state, QWidget* host);

  SettingsModal* settingsModal() const { return m_settings; }
  QWidget* brainSetup() const { return m_brainSetup; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sync();
  void fitHost();

  LibraryState& m_state;
  QPointer<SettingsModal> m_settings;
  QPointer<QWidget> m_brainSetup;
};

}  // namespace brevio
