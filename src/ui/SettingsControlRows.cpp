#include "ui/SettingsControlRows.h"

#include "ui/Glass.h"
#include "ui/Theme.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

namespace brevio {

namespace {

constexpr int controlColumnWidth = 170;
constexpr int textColumnWidth = 326;

void setTextColor(QWidget* widget, const QColor& color) {
  if (widget->palette().color(QPalette::WindowText) == color) return;
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

FittingLabel* plainLabel(const QString& text, const QFont& font, FittingLabel::Fit fit, QWidget* parent) {
  auto* label = new FittingLabel(text, fit, parent);
  label->setFont(font);
  return label;
}

}  // namespace

SettingsControlRow::SettingsControlRow(const Options& options, QWidget* trailing, QWidget* parent)
    : QWidget(parent), m_trailing(trailing) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 10, 0, 10);
  row->setSpacing(16);

  if (options.title || options.description) {
    m_textColumn = new QWidget(this);
    m_textColumn->setMaximumWidth(textColumnWidth);
    auto* column = new QVBoxLayout(m_textColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    if (options.title) {
      m_title = plainLabel(*options.title, Theme::system13(), FittingLabel::Fit::wrap, m_textColumn);
      column->addWidget(m_title);
    }
    if (options.description) {
      m_caption = new SettingCaption(*options.description, options.descriptionTone, false, m_textColumn);
      column->addWidget(m_caption);
    }
    // The bar lives in the text column: without title or description it is
    // not shown at all.
    if (options.progress) {
      column->addSpacing(4);
      m_progress = new QProgressBar(m_textColumn);
      m_progress->setRange(0, 1000);
      m_progress->setValue(progressValue(*options.progress));
      m_progress->setTextVisible(false);
      m_progress->setFixedHeight(6);
      column->addWidget(m_progress);
    }
    row->addWidget(m_textColumn, 1, Qt::AlignVCenter);
  }
  row->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

  m_controlColumn = new QWidget(this);
  m_controlColumn->setFixedWidth(controlColumnWidth);
  auto* column = new QHBoxLayout(m_controlColumn);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (trailing) {
    if (options.trailingFillsColumn) {
      trailing->setSizePolicy(QSizePolicy::Expanding, trailing->sizePolicy().verticalPolicy());
      column->addWidget(trailing);
    } else {
      column->addStretch(1);
      column->addWidget(trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
  }
  row->addWidget(m_controlColumn, 0, Qt::AlignVCenter);
  setMinimumHeight(40 + 20);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

int SettingsControlRow::progressValue(double progress) {
  return int(std::lround(std::clamp(std::isnan(progress) ? 0.0 : progress, 0.0, 1.0) * 1000));
}

SettingsSwitch::SettingsSwitch(QWidget* parent)
    : QAbstractButton(parent),
      m_hover(std::make_unique<HoverButtonEffect>(this)),
      m_ticker(this, [this] { return m_knob.isAnimating() || m_hover->isAnimating(); }) {
  setCheckable(true);
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  m_hover->setOptions(HoverButtonEffect::Options{HoverRole::normal, 1.05, false, false, false, false});
  setGraphicsEffect(new ScaleEffect([this] { return m_hover->currentScale(); }, 1.05, this));
}

void SettingsSwitch::checkStateSet() {
  m_knob.jumpTo(isChecked() ? 1 : 0);
  update();
}

void SettingsSwitch::nextCheckState() {
  QAbstractButton::nextCheckState();
  m_knob.animateTo(isChecked() ? 1 : 0, Curve::easeInOut(0.15));
  m_ticker.kick();
}

void SettingsSwitch::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  m_hover->pointerMoved(event->position());
}

void SettingsSwitch::mouseMoveEvent(QMouseEvent* event) {
  QAbstractButton::mouseMoveEvent(event);
  m_hover->pointerMoved(event->position());
}

void SettingsSwitch::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  m_hover->pointerLeft();
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.5);
  const Appearance appearance = Theme::appearanceOf(this);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const QPainterPath shape = capsulePath(track);
  m_hover->paintWash(painter, shape, appearance);
  const double on = m_knob.value();
  const QColor off = Theme::ink12().resolve(appearance);
  const QColor tint = Theme::ink95().resolve(appearance);
  painter.fillPath(shape, off);
  painter.save();
  painter.setOpacity(painter.opacity() * on);
  painter.fillPath(shape, tint);
  painter.restore();
  const double knob = track.height() - 4;
  const double x = track.left() + 2 + (track.width() - knob - 4) * on;
  QPainterPath knobPath;
  knobPath.addEllipse(QRectF(x, track.top() + 2, knob, knob));
  painter.fillPath(knobPath, appearance == Appearance::dark && on > 0.5 ? QColor(Qt::black) : QColor(Qt::white));
  m_hover->paintSheen(painter, shape, appearance);
}

SettingsToggleRow::SettingsToggleRow(const QString& title, std::optional<QString> description,
                                     SettingCaption::Tone tone, bool isOn, bool enabled, QWidget* beside,
                                     QWidget* parent)
    : SettingsControlRow(Options{title, description, tone, std::nullopt, false}, new QWidget, parent) {
  auto* stack = new QHBoxLayout(trailing());
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  if (beside) stack->addWidget(beside, 0, Qt::AlignVCenter);
  m_switch = new SettingsSwitch(trailing());
  m_switch->setChecked(isOn);
  m_switch->setEnabled(enabled);
  m_switch->setAccessibleName(title);
  stack->addWidget(m_switch, 0, Qt::AlignVCenter);
  connect(m_switch, &QAbstractButton::toggled, this, &SettingsToggleRow::toggled);
}

bool SettingsToggleRow::isOn() const { return m_switch->isChecked(); }
void SettingsToggleRow::setOn(bool on) { m_switch->setChecked(on); }

SettingsPickerRow::SettingsPickerRow(const QString& title, std::optional<QString> description, QWidget* trailing,
                                     QWidget* parent)
    : SettingsControlRow(Options{title, description, SettingCaption::Tone::info, std::nullopt, true}, trailing,
                         parent) {}

SettingsMenuLabel::SettingsMenuLabel(const QString& value, QWidget* parent)
    : QAbstractButton(parent), m_hover(std::make_unique<HoverButtonEffect>(this)) {
  setText(value);
  setFont(Theme::system13());
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  m_hover->setOptions(HoverButtonEffect::Options{HoverRole::normal, 1.05, false, false, false, false});
  setGraphicsEffect(new ScaleEffect([this] { return m_hover->currentScale(); }, 1.05, this));
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (m_menu) m_menu->popup(mapToGlobal(QPoint(0, height())));
  });
}

