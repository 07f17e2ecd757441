#include "library/sidebar/LibraryStatusRow.h"

#include "library/sidebar/SidebarGlass.h"
#include "meeting/import/ImportWaveform.h"
#include "ui/ButtonStyles.h"
#include "ui/Glass.h"
#include "ui/Icon.h"
#include "ui/RoundIconButton.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brevio {
namespace {

using Tone = LibraryStatusRowContent::Tone;
using Leading = LibraryStatusRowContent::Leading;

constexpr int kMarkWidth = 14;
constexpr int kLineSpacing = 7;
constexpr int kInset = 10;
constexpr int kIndent = kMarkWidth + kLineSpacing;
constexpr double kCornerRadius = 8;

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(color.alphaF() * alpha));
  return color;
}

bool windowInactive(const QWidget* widget) { return !widget->isActiveWindow(); }

// The leading mark: a turning spinner, the warning glyph (grey while the
// window is inactive) or an empty space of the same size.
class LeadingMark : public QWidget {
 public:
  LeadingMark(Leading leading, int height, QWidget* parent) : QWidget(parent), m_leading(leading) {
    setFixedSize(kMarkWidth, height);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (leading == Leading::spinner) {
      m_turn.setInterval(80);
      connect(&m_turn, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 8;
        update();
      });
    }
  }

 protected:
  void showEvent(QShowEvent*) override {
    if (m_leading == Leading::spinner) m_turn.start();
  }
  void hideEvent(QHideEvent*) override { m_turn.stop(); }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    if (m_leading == Leading::warning) {
      const QColor ink = windowInactive(this) ? Theme::secondaryLabel(this) : libraryAmber(this);
      paintIcon(painter, QRectF(centre.x() - 7, centre.y() - 7, 14, 14), AppIcon::warningFill, ink);
    } else if (m_leading == Leading::spinner) {
      // The small indeterminate indicator at three quarters of its size:
      // eight spokes, the leading one darkest.
      const double outer = 6.0, inner = 3.0;
      for (int i = 0; i < 8; ++i) {
        const double angle = (i * 45.0) * M_PI / 180.0;
        const int age = (m_step - i + 8) % 8;
        painter.setPen(QPen(Theme::primaryLabel(this, 0.75 - age * 0.08), 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre + QPointF(std::sin(angle) * inner, -std::cos(angle) * inner),
                         centre + QPointF(std::sin(angle) * outer, -std::cos(angle) * outer));
      }
    }
  }

 private:
  Leading m_leading;
  QTimer m_turn;
  int m_step = 0;
};

// One line at most; the rest is cut with an ellipsis.
class ElidingLabel : public QLabel {
 public:
  ElidingLabel(const QString& text, QWidget* parent) : QLabel(parent), m_full(text) {
    setToolTip(text);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QLabel::setText(text);
  }
  int idealWidth() const { return fontMetrics().horizontalAdvance(m_full) + 1; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    QLabel::resizeEvent(event);
  }

 private:
  QString m_full;
};

// The download bar: a track capsule with the done part over it.
class ProgressCapsule : public QWidget {
 public:
  ProgressCapsule(double value, QWidget* parent) : QWidget(parent), m_value(std::clamp(value, 0.0, 1.0)) {
    setFixedHeight(4);
    setAccessibleName(QStringLiteral("Download progress"));
    setAccessibleDescription(barAccessibilityValue(value));
  }
  double value() const { return m_value; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = rect();
    painter.setBrush(Theme::primaryLabel(this, 0.12));
    painter.drawRoundedRect(track, 2, 2);
    if (m_value <= 0) return;
    painter.setBrush(Theme::primaryLabel(this, 0.55));
    painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * m_value, track.height()), 2, 2);
  }

 private:
  double m_value;
};

