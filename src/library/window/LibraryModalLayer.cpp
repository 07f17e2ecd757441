#include "library/window/LibraryModalLayer.h"

#include "library/window/LibrarySplash.h"
#include "library/window/LibraryState.h"
#include "library/window/SettingsModal.h"
#include "library/window/TeamSharePreview.h"
#include "team/TeamLibraryModel.h"
#include "platform/core/NotificationCenter.h"

#include <QEvent>

#include <algorithm>

namespace brevio {

LibraryModalHooks& libraryModalHooks() {
  static LibraryModalHooks hooks;
  return hooks;
}

LibraryModalLayer::LibraryModalLayer(LibraryState& state, QWidget* host) : QWidget(host), m_state(state) {
  setObjectName(QStringLiteral("libraryModalLayer"));
  host->installEventFilter(this);
  connect(&m_state, &LibraryState::changed, this, [this](LibraryState::Field field) {
    using F = LibraryState::Field;
    if (field == F::showingSettings || field == F::showingBrainSetup || field == F::showingDictationAnnounce ||
        field == F::showingDictationSetup || field == F::appAnnounce || field == F::splashVisible || field == F::team)
      sync();
  });
  NotificationCenter::shared().observe(QLatin1String(kOfferBrainSetupNotification), this,
                                       [this](const QVariant&) { m_state.setShowingBrainSetup(true); });
  fitHost();
  sync();
}

namespace {

// Drops a layer's widget at once.
void removeLayer(QPointer<QWidget>& layer) {
  if (!layer) return;
  layer->hide();
  layer->deleteLater();
  layer = nullptr;
}

}  // namespace

void LibraryModalLayer::sync() {
  const LibraryModalHooks& hooks = libraryModalHooks();
  if (m_state.showingDictationAnnounce() && !m_dictationAnnounce && hooks.makeDictationAnnounce) {
    m_dictationAnnounce = hooks.makeDictationAnnounce(this);
  } else if (!m_state.showingDictationAnnounce()) {
    removeLayer(m_dictationAnnounce);
  }
  // A different kind gets a fresh card rather than the old one updated.
  if (m_appAnnounceKind != m_state.appAnnounce()) {
    removeLayer(m_appAnnounce);
    m_appAnnounceKind = m_state.appAnnounce();
    if (m_appAnnounceKind && hooks.makeAppAnnounce) m_appAnnounce = hooks.makeAppAnnounce(*m_appAnnounceKind, this);
  }
  if (m_state.showingSettings() && !m_settings) {
    m_settings = new SettingsModal(m_state, this);
    m_settings->setGeometry(rect());
    m_settings->show();
  } else if (!m_state.showingSettings() && m_settings) {
    m_settings->hide();
    m_settings->deleteLater();
    m_settings = nullptr;
  }
  // A different note's preview is a fresh card.
  const std::optional<MeetingNote>& preview = m_state.team().preview();
  if (m_sharePreview && (!preview || m_sharePreviewNote != preview->id)) removeLayer(m_sharePreview);
  if (preview && !m_sharePreview) {
    m_sharePreview = new TeamSharePreviewModal(*preview, m_state.team(), this);
    m_sharePreviewNote = preview->id;
  }
  // A finished or abandoned set-up goes; the next showing is a fresh one.
  if (m_state.showingDictationSetup() && !m_dictationSetup && hooks.makeDictationSetup) {
    LibraryState* state = &m_state;
    m_dictationSetup = hooks.makeDictationSetup([state] { state->setShowingDictationSetup(false); }, this);
  } else if (!m_state.showingDictationSetup()) {
    removeLayer(m_dictationSetup);
  }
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
  // The splash shows once per library model; it fades out by itself once
  // the model lets it go.
  if (m_state.splashVisible() && !m_splash) {
    m_splash = new LibrarySplash(m_state, this);
    connect(m_splash, &LibrarySplash::faded, this, [this] {
      m_splash = nullptr;
      sync();
    });
  } else if (!m_state.splashVisible() && m_splash) {
    m_splash->leave();
  }
  // Later layers cover earlier ones.
  const QList<QWidget*> stack = {m_dictationAnnounce, m_appAnnounce, m_settings, m_sharePreview, m_dictationSetup, m_brainSetup, m_splash};
  for (QWidget* layer : stack) {
    if (!layer) continue;
    layer->setGeometry(rect());
    layer->show();
    layer->raise();
  }
  const bool anyLayer = std::any_of(stack.begin(), stack.end(), [](QWidget* layer) { return layer != nullptr; });
  // The fading splash lets clicks through, and so must the layer beneath
  // it: a click the splash passes on would stop here, short of the library
  // the user already sees through the fade.
  const bool takesClicks = std::any_of(stack.begin(), stack.end(), [this](QWidget* layer) {
    return layer != nullptr && !(layer == m_splash && m_splash->leaving());
  });
  setAttribute(Qt::WA_TransparentForMouseEvents, !takesClicks);
  setVisible(anyLayer);
  if (anyLayer) raise();
  if (m_sharePreview) m_sharePreview->setFocus();
}

void LibraryModalLayer::fitHost() {
  if (QWidget* host = parentWidget()) setGeometry(host->rect());
  for (QWidget* layer : {m_dictationAnnounce.data(), m_appAnnounce.data(), static_cast<QWidget*>(m_settings.data()),
                         m_sharePreview.data(), m_dictationSetup.data(), m_brainSetup.data(),
                         static_cast<QWidget*>(m_splash.data())})
    if (layer) layer->setGeometry(rect());
}

bool LibraryModalLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) fitHost();
  return QWidget::eventFilter(watched, event);
}

}  // namespace brevio