void SettingsMenuLabel::setValue(const QString& value) {
  setText(value);
  updateGeometry();
  update();
}

QSize SettingsMenuLabel::sizeHint() const {
  const double textWidth = QFontMetricsF(font()).horizontalAdvance(text());
  return QSize(int(std::ceil(10 + textWidth + 6 + 12 + 6)), 32);
}

QSize SettingsMenuLabel::minimumSizeHint() const { return QSize(10 + 24 + 6 + 12 + 6, 32); }

QRectF SettingsMenuLabel::caretRect() const { return QRectF(width() - 6 - 12, (height() - 12) / 2.0, 12, 12); }

void SettingsMenuLabel::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  m_hover->pointerMoved(event->position());
}

void SettingsMenuLabel::mouseMoveEvent(QMouseEvent* event) {
  QAbstractButton::mouseMoveEvent(event);
  m_hover->pointerMoved(event->position());
}

void SettingsMenuLabel::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  m_hover->pointerLeft();
}

void SettingsMenuLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Appearance appearance = Theme::appearanceOf(this);
  const QPainterPath shape = capsulePath(QRectF(rect()));
  m_hover->paintWash(painter, shape, appearance);
  const QRectF caret = caretRect();
  const QRectF textRect(10, 0, caret.left() - 6 - 10, height());
  painter.setFont(font());
  painter.setPen(Theme::primaryLabel(this));
  // One line; the value gives way before the caret does.
  const QString shown = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, textRect.width());
  painter.drawText(textRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  paintIcon(painter, caret, AppIcon::caretDown, Theme::secondaryLabel(this));
  m_hover->paintSheen(painter, shape, appearance);
}

