#include "ui/SettingsFields.h"

#include "ui/Glass.h"
#include "ui/Icon.h"
#include "ui/SettingsControlRows.h"
#include "ui/Theme.h"

#include <QEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace brevio {

namespace {

QColor mix(const QColor& a, const QColor& b, double u) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * u), float(a.greenF() + (b.greenF() - a.greenF()) * u),
                          float(a.blueF() + (b.blueF() - a.blueF()) * u),
                          float(a.alphaF() + (b.alphaF() - a.alphaF()) * u));
}

QLabel* titleLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(Theme::system13());
  return label;
}

}  // namespace

BrevioField::BrevioField(FocusSource source, std::optional<double> height, QWidget* parent)
    : QWidget(parent), m_source(source), m_height(height), m_ticker(this, [this] {
        return m_focusMix.isAnimating() || m_hoverMix.isAnimating();
      }) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 0, 8, 0);
  m_edit = new QLineEdit(this);
  m_edit->setFrame(false);
  m_edit->setFont(Theme::system13());
  m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
  m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
  layout->addWidget(m_edit);
  m_edit->installEventFilter(this);
  setCursor(Qt::IBeamCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (height) setFixedHeight(int(std::lround(*height)));
}

QSize BrevioField::sizeHint() const {
  const int natural = m_edit->sizeHint().height();
  return QSize(160, m_height ? int(std::lround(*m_height)) : natural);
}

void BrevioField::setFocused(bool focused) {
  if (focused == m_focused) return;
  m_focused = focused;
  animateStates();
}

void BrevioField::animateStates() {
  m_focusMix.animateTo(m_focused ? 1 : 0, Curve::easeInOut(0.15));
  m_hoverMix.animateTo(m_hovered ? 1 : 0, Curve::easeInOut(0.15));
  m_ticker.kick();
}

bool BrevioField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_edit && m_source == FocusSource::own) {
    if (event->type() == QEvent::FocusIn) setFocused(true);
    if (event->type() == QEvent::FocusOut) setFocused(false);
  }
  return QWidget::eventFilter(watched, event);
}

void BrevioField::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  m_hovered = true;
  animateStates();
}

void BrevioField::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  m_hovered = false;
  animateStates();
}

QColor BrevioField::fillColor() const {
  return mix(Theme::ink07().resolve(this), Theme::ink08().resolve(this), m_focusMix.value());
}

QColor BrevioField::edgeColor() const {
  const QColor resting = mix(Theme::ink12().resolve(this), Theme::ink18().resolve(this), m_hoverMix.value());
  return mix(resting, Theme::ink25().resolve(this), m_focusMix.value());
}

double BrevioField::edgeWidth() const { return 0.5 + 0.5 * m_focusMix.value(); }

void BrevioField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  painter.fillPath(roundedPath(bounds, 6), fillColor());
  const double w = edgeWidth();
  paintHairline(painter, roundedPath(bounds.adjusted(w / 2, w / 2, -w / 2, -w / 2), 6 - w / 2), edgeColor(), w);
}

namespace {

PlateButtonStyle plate(std::optional<DynamicColor> stroke, DynamicColor fill, bool fillsWidth) {
  PlateButtonStyle style;
  style.fill = fill;
  style.stroke = stroke;
  style.height = 32;
  style.hPadding = 14;
  style.fillsWidth = fillsWidth;
  style.flatten = true;
  style.scale = 1.02;
  return style;
}

}  // namespace

SettingsPrimaryButton::SettingsPrimaryButton(const QString& title, bool enabled, std::function<void()> action,
                                             QWidget* parent)
    : StyledButton(plate(std::nullopt, Theme::ink95(), false), parent) {
  QFont font = Theme::system13();
  font.setWeight(QFont::DemiBold);
  setLabel(ButtonLabel{title, font, Theme::backdrop(), {}, {}});
  setText(title);
  setEnabled(enabled);
  setDisabledOpacity(0.4);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

SettingsSecondaryButton::SettingsSecondaryButton(const QString& title, bool enabled, bool fillsWidth,
                                                 std::function<void()> action, QWidget* parent)
    : StyledButton(plate(Theme::ink12(), Theme::ink07(), fillsWidth), parent) {
  setLabel(ButtonLabel{title, Theme::system13(), std::nullopt, {}, {}});
  setText(title);
  setEnabled(enabled);
  setDisabledOpacity(0.4);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

SettingsEllipsisMenu::SettingsEllipsisMenu(const QString& label, double size, QMenu* menu, QWidget* parent)
    : QAbstractButton(parent), m_size(size), m_menu(menu), m_hover(std::make_unique<HoverButtonEffect>(this)) {
  setAccessibleName(label);
  setMouseTracking(true);
  setFixedSize(int(std::lround(size)), int(std::lround(size)));
  if (m_menu && !m_menu->parent()) m_menu->setParent(this, m_menu->windowFlags());
  m_hover->setOptions(HoverButtonEffect::Options{HoverRole::normal, 1.05, false, false, false, false});
  setGraphicsEffect(new ScaleEffect([this] { return m_hover->currentScale(); }, 1.05, this));
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (m_menu) m_menu->popup(mapToGlobal(QPoint(0, height())));
  });
}

