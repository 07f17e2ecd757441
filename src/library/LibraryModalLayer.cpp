#include "library/LibraryModalLayer.h"

#include "library/LibraryState.h"
#include "library/SettingsModal.h"
#include "platform/NotificationCenter.h"

#include <QEvent>

namespace brevio {

LibraryModalHooks& libraryModalHooks() {
  static LibraryModalHooks hooks;
  return hooks;
}

LibraryModalLayer::LibraryModalLayer(LibraryState& state, QWidget* host) : QWidget(host), m_state(state) {
  setObjectName(QStringLiteral("libraryModalLayer"));
  host->installEventFilter(this);
  connect(&m_state, &LibraryState::changed, this, [this](LibraryState::Field field) {
    if (field == LibraryState::Field::showingSettings || field == LibraryState::Field::showingBrainSetup) sync();
  });
  NotificationCenter::shared().observe(QLatin1String(kOfferBrainSetupNotification), this,
                                       [this](const QVariant&) { m_state.setShowingBrainSetup(true); });
  fitHost();
  sync();
}

void LibraryModalLayer::sync() {
  if (m_state.showingSettings() && !m_settings) {
    m_settings = new SettingsModal(m_state, this);
    m_settings->setGeometry(rect());
    m_settings->show();
  } else if (!m_state.showingSettings() && m_settings) {
    m_settings->hide();
    m_settings->deleteLater();
    m_settings = nullptr;
  }
  const LibraryModalHooks& hooks = libraryModalHooks();
  if (m_state.showingBrainSetup() && !m_brainSetup && hooks.makeBrainSetup) {
    LibraryState* state = &m_state;
    m_brainSetup = hooks.makeBrainSetup([state] { state->setShowingBrainSetup(false); }, this);
    m_brainSetup->setGeometry(rect());
    m_brainSetup->show();
  } else if (!m_state.showingBrainSetup() && m_brainSetup) {
    m_brainSetup->hide();
    m_brainSetup->deleteLater();
    m_brainSetup = nullptr;
  }
  // Later layers cover earlier ones.
  if (m_settings) m_settings->raise();
  if (m_brainSetup) m_brainSetup->raise();
  const bool anyLayer = m_settings || m_brainSetup;
  setVisible(anyLayer);
  if (anyLayer) raise();
}

void LibraryModalLayer::fitHost() {
  if (QWidget* host = parentWidget()) setGeometry(host->rect());
  for (QWidget* layer : {static_cast<QWidget*>(m_settings.data()), m_brainSetup.data()})
    if (layer) layer->setGeometry(rect());
}

bool LibraryModalLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) fitHost();
  return QWidget::eventFilter(watched, event);
}

}  // namespace brevio