SettingsRowStatus::SettingsRowStatus(const QString& text, QWidget* parent)
    : FittingLabel(text, Fit::elide, parent) {
  setFont(Theme::system12());
}

void SettingsRowStatus::paintEvent(QPaintEvent* event) {
  setTextColor(this, Theme::secondaryLabel(this));
  FittingLabel::paintEvent(event);
}

SettingsListRow::SettingsListRow(std::optional<AppIcon> icon, const QString& title, std::optional<QString> subtitle,
                                 QWidget* status, QWidget* action, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 10, 0, 10);
  row->setSpacing(12);
  if (icon) {
    m_glyph = new Icon(*icon, 16, [](const QWidget* w) { return Theme::secondaryLabel(w); }, IconWeight::bold,
                       IconMotionVariant::standard, false, this);
    row->addWidget(m_glyph, 0, Qt::AlignVCenter);
  }
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  m_title = plainLabel(title, Theme::system13(), FittingLabel::Fit::elide, this);
  texts->addWidget(m_title);
  if (subtitle) {
    m_subtitle = plainLabel(*subtitle, Theme::system11(), FittingLabel::Fit::wrap, this);
    m_subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(m_subtitle, Theme::secondaryLabel(this));
    texts->addWidget(m_subtitle);
  }
  row->addLayout(texts, 1);
  row->addSpacing(12);

  m_trailing = new QWidget(this);
  m_trailing->setMinimumWidth(controlColumnWidth);
  auto* trailing = new QHBoxLayout(m_trailing);
  trailing->setContentsMargins(0, 0, 0, 0);
  trailing->setSpacing(10);
  trailing->addStretch(1);
  if (status) trailing->addWidget(status, 0, Qt::AlignVCenter);
  if (action) trailing->addWidget(action, 0, Qt::AlignVCenter);
  row->addWidget(m_trailing, 0, Qt::AlignVCenter);
  setMinimumHeight(52 + 20);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

SettingsTile::SettingsTile(const QString& title, const QString& explanation, bool selected, bool enabled,
                           std::optional<QString> picture, QWidget* parent)
    : QAbstractButton(parent), m_explanation(explanation), m_selected(selected) {
  setText(title);
  setEnabled(enabled);
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
  if (picture) m_picture = QImage(*picture);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(title);
}

void SettingsTile::setSelected(bool selected) {
  m_selected = selected;
  update();
}

double SettingsTile::explanationHeight(double width) const {
  QFont font = Theme::system11();
  const QRectF bounds = QFontMetricsF(font).boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6),
                                                         Qt::TextWordWrap | Qt::AlignLeft, m_explanation);
  const int lines = std::max(1, int(std::round(bounds.height() / QFontMetricsF(font).lineSpacing())));
  return bounds.height() + 3 * (lines - 1);
}

int SettingsTile::heightForWidth(int width) const {
  if (m_picture.isNull()) return 112;
  const double inner = width - 28;
  const double pictureHeight = inner / 1.6 + 6;
  const double titleHeight = std::max(16.0, QFontMetricsF(Theme::systemFont(14, QFont::DemiBold)).height());
  return int(std::ceil(28 + pictureHeight + 6 + titleHeight + 6 + explanationHeight(inner)));
}

QSize SettingsTile::sizeHint() const { return QSize(220, heightForWidth(220)); }
QSize SettingsTile::minimumSizeHint() const { return QSize(120, m_picture.isNull() ? 112 : 0); }

bool SettingsTile::hitButton(const QPoint& pos) const { return roundedPath(QRectF(rect()), 10).contains(pos); }

