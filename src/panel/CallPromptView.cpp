#include "panel/CallPromptView.h"

#include "panel/CallPill.h"
#include "panel/CallPromptState.h"
#include "panel/PillControls.h"
#include "ui/Glass.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace brevio {
namespace {

constexpr double kSideInset = 12;
constexpr double kSpacing = 10;
constexpr double kIconSide = 20;
constexpr double kMinGap = 8;

QFont titleFont() { return Theme::systemFont(12, QFont::Medium); }

}  // namespace

CallPromptView::CallPromptView(CallPromptState& state, std::function<void()> onRecord, std::function<void()> onDismiss,
                               QWidget* parent)
    : QWidget(parent), m_state(state) {
  setAttribute(Qt::WA_TranslucentBackground);
  m_record = new PillButton(AppIcon::record, QStringLiteral("Record"), Theme::systemRed(), false, std::move(onRecord),
                            this);
  m_dismiss = new PillDismissButton(false, std::move(onDismiss), this);
  connect(&m_state, &CallPromptState::changed, this, &CallPromptView::stateChanged);
  stateChanged();
}

void CallPromptView::stateChanged() {
  // The icon follows the application; one lookup per id is cached by the icon view.
  delete m_icon;
  m_icon = new CallAppIcon(m_state.appBundleID(), kIconSide, this);
  m_icon->show();
  setAccessibleName(m_state.title());
  layoutRow();
  update();
}

QRectF CallPromptView::capsuleRect() const { return QRectF(0, kTopInset, width(), kCapsuleHeight); }

void CallPromptView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutRow();
}

void CallPromptView::layoutRow() {
  const QRectF capsule = capsuleRect();
  const double middle = capsule.center().y();
  const QSizeF iconSize = m_icon ? QSizeF(m_icon->sizeHint()) : QSizeF(kIconSide, kIconSide);
  if (m_icon) m_icon->move(QPointF(kSideInset, middle - iconSize.height() / 2).toPoint());
  const QSize dismissSize = m_dismiss->sizeHint();
  const double dismissX = capsule.right() - kSideInset - dismissSize.width();
  m_dismiss->setGeometry(QRectF(QPointF(dismissX, middle - dismissSize.height() / 2.0), QSizeF(dismissSize)).toRect());
  const QSize recordSize = m_record->sizeHint();
  const double recordX = dismissX - kSpacing - recordSize.width();
  m_record->setGeometry(QRectF(QPointF(recordX, middle - recordSize.height() / 2.0), QSizeF(recordSize)).toRect());
}

QRectF CallPromptView::titleRect() const {
  const QRectF capsule = capsuleRect();
  const double left = kSideInset + kIconSide + kSpacing;
  const double right = m_record->geometry().left() - kMinGap;
  return QRectF(left, capsule.top(), std::max(0.0, right - left), capsule.height());
}

QString CallPromptView::shownTitle() const {
  return QFontMetricsF(titleFont()).elidedText(m_state.title(), Qt::ElideRight, titleRect().width());
}

void CallPromptView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF capsule = capsuleRect();
  const double radius = capsule.height() / 2;
  const Appearance appearance = Theme::appearanceOf(this);
  Glass::paintBackground(painter, capsule, radius, appearance, false);
  QPainterPath border;
  border.addRoundedRect(capsule.adjusted(0.25, 0.25, -0.25, -0.25), radius - 0.25, radius - 0.25);
  paintHairline(painter, border, Theme::primaryLabel(this, 0.12), 0.5);
  painter.setFont(titleFont());
  painter.setPen(Theme::primaryLabel(this));
  painter.drawText(titleRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownTitle());
}

}  // namespace brevio