QLabel* wrappedText(const QString& text, bool secondary, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(Theme::systemFont(11));
  label->setWordWrap(true);
  label->setMinimumWidth(0);
  // Its width comes from the row; its height follows the lines that width
  // makes. A policy without height-for-width gave the row the height of a
  // guessed wider label, and a long status lost its first and last lines.
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  label->setSizePolicy(policy);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, secondary ? Theme::secondaryLabel(parent) : Theme::primaryLabel(parent));
  label->setPalette(palette);
  return label;
}

StyledButton* inlineActionButton(const LibraryStatusRowContent::Action& action, Tone tone, QWidget* parent) {
  CapsuleButtonStyle style;
  style.fill = DynamicColor{Qt::transparent, Qt::transparent};
  style.stroke.reset();
  style.hPadding = 8;
  style.vPadding = 2;
  style.height = 18;
  auto* button = new StyledButton(style, parent);
  ButtonLabel label;
  label.text = action.title;
  label.font = Theme::systemFont(12, QFont::DemiBold);
  if (tone == Tone::cobalt) label.color = DynamicColor{libraryCobalt(), libraryCobalt()};
  button->setLabel(label);
  return button;
}

StyledButton* belowActionButton(const LibraryStatusRowContent::Action& action, QWidget* parent) {
  CapsuleButtonStyle style;
  style.fill = action.primary ? Theme::ink09() : DynamicColor{Qt::transparent, Qt::transparent};
  if (action.primary)
    style.stroke.reset();
  else
    style.stroke = Theme::ink18();
  style.hPadding = 10;
  style.vPadding = 3;
  auto* button = new StyledButton(style, parent);
  ButtonLabel label;
  label.text = action.title;
  label.font = Theme::systemFont(12, action.primary ? QFont::DemiBold : QFont::Normal);
  if (!action.primary) label.color = DynamicColor{Theme::secondaryLabel(nullptr), Theme::secondaryLabel(nullptr)};
  button->setLabel(label);
  return button;
}

void wire(StyledButton* button, const LibraryStatusRowContent::Action& action) {
  button->setAccessibleName(action.accessibility.isEmpty() ? action.title : action.accessibility);
  const auto run = action.run;
  QObject::connect(button, &QAbstractButton::clicked, button, [run] {
    if (run) run();
  });
}

}  // namespace

QColor libraryAmber(const QWidget* widget) {
  return Theme::isDark(widget) ? QColor::fromRgbF(1.0f, 0.624f, 0.039f) : QColor::fromRgbF(0.639f, 0.29f, 0.0f);
}

QColor libraryCobalt() { return QColor::fromRgbF(0.329f, 0.482f, 0.988f); }

QString barAccessibilityValue(double value) {
  return QString::number(int(std::clamp(value, 0.0, 1.0) * 100)) + QStringLiteral(" percent");
}

void paintPinnedRowSurface(QPainter& painter, const QRectF& rect, Tone tone, double fill, double border,
                           const QWidget* widget) {
  if (tone == Tone::warning && windowInactive(widget)) tone = Tone::neutral;
  QPainterPath shape;
  shape.addRoundedRect(rect, kCornerRadius, kCornerRadius);
  if (fill > 0) {
    painter.save();
    painter.setOpacity(painter.opacity() * fill);
    paintSidebarGlass(painter, shape, widget);
    switch (tone) {
      case Tone::neutral: painter.fillPath(shape, Theme::primaryLabel(widget, 0.09)); break;
      case Tone::warning:
        painter.fillPath(shape, Theme::primaryLabel(widget, 0.09));
        painter.fillPath(shape, withAlpha(libraryAmber(widget), 0.08));
        break;
      case Tone::cobalt: painter.fillPath(shape, withAlpha(libraryCobalt(), 0.12)); break;
    }
    painter.restore();
  }
  if (border > 0) {
    QColor hairline;
    switch (tone) {
      case Tone::neutral: hairline = Theme::primaryLabel(widget, 0.05); break;
      case Tone::warning: hairline = withAlpha(libraryAmber(widget), 0.22); break;
      case Tone::cobalt: hairline = withAlpha(libraryCobalt(), 0.35); break;
    }
    painter.save();
    painter.setOpacity(painter.opacity() * border);
    QPainterPath inner;
    inner.addRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), kCornerRadius - 0.25, kCornerRadius - 0.25);
    paintHairline(painter, inner, hairline, 0.5);
    painter.restore();
  }
}

