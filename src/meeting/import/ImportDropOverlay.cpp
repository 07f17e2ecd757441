#include "meeting/import/ImportDropOverlay.h"

#include "meeting/ImportQueue.h"
#include "meeting/import/ImportDropModel.h"
#include "meeting/import/ImportWritingPage.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr double kCardHeight = 72;
constexpr double kCardRadius = 12;
constexpr QPointF kPointerOffset{18, 28};
constexpr double kMinimumX = 12;
constexpr double kMinimumY = 56;
constexpr double kRightMargin = 312;
constexpr double kBottomMargin = 120;
constexpr double kCaptionSpacing = 6;
constexpr int kFrameMs = 16;

QVector<double> placeholderPeaks() { return QVector<double>(ImportDropModel::kBars, WaveformPeaks::kFloor); }

struct CardText {
  QString title;
  QString status;
  QVector<double> peaks;
};

CardText hoverCardText(const ImportDropModel& model) {
  const auto& hover = model.hover();
  const int count = hover ? hover->count : 0;
  const std::optional<QString> name = hover ? hover->name : std::nullopt;
  if (count > 1) {
    QVector<double> peaks = placeholderPeaks();
    if (name && model.waves().contains(*name)) peaks = model.waves().value(*name).peaks;
    return {QString::number(count) + QStringLiteral(" recordings"), QStringLiteral("Each becomes its own note"), peaks};
  }
  if (!name) return {QStringLiteral("Recording"), QStringLiteral("Reading\u2026"), placeholderPeaks()};
  if (model.waves().contains(*name)) {
    const WaveformPeaks::Result& wave = model.waves().value(*name);
    return {importDisplayName(*name), importDurationLabel(wave.seconds), wave.peaks};
  }
  return {importDisplayName(*name), QStringLiteral("Reading\u2026"), placeholderPeaks()};
}

// The raised card of a status row: title, status and the file's outline.
QPixmap paintCard(const CardText& text, const QSize& size, const QPalette& palette, double lift) {
  const qreal ratio = 2;
  QPixmap picture(size * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF card = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(6, 4, -6, -10);
  if (lift > 0) {
    for (int i = 6; i > 0; --i) {
      QColor shadow(0, 0, 0, int(lift * 0.35 * 255 / 10.0));
      painter.setPen(Qt::NoPen);
      painter.setBrush(shadow);
      painter.drawRoundedRect(card.adjusted(-i, -i + 6, i, i + 6), kCardRadius + i, kCardRadius + i);
    }
  }
  painter.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
  painter.setBrush(palette.color(QPalette::Base));
  painter.drawRoundedRect(card, kCardRadius, kCardRadius);
  painter.setPen(palette.color(QPalette::WindowText));
  QFont title = Theme::system13();
  title.setWeight(QFont::DemiBold);
  painter.setFont(title);
  const QRectF inner = card.adjusted(14, 10, -14, -10);
  painter.drawText(QRectF(inner.left(), inner.top(), inner.width() * 0.7, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   painter.fontMetrics().elidedText(text.title, Qt::ElideRight, int(inner.width() * 0.7)));
  painter.setFont(Theme::system11());
  QColor secondary = palette.color(QPalette::WindowText);
  secondary.setAlphaF(0.55f);
  painter.setPen(secondary);
  painter.drawText(QRectF(inner.left(), inner.top(), inner.width(), 18), Qt::AlignRight | Qt::AlignVCenter, text.status);
  // The outline, as the import list's rows draw it.
  const qsizetype n = text.peaks.size();
  const QRectF wave(inner.left(), inner.bottom() - 18, inner.width(), 18);
  const double gap = 2;
  const double d = n == 0 ? 1 : double(n);
  const double w = std::max(1.0, (wave.width() - gap * (d - 1)) / d);
  QColor bar = palette.color(QPalette::WindowText);
  bar.setAlphaF(0.35f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(bar);
  for (qsizetype i = 0; i < n; ++i) {
    const double h = std::max(2.0, wave.height() * text.peaks[i]);
    painter.drawRoundedRect(QRectF(wave.left() + double(i) * (w + gap), wave.center().y() - h / 2, w, h), w / 2, w / 2);
  }
  return picture;
}

}  // namespace

double importEase(double t) {
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  return t < 0.5 ? 4 * t * t * t : 1 - std::pow(2 - 2 * t, 3) / 2;
}

QRectF interpolateRect(const QRectF& a, const QRectF& b, double t) {
  return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
                a.height() + (b.height() - a.height()) * t);
}

QPointF hoverCardOrigin(const QPointF& pointer, const QSizeF& size, bool reduceMotion) {
  if (reduceMotion) return QPointF(size.width() / 2 - ImportDropOverlay::kCardWidth / 2, 64);
  const double x = std::min(size.width() - kRightMargin, std::max(pointer.x() + kPointerOffset.x(), kMinimumX));
  const double y = std::min(size.height() - kBottomMargin, std::max(pointer.y() + kPointerOffset.y(), kMinimumY));
  return QPointF(x, y);
}

ImportDropOverlay::ImportDropOverlay(QWidget& view, ImportDropModel& model, RowPainter row)
    : QWidget(&view), m_view(&view), m_model(model), m_row(std::move(row)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setGeometry(view.rect());
  view.installEventFilter(this);
  raise();
  m_frames.setInterval(kFrameMs);
  connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  connect(&m_model, &ImportDropModel::changed, this, &ImportDropOverlay::modelChanged);
  modelChanged();
}

bool ImportDropOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
    setGeometry(m_view->rect());
    raise();
  }
  return false;
}

