#include "dictation/setup/DictationSetupModal.h"

#include "dictation/setup/DictationSetupFlow.h"
#include "dictation/setup/DictationSetupModel.h"
#include "ui/Glass.h"
#include "ui/Theme.h"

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
  m_flow = new DictationSetupFlow(*m_model, m_card);
  layout->addWidget(m_flow);
  m_model->onFinish = [this] { close(); };
  m_model->onCancel = [this] { close(); };
  m_model->start();
  m_model->startWatching();
  placeCard();
  setFocus(Qt::OtherFocusReason);
}

DictationSetupModal::~DictationSetupModal() { m_model->stopWatching(); }

void DictationSetupModal::close() {
  if (m_closing) return;
  m_closing = true;
  m_model->stopWatching();
  m_card->hide();
  QPointer<DictationSetupModal> self(this);
  QTimer::singleShot(kCloseDelayMs, this, [self] {
    if (self && self->m_onClose) self->m_onClose();
  });
}

bool DictationSetupModal::event(QEvent* event) {
  // Escape is ours while the set-up shows, not the window's shortcut.
  if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

void DictationSetupModal::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, int(0.35 * 255)));
  if (!m_closing) paintCardShadow(painter, m_card->geometry(), 18);
}

void DictationSetupModal::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    m_model->dismiss();
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void DictationSetupModal::mousePressEvent(QMouseEvent* event) { event->accept(); }

void DictationSetupModal::resizeEvent(QResizeEvent*) { placeCard(); }

void DictationSetupModal::placeCard() {
  m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
}

}  // namespace brevio