LibraryStatusRow::LibraryStatusRow(LibraryStatusRowContent content, QWidget* parent)
    : QWidget(parent), m_content(std::move(content)) {
  const LibraryStatusRowContent& c = m_content;
  setAccessibleName(c.title.value_or(c.status));
  const int outerSide = c.outerPadding ? 8 : 0;
  const int outerTop = c.outerPadding ? 6 : 0;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(outerSide + kInset, outerTop + kInset, outerSide + kInset, kInset);
  column->setSpacing(2);

  auto* first = new QHBoxLayout();
  first->setSpacing(kLineSpacing);
  m_mark = new LeadingMark(c.leading, c.title ? 18 : 16, this);
  first->addWidget(m_mark, 0, Qt::AlignTop);
  if (c.title) {
    auto* title = new ElidingLabel(*c.title, this);
    title->setFont(Theme::systemFont(13, QFont::Medium));
    title->setMinimumHeight(18);
    m_firstLine = title;
    first->addWidget(title, 1, Qt::AlignVCenter);
  } else {
    m_firstLine = wrappedText(c.status, false, this);
    m_firstLine->setMinimumHeight(16);
    first->addWidget(m_firstLine, 1);
  }
  if (inlineRuleApplies()) {
    m_inlineAction = inlineActionButton(c.actions.first(), c.tone, this);
    wire(m_inlineAction, c.actions.first());
    first->addWidget(m_inlineAction, 0, Qt::AlignTop);
  }
  if (c.closeLabel) {
    RoundIconButtonOptions options;
    options.size = 22;
    m_close = new RoundIconButton(options, *c.closeLabel, c.close,
                                  iconLabel(AppIcon::x, 12, [this] { return Theme::secondaryLabel(this); }), this);
    m_close->setAccessibleName(*c.closeLabel);
    first->addWidget(m_close, 0, Qt::AlignTop);
  }
  column->addLayout(first);

  m_below = new QWidget(this);
  auto* below = new QVBoxLayout(m_below);
  below->setContentsMargins(kIndent, 0, 0, 0);
  below->setSpacing(0);
  if (c.title) {
    if (!c.status.isEmpty()) below->addWidget(wrappedText(c.status, true, m_below));
    if (c.detail) below->addWidget(wrappedText(*c.detail, true, m_below));
  }
  if (c.waveform) {
    const double open = 1 - std::clamp(c.settle, 0.0, 1.0);
    below->addSpacing(int(std::lround(8 * open)));
    m_waveform = new ImportWaveform(m_below);
    m_waveform->setPeaks(*c.waveform);
    m_waveform->setProgress(c.progress);
    m_waveform->setFixedHeight(int(std::lround(18 * open)));
    if (open < 1) {
      auto* fade = new QGraphicsOpacityEffect(m_waveform);
      fade->setOpacity(open);
      m_waveform->setGraphicsEffect(fade);
    }
    below->addWidget(m_waveform);
  }
  if (c.bar) {
    below->addSpacing(8);
    m_bar = new ProgressCapsule(*c.bar, m_below);
    below->addWidget(m_bar);
  }
  if (!c.actions.isEmpty()) {
    m_belowActionsRow = new QWidget(m_below);
    auto* actions = new QHBoxLayout(m_belowActionsRow);
    actions->setContentsMargins(0, 8, 0, 0);
    actions->setSpacing(6);
    for (const auto& action : c.actions) {
      StyledButton* button = belowActionButton(action, m_belowActionsRow);
      wire(button, action);
      m_belowActions.append(button);
      actions->addWidget(button);
    }
    actions->addStretch();
    below->addWidget(m_belowActionsRow);
  }
  column->addWidget(m_below);
  m_below->setVisible(below->count() > 0);
  measureInline();
}

