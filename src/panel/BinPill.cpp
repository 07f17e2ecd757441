#include "panel/BinPill.h"

#include "ui/ButtonStyles.h"
#include "ui/CrispText.h"
#include "ui/Icon.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr Milliseconds kTick{250};
constexpr double kHeight = 32;

int wholeSecondsUp(Milliseconds span) {
  return int((std::max<qint64>(0, span.count()) + 999) / 1000);
}

}  // namespace

int undoSecondsLeft(const DiscardCountdown& countdown, Milliseconds now) {
  const Milliseconds left = std::clamp(countdown.ends - now, Milliseconds(0), countdown.length);
  return wholeSecondsUp(left);
}

void UndoSeconds::follow(const std::optional<DiscardCountdown>& countdown, Milliseconds now) {
  if (countdown) {
    m_last = countdown;
    m_frozenAt.reset();
  } else if (m_countdown) {
    m_frozenAt = std::max(1, undoSecondsLeft(*m_countdown, now));
  }
  m_countdown = countdown;
}

std::optional<int> UndoSeconds::figure(Milliseconds now) const {
  const std::optional<DiscardCountdown>& shown = m_countdown ? m_countdown : m_last;
  if (!shown) return std::nullopt;
  if (!m_countdown && m_frozenAt) return m_frozenAt;
  return undoSecondsLeft(*shown, now);
}

std::optional<int> UndoSeconds::widestFigure() const {
  const std::optional<DiscardCountdown>& shown = m_countdown ? m_countdown : m_last;
  if (!shown) return std::nullopt;
  return wholeSecondsUp(shown->length);
}

BinPill::BinPill(BrevioModel& model, bool attached, std::function<void(double)> onWidth, QWidget* parent)
    : QWidget(parent), m_model(model), m_attached(attached), m_onWidth(std::move(onWidth)) {
  setAttribute(Qt::WA_TranslucentBackground);
  if (attached) Theme::setAppearanceName(this, QStringLiteral("dark"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 0, 4, 0);
  layout->setSpacing(8);

  auto* notice = new QWidget(this);
  auto* noticeRow = new QHBoxLayout(notice);
  noticeRow->setContentsMargins(0, 0, 0, 0);
  noticeRow->setSpacing(6);
  auto faint = [](const QWidget* widget) { return Theme::primaryLabel(widget, 0.55); };
  noticeRow->addWidget(new Icon(AppIcon::trash, 16, faint, IconWeight::bold, IconMotionVariant::standard, false, notice));
  auto* text = new QLabel(QStringLiteral("Discarding"), notice);
  text->setFont(Theme::systemFont(12, QFont::Medium));
  QPalette colours = text->palette();
  colours.setColor(QPalette::WindowText, Theme::primaryLabel(this, 0.55));
  text->setPalette(colours);
  noticeRow->addWidget(text);
  notice->setAccessibleName(QStringLiteral("Discarding"));
  layout->addWidget(notice, 0, Qt::AlignVCenter);

  CapsuleButtonStyle style;
  style.fill = Theme::ink(0.08);
  style.stroke.reset();
  style.hPadding = 10;
  style.vPadding = 0;
  style.height = 24;
  style.flatten = true;
  style.hover = true;
  m_undo = new StyledButton(style, this);
  m_undo->setAccessibleName(QStringLiteral("Undo discard"));
  ButtonLabel label;
  label.glyphSize = undoLabelSize();
  label.glyph = [this](QPainter& painter, const QRectF& rect) {
    const CrispTextLayout word = layoutCrispText(QStringLiteral("Undo"), 12, QFont::Medium, false);
    const double baseline = rect.center().y() + (word.ascent - word.descent) / 2;
    painter.fillPath(word.path.translated(rect.left(), baseline - word.ascent), Theme::primaryLabel(this));
    const std::optional<int> figure = m_seconds.figure(Clock::shared().monotonic());
    if (!figure) return;
    const CrispTextLayout digits = layoutCrispText(QString::number(*figure), 12, QFont::Normal, true);
    // The figure sits at the trailing edge of the room kept for the widest one.
    painter.fillPath(digits.path.translated(rect.right() - digits.width, baseline - digits.ascent),
                     Theme::primaryLabel(this, 0.55));
  };
  m_undo->setLabel(label);
  QPointer<BinPill> self(this);
  connect(m_undo, &QAbstractButton::clicked, this, [self] {
    if (self && self->m_model.onUndoDiscard()) self->m_model.onUndoDiscard()();
  });
  layout->addWidget(m_undo, 0, Qt::AlignVCenter);
  setFixedHeight(int(kHeight));

  connect(&m_model, &BrevioModel::changed, this, [this] { modelChanged(); });
  modelChanged();
  m_ticks = Clock::shared().schedule(kTick, [this] { m_undo->update(); }, kTick);
}

BinPill::~BinPill() = default;

std::optional<int> BinPill::shownFigure() const { return m_seconds.figure(Clock::shared().monotonic()); }

// "Undo", 4 points, and room for the widest figure of the window.
QSizeF BinPill::undoLabelSize() const {
  const CrispTextLayout word = layoutCrispText(QStringLiteral("Undo"), 12, QFont::Medium, false);
  double width = word.width;
  double height = word.ascent + word.descent;
  if (const std::optional<int> widest = m_seconds.widestFigure()) {
    const CrispTextLayout digits = layoutCrispText(QString::number(*widest), 12, QFont::Normal, true);
    width += 4 + digits.width;
    height = std::max(height, digits.ascent + digits.descent);
  }
  return {std::ceil(width), std::ceil(height)};
}

void BinPill::modelChanged() {
  m_seconds.follow(m_model.discardCountdown(), Clock::shared().monotonic());
  ButtonLabel label = m_undo->label();
  const QSizeF size = undoLabelSize();
  if (label.glyphSize != size) {
    label.glyphSize = size;
    m_undo->setLabel(label);
    m_undo->updateGeometry();
    updateGeometry();
  }
  m_undo->update();
  reportWidth();
}

QSize BinPill::sizeHint() const {
  QSize size = QWidget::sizeHint();
  size.setHeight(int(kHeight));
  return size;
}

bool BinPill::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) reportWidth();
  return handled;
}

void BinPill::reportWidth() {
  if (layout()) layout()->activate();
  const double width = sizeHint().width();
  if (width == m_reported) return;
  m_reported = width;
  if (m_onWidth) m_onWidth(width);
}

}  // namespace brevio
