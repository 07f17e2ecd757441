#include "settings/SettingsHintPanel.h"

#include "library/window/LibraryWindow.h"
#include "ui/Glass.h"
#include "ui/Icon.h"
#include "ui/Theme.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace brevio {

namespace {

constexpr int kGap = 8;
constexpr int kTopOffset = 52;
constexpr int kMargin = 41;

// The card in its window, with room around it for its shadow.
class SettingsHintCard : public QWidget {
 public:
  SettingsHintCard()
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("settingsHintCard"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kHintCardSize + QSize(2 * kMargin, 2 * kMargin));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = Theme::appearanceOf(this);
    const QRectF card(kMargin, kMargin, kHintCardSize.width(), kHintCardSize.height());
    paintCardShadow(painter, card, 18);
    Glass::paintBackground(painter, card, 18, appearance, true);
    Theme::paintCardOuterEdge(painter, card, appearance);
    const QRectF tile(card.left() + 10, card.top() + 10, card.width() - 20, 96);
    QPainterPath tileShape;
    tileShape.addRoundedRect(tile, 8, 8);
    painter.fillPath(tileShape, Theme::ink07().resolve(appearance));
    paintIcon(painter, QRectF(tile.center() - QPointF(14, 14.5), QSizeF(28, 29)), AppIcon::microphone,
              Theme::primaryLabel(this, 0.85));
    painter.setFont(Theme::system13());
    painter.setPen(Theme::primaryLabel(this));
    painter.drawText(QRectF(card.left() + 16, tile.bottom() + 8, card.width() - 32, card.bottom() - tile.bottom() - 18),
                     Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Find Tavlin in the list\nand turn it on."));
  }
};

std::optional<QRect> libraryWindowRect() {
  QWidget* window = libraryWindow();
  if (!window || !window->isVisible() || !shownSettingsTab()) return std::nullopt;
  return window->frameGeometry();
}

QList<QRect> systemScreens() {
  QList<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens << screen->geometry();
  return screens;
}

}  // namespace

HintCardPlacement hintCardPlacement(const QRect& window, const QRect& screen) {
  const int width = kHintCardSize.width();
  const int height = kHintCardSize.height();
  HintCardPlacement placement;
  int x = window.left() + window.width() + kGap;
  if (screen.left() + screen.width() < x + width) {
    x = window.left() - kGap - width;
    placement.placedLeft = true;
  }
  int y = window.top() + kTopOffset;
  x = std::min(std::max(x, screen.left()), screen.left() + screen.width() - width);
  y = std::min(std::max(y, screen.top()), screen.top() + screen.height() - height);
  placement.origin = QPoint(x, y);
  return placement;
}

std::optional<QRect> screenForWindow(const QRect& window, const QList<QRect>& screens) {
  if (screens.isEmpty()) return std::nullopt;
  const QPoint centre = window.topLeft() + QPoint(window.width() / 2, window.height() / 2);
  for (const QRect& screen : screens)
    if (screen.contains(centre)) return screen;
  std::optional<QRect> best;
  long long bestArea = -1;
  for (const QRect& screen : screens) {
    const QRect overlap = screen.intersected(window);
    const long long area = overlap.isEmpty() ? 0 : 1LL * overlap.width() * overlap.height();
    if (area > bestArea) {
      bestArea = area;
      best = screen;
    }
  }
  return best;
}

SettingsHintPanel& SettingsHintPanel::shared() {
  static SettingsHintPanel* panel = new SettingsHintPanel;
  return *panel;
}

SettingsHintPanel::SettingsHintPanel()
    : windowSource(&libraryWindowRect), grantedSource([] { return false; }), screensSource(&systemScreens) {}

SettingsHintPanel::~SettingsHintPanel() { delete m_card.data(); }

void SettingsHintPanel::scheduleShow(std::function<bool()> onArriveScreen) {
  m_onArriveScreen = std::move(onArriveScreen);
  m_asked = true;
  m_lastSeen.reset();
  QPointer<SettingsHintPanel> self(this);
  m_delay = Clock::shared().schedule(Milliseconds(300), [self] {
    if (self && self->m_asked) self->startFollowing();
  });
}

void SettingsHintPanel::dismiss() {
  m_asked = false;
  m_lastSeen.reset();
  m_delay.reset();
  m_timer.reset();
  hideCard();
}

void SettingsHintPanel::startFollowing() {
  tick();
  QPointer<SettingsHintPanel> self(this);
  m_timer = Clock::shared().schedule(
      Milliseconds(250), [self] {
        if (self) self->tick();
      },
      Milliseconds(250));
}

void SettingsHintPanel::tick() {
  const std::optional<QRect> window = windowSource ? windowSource() : std::nullopt;
  const bool granted = grantedSource && grantedSource();
  const bool onArrive = m_onArriveScreen ? m_onArriveScreen() : true;
  const std::optional<QRect> screen =
      window && window->width() > 0 && window->height() > 0 ? screenForWindow(*window, screensSource()) : std::nullopt;
  if (!m_asked || granted || !onArrive || !screen) {
    m_lastSeen.reset();
    hideCard();
    return;
  }
  const HintCardPlacement placement = hintCardPlacement(*window, *screen);
  if (!m_card) {
    const bool steady = m_lastSeen && std::abs(m_lastSeen->x() - window->x()) <= 1 &&
                        std::abs(m_lastSeen->y() - window->y()) <= 1 &&
                        std::abs(m_lastSeen->width() - window->width()) <= 1 &&
                        std::abs(m_lastSeen->height() - window->height()) <= 1;
    m_lastSeen = window;
    if (!steady) return;
  }
  m_lastSeen = window;
  showCard(placement);
}

void SettingsHintPanel::showCard(const HintCardPlacement& placement) {
  const QPoint origin = placement.origin - QPoint(kMargin, kMargin);
  if (!m_card) {
    m_card = new SettingsHintCard;
    m_card->move(origin);
    m_card->show();
    return;
  }
  m_card->move(origin);
}

void SettingsHintPanel::hideCard() {
  if (!m_card) return;
  m_card->hide();
  m_card->deleteLater();
  m_card = nullptr;
}

}  // namespace brevio
