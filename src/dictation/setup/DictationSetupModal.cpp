#include "dictation/setup/DictationSetupModal.h"

#include "dictation/setup/DictationSetupFlow.h"
#include "dictation/setup/DictationSetupModel.h"
#include "ui/Glass.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace brevio {

namespace {

constexpr int kCardWidth = 500;
constexpr int kCardHeight = 420;
constexpr int kCloseDelayMs = 160;

// The floating card: glass with a hairline edge.
class SetupCard : public QWidget {
 public:
  explicit SetupCard(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("dictationSetupCard")); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintSheetCard(painter, *this);
  }
};

}  // namespace

DictationSetupModal::DictationSetupModal(std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_onClose(std::move(onClose)), m_model(new DictationSetupModel(this)) {
  setObjectName(QStringLiteral("dictationSetupModal"));
  setFocusPolicy(Qt::StrongFocus);
  m_card = new SetupCard(this);
  m_card->setFixedSize(kCardWidth, kCardHeight);
  auto* layout = new QVBoxLayout(m_card);
  layout->setContentsMargins(0, 0, 0, 0);
  m_flow = new DictationSetupFlow(*m_model, DictationSetupFrame::card, m_card);
  layout->addWidget(m_flow);
  m_model->onFinish = [this] { close(WayOut::finished); };
  m_model->onCancel = [this] { close(WayOut::leftUnfinished); };
  m_model->start();
  m_model->startWatching();
  placeCard();
  setFocus(Qt::OtherFocusReason);
  qApp->installEventFilter(this);
}

DictationSetupModal::~DictationSetupModal() {
  qApp->removeEventFilter(this);
  m_model->stopWatching();
}

void DictationSetupModal::close(WayOut way) {
  if (m_closing) return;
  m_closing = true;
  m_wayOut = way;
  m_model->stopWatching();
  m_card->hide();
  QPointer<DictationSetupModal> self(this);
  QTimer::singleShot(kCloseDelayMs, this, [self] {
    if (self && self->m_onClose) self->m_onClose();
  });
}

// Escape is the window's way out while the set-up shows, wherever the focus
// is in the window (the card that opened the set-up may have held it), and
// the window's own Escape shortcut does not fire.
bool DictationSetupModal::eventFilter(QObject* watched, QEvent* event) {
  const bool key = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
  if (!key || m_closing || !isVisible() || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != window()) return false;
  event->accept();
  if (event->type() == QEvent::KeyPress) putAway();
  return true;
}

void DictationSetupModal::putAway() {
  m_model->dismiss();
  close(WayOut::putAway);
}

void DictationSetupModal::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, int(0.35 * 255)));
  if (!m_closing) paintCardShadow(painter, m_card->geometry(), 18);
}

void DictationSetupModal::mousePressEvent(QMouseEvent* event) { event->accept(); }

void DictationSetupModal::resizeEvent(QResizeEvent*) { placeCard(); }

void DictationSetupModal::placeCard() {
  m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
}

}  // namespace brevio