QSize SettingsEllipsisMenu::sizeHint() const { return QSize(int(std::lround(m_size)), int(std::lround(m_size))); }

bool SettingsEllipsisMenu::hitButton(const QPoint& pos) const {
  QPainterPath circle;
  circle.addEllipse(QRectF(rect()));
  return circle.contains(QPointF(pos));
}

void SettingsEllipsisMenu::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  m_hover->pointerMoved(event->position());
}

void SettingsEllipsisMenu::mouseMoveEvent(QMouseEvent* event) {
  QAbstractButton::mouseMoveEvent(event);
  m_hover->pointerMoved(event->position());
}

void SettingsEllipsisMenu::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  m_hover->pointerLeft();
}

void SettingsEllipsisMenu::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Appearance appearance = Theme::appearanceOf(this);
  QPainterPath circle;
  circle.addEllipse(QRectF(rect()));
  m_hover->paintWash(painter, circle, appearance);
  const QRectF glyph(width() / 2.0 - 7, height() / 2.0 - 7, 14, 14);
  paintIcon(painter, glyph, AppIcon::ellipsis, Theme::secondaryLabel(this));
  m_hover->paintSheen(painter, circle, appearance);
}

SettingsFieldRow::SettingsFieldRow(const QString& title, QWidget* field, QWidget* status,
                                   std::optional<QString> caption, SettingCaption::Tone captionTone, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 10);
  column->setSpacing(6);
  column->addWidget(titleLabel(title, this));
  auto* line = new QHBoxLayout;
  line->setSpacing(12);
  line->addWidget(field, 1);
  if (status) line->addWidget(status, 0, Qt::AlignVCenter);
  column->addLayout(line);
  if (caption) {
    m_caption = new SettingCaption(*caption, captionTone, false, this);
    column->addWidget(m_caption);
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

SettingsTextAreaRow::SettingsTextAreaRow(const QString& title, QPlainTextEdit* editor, std::optional<QString> caption,
                                         QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 10);
  column->setSpacing(6);
  column->addWidget(titleLabel(title, this));
  editor->setMinimumHeight(96);
  editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  column->addWidget(editor);
  if (caption) {
    m_caption = new SettingCaption(*caption, SettingCaption::Tone::info, false, this);
    column->addWidget(m_caption);
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

SettingsLocationRow::SettingsLocationRow(const QString& name, const QString& path, std::optional<QString> caption,
                                         const QString& chooseTitle, std::function<void()> onChoose, QMenu* menu,
                                         QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 10);
  column->setSpacing(6);

  auto* line = new QHBoxLayout;
  line->setSpacing(12);
  line->addWidget(new Icon(AppIcon::library, 16, [](const QWidget* w) { return Theme::secondaryLabel(w); },
                           IconWeight::bold, IconMotionVariant::standard, false, this),
                  0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* nameLabel = new ElidedLabel(name, Theme::system13(), false, this);
  m_path = new ElidedLabel(path, Theme::system11(), true, this);
  texts->addWidget(nameLabel);
  texts->addWidget(m_path);
  line->addLayout(texts, 1);
  line->addSpacing(12);

  m_column = new QWidget(this);
  m_column->setFixedWidth(170);
  auto* controls = new QHBoxLayout(m_column);
  controls->setContentsMargins(0, 0, 0, 0);
  controls->setSpacing(8);
  controls->addStretch(1);
  m_choose = new SettingsSecondaryButton(chooseTitle, true, false, std::move(onChoose), m_column);
  m_menu = new SettingsEllipsisMenu(QStringLiteral("More options for ") + name, 32, menu, m_column);
  controls->addWidget(m_choose, 0, Qt::AlignVCenter);
  controls->addWidget(m_menu, 0, Qt::AlignVCenter);
  line->addWidget(m_column, 0, Qt::AlignVCenter);
  column->addLayout(line);

  if (caption) {
    auto* captionLabel = new SettingCaption(*caption, SettingCaption::Tone::info, false, this);
    captionLabel->setMaximumWidth(326);
    column->addWidget(captionLabel);
  }
  setMinimumHeight(52 + 20);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

}  // namespace brevio