bool LibraryStatusRow::inlineRuleApplies() const { return m_content.title && m_content.actions.size() == 1; }

// The first line as it would stand with the whole title and the action
// inline: mark, title, the spacer, the action, the close button.
int LibraryStatusRow::idealInlineWidth() const {
  if (!m_inlineAction) return 0;
  int width = kMarkWidth + kLineSpacing + static_cast<ElidingLabel*>(m_firstLine)->idealWidth() + kLineSpacing +
              kLineSpacing + m_inlineAction->sizeHint().width();
  if (m_close) width += kLineSpacing + m_close->sizeHint().width();
  return width;
}

void LibraryStatusRow::measureInline() {
  if (inlineRuleApplies()) {
    const QMargins margins = layout()->contentsMargins();
    const int offered = width() - margins.left() - margins.right();
    // Before the row has a width it keeps the first guess: inline.
    if (m_sized) m_inlineFits = idealInlineWidth() <= offered;
  }
  const bool inlineShown = inlineRuleApplies() && m_inlineFits;
  if (m_inlineAction) m_inlineAction->setVisible(inlineShown);
  if (m_belowActionsRow) m_belowActionsRow->setVisible(!inlineShown);
  if (m_below) {
    const auto* below = static_cast<QVBoxLayout*>(m_below->layout());
    bool any = false;
    for (int i = 0; i < below->count(); ++i)
      if (QWidget* w = below->itemAt(i)->widget(); w && !w->isHidden()) any = true;
    m_below->setVisible(any);
  }
}

QList<StyledButton*> LibraryStatusRow::visibleActionButtons() const {
  if (inlineRuleApplies() && m_inlineFits) return {m_inlineAction};
  return m_belowActions;
}

LibraryStatusRowContent::Tone LibraryStatusRow::effectiveTone() const {
  return m_content.tone == Tone::warning && windowInactive(this) ? Tone::neutral : m_content.tone;
}

QRectF LibraryStatusRow::surfaceRect() const {
  const int side = m_content.outerPadding ? 8 : 0;
  const int top = m_content.outerPadding ? 6 : 0;
  return QRectF(rect()).adjusted(side, top, -side, 0);
}

void LibraryStatusRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_sized = true;
  const bool before = m_inlineFits;
  measureInline();
  if (before != m_inlineFits) updateGeometry();
}

void LibraryStatusRow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) {
    update();
    m_mark->update();
  }
  QWidget::changeEvent(event);
}

void LibraryStatusRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF surface = surfaceRect();
  const double lift = std::clamp(m_content.lift, 0.0, 1.0);
  const double settle = std::clamp(m_content.settle, 0.0, 1.0);
  if (lift > 0) {
    // The raised card: the lifted surface over a soft shadow 12 points down.
    painter.save();
    painter.setOpacity(lift);
    painter.setPen(Qt::NoPen);
    for (int i = 8; i > 0; --i) {
      painter.setBrush(QColor(0, 0, 0, int(0.35 * 255 / 12.0)));
      painter.drawRoundedRect(surface.adjusted(-i, -i + 12, i, i + 12), kCornerRadius + i, kCornerRadius + i);
    }
    painter.setBrush(Theme::isDark(this) ? QColor::fromRgbF(0.168f, 0.168f, 0.177f) : QColor(Qt::white));
    painter.drawRoundedRect(surface, kCornerRadius, kCornerRadius);
    painter.restore();
  }
  paintPinnedRowSurface(painter, surface, m_content.tone, (1 - lift) * (1 - settle), 1 - settle, this);
}

}  // namespace brevio