void ImportDropOverlay::modelChanged() {
  // Frames run only while something flies, and never while captured.
  const bool flying = m_model.landing() && !m_model.capturing();
  if (flying && !m_frames.isActive()) m_frames.start();
  if (!flying) m_frames.stop();
  update();
}

QPixmap ImportDropOverlay::hoverCard() const {
  return paintCard(hoverCardText(m_model), QSize(int(kCardWidth), int(kCardHeight)), palette(), 1);
}

QPixmap ImportDropOverlay::rowPicture(const QString& name, const QSize& size, double lift) const {
  if (m_row) return m_row(name, size);
  CardText text{importDisplayName(name), QStringLiteral("Queued"), placeholderPeaks()};
  if (m_model.waves().contains(name)) text.peaks = m_model.waves().value(name).peaks;
  return paintCard(text, size, palette(), lift);
}

void ImportDropOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto& hover = m_model.hover();
  if (hover) {
    QColor backdrop = palette().color(QPalette::Window);
    backdrop.setAlphaF(float(kBackdropOpacity));
    painter.fillRect(rect(), backdrop);
    QFont heading = Theme::system20Semibold();
    const QFontMetricsF headingMetrics(heading);
    const QFontMetricsF bodyMetrics(Theme::system13());
    const double total = headingMetrics.height() + kCaptionSpacing + bodyMetrics.height();
    const double top = height() / 2.0 - total / 2;
    painter.setFont(heading);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(0, top, width(), headingMetrics.height()), Qt::AlignHCenter,
                     QStringLiteral("Drop to import"));
    painter.setFont(Theme::system13());
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55f);
    painter.setPen(secondary);
    painter.drawText(QRectF(0, top + headingMetrics.height() + kCaptionSpacing, width(), bodyMetrics.height()),
                     Qt::AlignHCenter, QStringLiteral("Audio or video, up to 4 hours. Transcribed on this computer."));

    const QPointF origin = hoverCardOrigin(hover->location, QSizeF(size()), m_reduceMotion);
    const QPixmap card = hoverCard();
    painter.drawPixmap(origin, card);
    m_model.setCardFrame(QRectF(origin, QSizeF(card.deviceIndependentSize())));
    return;
  }
  const auto& landing = m_model.landing();
  const QRectF slot = m_model.slotFrame();
  if (!landing || !landing->name || slot.width() <= 0) return;
  const double p = m_model.landingProgress().value_or(1);
  const QRectF from = landing->from;
  const QPointF waypoint = slot.right() > from.left() ? QPointF(slot.left(), from.top()) : QPointF(from.left(), slot.top());
  const QRectF middle(waypoint, slot.size());
  const QRectF at = p < 0.5 ? interpolateRect(from, middle, importEase(2 * p))
                            : interpolateRect(middle, slot, importEase(2 * (p - 0.5)));
  const double lift = 1 - importEase(2 * (p - 0.5));
  painter.drawPixmap(at.topLeft(), rowPicture(*landing->name, at.size().toSize().expandedTo(QSize(1, 1)), lift));
}

ImportLandingSlot::ImportLandingSlot(QWidget& space, ImportDropModel& model, std::function<int(const QString&)> rowHeight,
                                     QWidget* parent)
    : QWidget(parent), m_space(&space), m_model(model), m_rowHeight(std::move(rowHeight)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  m_frames.setInterval(kFrameMs);
  connect(&m_frames, &QTimer::timeout, this, &ImportLandingSlot::modelChanged);
  connect(&m_model, &ImportDropModel::changed, this, &ImportLandingSlot::modelChanged);
  modelChanged();
}

int ImportLandingSlot::openHeight() const {
  const auto& landing = m_model.landing();
  if (!landing || !landing->name) return 0;
  const double measured = m_model.slotFrame().height();
  const double full = measured > 0 ? 6 + measured : kAssumedRowHeight;
  const double p = m_model.landingProgress().value_or(1);
  return int(std::lround(full * importEase((p - 0.1) / 0.45)));
}

QSize ImportLandingSlot::sizeHint() const { return QSize(QWidget::sizeHint().width(), openHeight()); }

void ImportLandingSlot::modelChanged() {
  const auto& landing = m_model.landing();
  const bool landingNow = landing && landing->name;
  if (landingNow && !m_model.capturing() && !m_frames.isActive()) m_frames.start();
  if (!landingNow) m_frames.stop();
  if (landingNow && m_space) {
    // Where the list's row will stand, in the view the model measures in.
    const int rowHeight = m_rowHeight ? m_rowHeight(*landing->name) : kAssumedRowHeight;
    const QPoint topLeft = mapTo(m_space.data(), QPoint(8, 6));
    m_model.setSlotFrame(QRectF(QPointF(topLeft), QSizeF(width() - 16, rowHeight)));
  }
  setFixedHeight(openHeight());
}

}  // namespace brevio
