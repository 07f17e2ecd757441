#include "panel/LiveTurnRowView.h"

#include "ui/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QVBoxLayout>

namespace brevio {

namespace {

constexpr double kFadeSeconds = 0.2;

void setInk(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

}  // namespace

LiveTurnRowView::LiveTurnRowView(const LiveTurnRow& row, bool provisional, bool blankLabel, bool fadeIn,
                                 QWidget* parent)
    : QWidget(parent), m_id(row.id), m_provisional(provisional), m_blankLabel(blankLabel) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(2);
  m_label = new QLabel(this);
  m_label->setTextFormat(Qt::PlainText);
  m_label->setFont(Theme::systemFont(11, QFont::DemiBold));
  m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_text = new QLabel(this);
  m_text->setTextFormat(Qt::PlainText);
  m_text->setWordWrap(true);
  m_text->setFont(Theme::systemFont(13));
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_text->setProperty("provisional", provisional);
  stack->addWidget(m_label);
  stack->addWidget(m_text);
  // Effects are off while nothing fades: an idle row costs no off-screen pass.
  m_rowEffect = new QGraphicsOpacityEffect(this);
  m_rowEffect->setEnabled(false);
  setGraphicsEffect(m_rowEffect);
  m_labelEffect = new QGraphicsOpacityEffect(m_label);
  m_labelEffect->setEnabled(false);
  m_label->setGraphicsEffect(m_labelEffect);
  m_ticker = std::make_unique<FrameTicker>(this, [this] {
    applyFades();
    return m_rowFade.isAnimating() || m_labelFade.isAnimating();
  });

  m_rowFade.jumpTo(fadeIn ? 0 : 1);
  if (fadeIn) m_rowFade.animateTo(1, Curve::easeInOut(kFadeSeconds));
  m_labelFade.jumpTo(row.line.speaker ? 1 : 0);
  m_line = row.line;
  m_label->setText(row.line.speaker.value_or(QStringLiteral(" ")));
  m_label->setVisible(row.line.speaker || m_blankLabel);
  // The blank line holds the place of a name, nothing to read.
  if (!row.line.speaker) m_label->setAccessibleName(QString());
  m_text->setText(row.line.text);
  applyColours();
  applyFades();
  m_ticker->kick();
}

LiveTurnRowView::~LiveTurnRowView() = default;

void LiveTurnRowView::show(const LiveSpeakerLine& line) {
  const bool named = line.speaker.has_value();
  if (named != m_line.speaker.has_value()) {
    m_labelFade.animateTo(named ? 1 : 0, Curve::easeInOut(kFadeSeconds));
    // A leaving name keeps its text while it fades; a room for it stays only
    // where blank label lines are kept.
    if (named) m_label->setVisible(true);
  }
  if (named) {
    m_label->setText(*line.speaker);
    m_label->setAccessibleName(*line.speaker);
  }
  if (line.text != m_text->text()) m_text->setText(line.text);
  m_line = line;
  applyColours();
  applyFades();
  m_ticker->kick();
}

QString LiveTurnRowView::speakerText() const { return m_line.speaker.value_or(QString()); }

QString LiveTurnRowView::text() const { return m_text->text(); }

QStringList LiveTurnRowView::shownTexts() const {
  QStringList texts;
  if (!m_label->isHidden()) texts.append(m_label->text());
  texts.append(m_text->text());
  return texts;
}

void LiveTurnRowView::applyColours() {
  setInk(m_label, Theme::secondaryLabel(this));
  setInk(m_text, m_provisional || m_line.unsure ? Theme::secondaryLabel(this) : Theme::primaryLabel(this));
}

void LiveTurnRowView::applyFades() {
  const double row = m_rowFade.value();
  m_rowEffect->setEnabled(row < 1);
  m_rowEffect->setOpacity(row);
  const double label = m_labelFade.value();
  m_labelEffect->setEnabled(label < 1 && m_labelFade.isAnimating());
  m_labelEffect->setOpacity(label);
  // Once a name has faded out its line goes too, unless blank lines are kept.
  if (!m_line.speaker && !m_labelFade.isAnimating()) {
    m_label->setText(QStringLiteral(" "));
    m_label->setVisible(m_blankLabel);
  }
}

}  // namespace brevio