void SettingsTile::mouseMoveEvent(QMouseEvent* event) {
  QAbstractButton::mouseMoveEvent(event);
  m_pointer = event->position();
  update();
}

void SettingsTile::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  m_pointer.reset();
  update();
}

void SettingsTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(drawnOpacity());
  const Appearance appearance = Theme::appearanceOf(this);
  const QRectF bounds(rect());
  const QPainterPath shape = roundedPath(bounds, 10);
  painter.fillPath(shape, (m_selected ? Theme::ink09() : Theme::ink07()).resolve(appearance));

  const QRectF inner = bounds.adjusted(14, 14, -14, -14);
  double y = inner.top();
  if (!m_picture.isNull()) {
    const QRectF pictureRect(inner.left(), y, inner.width(), inner.width() / 1.6);
    painter.save();
    painter.setClipPath(roundedPath(pictureRect, 6));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF scaled = QSizeF(m_picture.size()).scaled(pictureRect.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(pictureRect.center().x() - scaled.width() / 2,
                             pictureRect.center().y() - scaled.height() / 2, scaled.width(), scaled.height()),
                      m_picture);
    painter.restore();
    paintHairline(painter, roundedPath(pictureRect.adjusted(0.25, 0.25, -0.25, -0.25), 5.75),
                  Theme::ink12().resolve(appearance));
    y = pictureRect.bottom() + 6 + 6;
  }
  const QFont titleFont = Theme::systemFont(14, QFont::DemiBold);
  const double titleHeight = std::max(16.0, QFontMetricsF(titleFont).height());
  const QRectF radio(inner.left(), y + (titleHeight - 16) / 2, 16, 16);
  const double ring = ringWidth();
  painter.setPen(QPen((m_selected ? Theme::ink95() : Theme::ink12()).resolve(appearance), ring));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(radio.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
  painter.setFont(titleFont);
  painter.setPen(Theme::primaryLabel(this));
  painter.drawText(QRectF(radio.right() + 10, y, inner.right() - radio.right() - 10, titleHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
  y += titleHeight + 6;

  painter.setFont(Theme::system11());
  painter.setPen(Theme::secondaryLabel(this));
  const QFontMetricsF metrics(Theme::system11());
  // Lay the explanation out line by line to add 3 pt between lines.
  for (const QString& paragraph : m_explanation.split(QLatin1Char('\n'))) {
    QString line;
    for (const QString& word : paragraph.split(QLatin1Char(' '))) {
      const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
      if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > inner.width()) {
        painter.drawText(QRectF(inner.left(), y, inner.width(), metrics.height()), Qt::AlignLeft, line);
        y += metrics.lineSpacing() + 3;
        line = word;
      } else {
        line = candidate;
      }
    }
    painter.drawText(QRectF(inner.left(), y, inner.width(), metrics.height()), Qt::AlignLeft, line);
    y += metrics.lineSpacing() + 3;
  }

  if (m_selected) {
    QColor edge = Theme::ink95().resolve(appearance);
    edge.setAlphaF(edge.alphaF() * 0.85f);
    paintHairline(painter, roundedPath(bounds.adjusted(0.75, 0.75, -0.75, -0.75), 9.25), edge, 1.5);
  } else {
    paintHairline(painter, roundedPath(bounds.adjusted(0.25, 0.25, -0.25, -0.25), 9.75),
                  Theme::ink12().resolve(appearance));
  }
  paintHoverSurface(painter, bounds, 10, false, false, underMouse() ? m_pointer : std::nullopt, appearance);
}

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, bool secondary, QWidget* parent)
    : QWidget(parent), m_text(text), m_secondary(secondary) {
  setFont(font);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString ElidedLabel::shownText() const {
  return QFontMetricsF(font()).elidedText(m_text, Qt::ElideMiddle, width());
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetricsF metrics(font());
  return QSize(int(std::ceil(metrics.horizontalAdvance(m_text))), int(std::ceil(metrics.height())));
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(m_secondary ? Theme::secondaryLabel(this) : Theme::primaryLabel(this));
  painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

}  // namespace brevio
