#include "library/window/SettingsModal.h"

#include "library/window/LibraryState.h"
#include "platform/core/NotificationCenter.h"
#include "ui/Glass.h"
#include "ui/Icon.h"
#include "ui/RoundIconButton.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace brevio {

namespace {

constexpr double kCardRadius = 18;

// The card: a glass pane of radius 18 with its outer edge; the sidebar and
// pane are clipped to the rounded shape by their own backgrounds.
class SettingsCardFrame : public QWidget {
 public:
  explicit SettingsCardFrame(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, false);
    setObjectName(QStringLiteral("settingsCard"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = Theme::appearanceOf(this);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    Glass::paintBackground(painter, box, kCardRadius, appearance, true);
    Theme::paintCardOuterEdge(painter, box, appearance);
  }
};

// Holds the pane and keeps what it scrolls inside the card's rounded
// trailing corners: a rectangular viewport would show rows in the corners,
// over the card's edge and the library behind it.
class PaneClip : public QWidget {
 public:
  explicit PaneClip(QWidget* parent) : QWidget(parent) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    const double radius = kCardRadius - 1;
    QPainterPath shape;
    // Wider than the pane on the leading side, so only the trailing corners round.
    shape.addRoundedRect(QRectF(-radius, 0, width() + radius, height()), radius, radius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
  }
};

}  // namespace

SettingsModalHooks& settingsModalHooks() {
  static SettingsModalHooks hooks;
  return hooks;
}

SettingsModal::SettingsModal(LibraryState& state, QWidget* parent) : QWidget(parent), m_state(state) {
  setObjectName(QStringLiteral("settingsModal"));
  setAccessibleName(QStringLiteral("Settings"));
  m_card = new SettingsCardFrame(this);

  auto* row = new QHBoxLayout(m_card);
  row->setContentsMargins(1, 1, 1, 1);
  row->setSpacing(0);
  const SettingsModalHooks& hooks = settingsModalHooks();
  m_nav = hooks.makeNav ? hooks.makeNav(binding(), m_card) : new QWidget(m_card);
  row->addWidget(m_nav);
  m_paneHost = new PaneClip(m_card);
  auto* paneLayout = new QHBoxLayout(m_paneHost);
  paneLayout->setContentsMargins(0, 0, 0, 0);
  row->addWidget(m_paneHost, 1);

  RoundIconButtonOptions options;
  options.size = 28;
  m_close = new RoundIconButton(options, QStringLiteral("Close Settings"), [this] { closeSettings(); },
                                iconLabel(AppIcon::x, 14, [this] { return Theme::secondaryLabel(this); }), m_card);
  m_close->setObjectName(QStringLiteral("closeSettings"));

  applyPalette();
  rebuildPane();
  NotificationCenter::shared().observe(QStringLiteral("brevioAppearanceChanged"), this, [this](const QVariant&) {
    applyPalette();
    update();
  });
  connect(&m_state, &LibraryState::changed, this, [this](LibraryState::Field field) {
    if (field == LibraryState::Field::settingsTab) rebuildPane();
  });
}

SettingsTabBinding SettingsModal::binding() {
  LibraryState* state = &m_state;
  return {[state] { return state->settingsTab(); }, [state](SettingsTab tab) { state->setSettingsTab(tab); },
          [state](QObject* context, std::function<void()> changed) {
            QObject::connect(state, &LibraryState::changed, context, [changed](LibraryState::Field field) {
              if (field == LibraryState::Field::settingsTab) changed();
            });
          }};
}

void SettingsModal::rebuildPane() {
  if (m_pane) {
    // Hiding first lets the old pane run its disappearing work (a typed key
    // is committed) before the new one reads the stored values.
    m_pane->hide();
    m_pane->deleteLater();
    m_paneHost->layout()->removeWidget(m_pane);
  }
  const SettingsModalHooks& hooks = settingsModalHooks();
  m_pane = hooks.makeView ? hooks.makeView(binding(), m_paneHost) : new QWidget(m_paneHost);
  m_paneHost->layout()->addWidget(m_pane);
  m_pane->show();
  m_close->raise();
}

void SettingsModal::applyPalette() {
  m_card->setPalette(Theme::cardPalette(m_card->palette(), Theme::appearanceOf(this)));
}

void SettingsModal::closeSettings() { m_state.setShowingSettings(false); }

QRect SettingsModal::cardRect(const QSize& modalSize) {
  const int width = std::max(0, std::min(kCardSize.width(), modalSize.width() - 2 * kWindowInset));
  const int height = std::max(0, std::min(kCardSize.height(), modalSize.height() - 2 * kWindowInset));
  return {(modalSize.width() - width) / 2, (modalSize.height() - height) / 2, width, height};
}

void SettingsModal::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, int(0.35 * 255)));
  paintCardShadow(painter, m_card->geometry(), kCardRadius);
}

void SettingsModal::mousePressEvent(QMouseEvent* event) {
  if (!m_card->geometry().contains(event->position().toPoint())) {
    closeSettings();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void SettingsModal::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_card->setGeometry(cardRect(size()));
  const int side = 28;
  m_close->setGeometry(m_card->width() - 12 - side, 12, side, side);
}

}  // namespace brevio
