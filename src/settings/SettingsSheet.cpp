#include "settings/SettingsSheet.h"

#include "platform/core/NotificationCenter.h"
#include "ui/Glass.h"
#include "ui/SheetEscape.h"
#include "ui/Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace brevio {

namespace {

class SheetCard : public QWidget {
 public:
  explicit SheetCard(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const Appearance appearance = Theme::appearanceOf(this);
    Glass::paintBackground(painter, box, 18, appearance, true);
    Theme::paintCardOuterEdge(painter, box, appearance);
  }
};

}  // namespace

SettingsSheet::SettingsSheet(QWidget* anchor, QWidget* content, QSize cardSize, std::function<void()> onDismiss)
    : QWidget(anchor->window()), m_content(content), m_cardSize(cardSize), m_onDismiss(std::move(onDismiss)) {
  setObjectName(QStringLiteral("settingsSheet"));
  m_card = new SheetCard(this);
  // The window under the sheet keeps the desktop's colours; the card's
  // fields take the appearance's, as on the settings card.
  applyPalette();
  NotificationCenter::shared().observe(QStringLiteral("brevioAppearanceChanged"), this,
                                       [this](const QVariant&) { applyPalette(); });
  auto* layout = new QVBoxLayout(m_card);
  layout->setContentsMargins(0, 0, 0, 0);
  content->setParent(m_card);
  layout->addWidget(content);
  parentWidget()->installEventFilter(this);
  fit();
  show();
  raise();
  setFocusPolicy(Qt::StrongFocus);
  setFocus();
}

void SettingsSheet::closeSheet() {
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  hide();
  deleteLater();
}

void SettingsSheet::applyPalette() {
  m_card->setPalette(Theme::cardPalette(m_card->palette(), Theme::appearanceOf(this)));
}

void SettingsSheet::fit() {
  setGeometry(parentWidget()->rect());
  const QSize size = m_cardSize.boundedTo(this->size() - QSize(40, 40)).expandedTo(QSize(0, 0));
  m_card->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void SettingsSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, int(0.35 * 255)));
  paintCardShadow(painter, m_card->geometry(), 18);
}

void SettingsSheet::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (!m_card->geometry().contains(event->position().toPoint()) && m_onDismiss) m_onDismiss();
}

bool SettingsSheet::event(QEvent* event) {
  if (claimEscapeShortcut(event)) return true;
  return QWidget::event(event);
}

void SettingsSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && m_onDismiss) {
    event->accept();
    m_onDismiss();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool SettingsSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) fit();
  return QWidget::eventFilter(watched, event);
}

}  // namespace brevio
