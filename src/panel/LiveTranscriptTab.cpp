#include "panel/LiveTranscriptTab.h"

#include "ui/glass/LiquidGlassTextScrim.h"

#include "panel/LiveTurnRowView.h"
#include "panel/ProgressSpinner.h"
#include "platform/core/FeatureSwitch.h"
#include "platform/core/UserDefaults.h"
#include "ui/Icon.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace brevio {

namespace {

const QString defaultError = QStringLiteral(
    "The speech model failed to load. Your audio is still recording and will be transcribed after you stop.");

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool wraps = true) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wraps);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

QHBoxLayout* leadRow(QWidget* lead, QLabel* text) {
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  if (lead) row->addWidget(lead, 0, Qt::AlignVCenter);
  row->addWidget(text, 1, Qt::AlignVCenter);
  return row;
}

bool endsSentence(QChar c) {
  return c == QLatin1Char('.') || c == QLatin1Char('?') || c == QLatin1Char('!') || c == QChar(0x2026);
}

}  // namespace

QString transcriptParagraphs(const QString& text) {
  static const QRegularExpression spaces(QStringLiteral(" +"));
  QString squeezed = text;
  squeezed.replace(spaces, QStringLiteral(" "));
  if (squeezed.isEmpty()) return squeezed;
  QStringList paragraphs;
  QStringList group;
  QString sentence;
  auto finish = [&] {
    group.append(sentence);
    sentence.clear();
    if (group.size() == 3) {
      paragraphs.append(group.join(QLatin1Char(' ')));
      group.clear();
    }
  };
  for (qsizetype i = 0; i < squeezed.size(); ++i) {
    const QChar c = squeezed.at(i);
    if (c == QLatin1Char(' ') && i > 0 && endsSentence(squeezed.at(i - 1))) {
      finish();
      continue;
    }
    sentence.append(c);
  }
  if (!sentence.isEmpty()) group.append(sentence);
  if (!group.isEmpty()) paragraphs.append(group.join(QLatin1Char(' ')));
  return paragraphs.join(QStringLiteral("\n\n"));
}

QList<LiveTurnRow> liveTurnRows(const QList<LiveSpeakerLine>& lines) {
  QList<LiveTurnRow> rows;
  for (qsizetype i = 0; i < lines.size(); ++i) rows.append({{int(i), lines.at(i).start}, lines.at(i)});
  return rows;
}

LiveTranscriptTab::LiveTranscriptTab(BrevioModel& model, bool liquidGlass, QWidget* parent)
    : QScrollArea(parent), m_model(model), m_liquidGlass(liquidGlass) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  viewport()->setAutoFillBackground(false);
  m_body = new QWidget;
  m_bodyLayout = new QVBoxLayout(m_body);
  m_bodyLayout->setContentsMargins(0, 0, 0, 0);
  m_bodyLayout->setSpacing(0);
  m_end = new QWidget(m_body);
  m_end->setObjectName(QStringLiteral("transcript-end"));
  m_end->setFixedHeight(1);
  m_bodyLayout->addStretch(1);
  m_bodyLayout->addWidget(m_end);
  setWidget(m_body);
  // The scroll area fills its content by default; the panel shows through instead.
  m_body->setAutoFillBackground(false);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { geometryChanged(); });
  m_scrollTicker = std::make_unique<FrameTicker>(viewport(), [this] {
    stepScroll();
    return m_scroll.isAnimating();
  });
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
    // New content is laid out after the change that brought it: a list that
    // follows its end goes on to the new end, gliding when new words brought it.
    if (m_followsBottom) scrollToEnd(std::exchange(m_glideToNewEnd, false));
    geometryChanged();
  });
  connect(&m_model, &BrevioModel::changed, this, [this] { refresh(); });
  refresh();
}

void LiveTranscriptTab::setFollowsBottom(bool follows) {
  if (follows == m_followsBottom) return;
  m_followsBottom = follows;
  Q_EMIT followsBottomChanged(follows);
}

LiveTranscriptTab::Content LiveTranscriptTab::chooseContent() const {
  const TranscriptionStatus status = m_model.transcriptionStatus();
  if (status == TranscriptionStatus::Error) return Content::error;
  if (status == TranscriptionStatus::Loading) return Content::preparing;
  if (!m_model.transcriptConfirmed().isEmpty() || !m_model.transcriptVolatile().isEmpty()) {
    const bool lines = !m_model.transcriptLiveLines().isEmpty() || !m_model.transcriptLiveVolatile().isEmpty();
    return featureSwitch(FeatureSwitch::LiveSpeakers, true) && lines ? Content::speakers : Content::plainText;
  }
  return Content::waiting;
}

QColor LiveTranscriptTab::mutedColor(bool small) const {
  if (m_liquidGlass) return Theme::primaryLabel(this, 0.8);
  return small ? Theme::tertiaryLabel(this) : Theme::secondaryLabel(this);
}

void LiveTranscriptTab::refresh() {
  const Content content = chooseContent();
  QString signature = QString::number(int(content)) + QLatin1Char('|') +
                      QString::number(int(m_model.transcriptionStatus()));
  switch (content) {
    case Content::error: signature += m_model.transcriptionError().value_or(QString()); break;
    case Content::plainText: signature += m_model.transcriptConfirmed() + QChar(0) + m_model.transcriptVolatile(); break;
    case Content::speakers:
      for (const auto* list : {&m_model.transcriptLiveLines(), &m_model.transcriptLiveVolatile()}) {
        signature += QChar(1);
        for (const LiveSpeakerLine& line : *list)
          signature += line.speaker.value_or(QStringLiteral("\x02")) + QChar(0) + line.text + (line.unsure ? u'?' : u'.');
      }
      break;
    default: break;
  }
  if (m_state && signature == m_signature) return;
  m_signature = signature;
  if (content == Content::speakers && m_content == Content::speakers && m_state) {
    syncRows(m_confirmedStack, m_confirmedRows, m_model.transcriptLiveLines(), false, true);
    syncRows(m_provisionalStack, m_provisionalRows, m_model.transcriptLiveVolatile(), true, false);
  } else {
    rebuild(content);
  }

  const qsizetype characters = m_model.transcriptConfirmed().size() + m_model.transcriptVolatile().size();
  if (characters != m_characters) {
    const bool first = m_characters < 0;
    m_characters = characters;
    if (m_followsBottom) {
      m_glideToNewEnd = !first;
      scrollToEnd(!first);
    }
  }
}

void LiveTranscriptTab::rebuild(Content content) {
  m_content = content;
  if (m_state) {
    m_bodyLayout->removeWidget(m_state);
    m_state->hide();
    m_state->setParent(nullptr);
    m_state->deleteLater();
  }
  m_confirmedStack = nullptr;
  m_provisionalStack = nullptr;
  m_confirmedRows.clear();
  m_provisionalRows.clear();
  m_state = new QWidget(m_body);
  auto* stack = new QVBoxLayout(m_state);
  stack->setContentsMargins(18, 14, 18, 14);
  const QFont small = Theme::systemFont(11);
  const QFont medium = Theme::systemFont(12);
  const QFont body = Theme::systemFont(13);

  switch (content) {
    case Content::error: {
      stack->setSpacing(6);
      auto* glyph = new Icon(AppIcon::warningFill, 14, [](const QWidget*) { return Theme::systemOrange(); },
                             IconWeight::bold, IconMotionVariant::standard, false, m_state);
      stack->addLayout(leadRow(glyph, textLabel(QStringLiteral("Live transcription unavailable"), medium,
                                                Theme::primaryLabel(this), m_state, false)));
      stack->addWidget(
          textLabel(m_model.transcriptionError().value_or(defaultError), small, mutedColor(true), m_state));
      break;
    }
    case Content::preparing:
      stack->setSpacing(6);
      stack->addLayout(leadRow(new ProgressSpinner(mutedColor(false), 1.0, m_state),
                               textLabel(QStringLiteral("Recording. Preparing the speech model…"), medium,
                                         mutedColor(false), m_state, false)));
      stack->addWidget(textLabel(QStringLiteral("One-time setup, up to a few minutes. Everything since you pressed "
                                                "record is captured; the transcript appears when the model is ready."),
                                 small, mutedColor(true), m_state));
      break;
    case Content::waiting: {
      const bool seeding = m_model.transcriptionStatus() == TranscriptionStatus::Seeding;
      stack->addLayout(leadRow(seeding ? new ProgressSpinner(mutedColor(false), 1.0, m_state) : nullptr,
                               textLabel(seeding ? QStringLiteral("Catching up on what was said before you pressed "
                                                                  "record…")
                                                 : QStringLiteral("Listening…"),
                                         medium, mutedColor(false), m_state, false)));
      break;
    }
    case Content::plainText: {
      QString html = QStringLiteral("<div style=\"line-height: 125%;\"><span style=\"color: %1;\">%2</span>")
                         .arg(Theme::primaryLabel(this).name(QColor::HexArgb),
                              transcriptParagraphs(m_model.transcriptConfirmed()).toHtmlEscaped().replace(
                                  QStringLiteral("\n"), QStringLiteral("<br>")));
      if (!m_model.transcriptVolatile().isEmpty())
        html += QStringLiteral(" <span style=\"color: %1;\">%2</span>")
                    .arg(Theme::secondaryLabel(this).name(QColor::HexArgb), m_model.transcriptVolatile().toHtmlEscaped());
      html += QStringLiteral("</div>");
      auto* text = new QLabel(m_state);
      text->setTextFormat(Qt::RichText);
      text->setText(html);
      text->setWordWrap(true);
      text->setFont(body);
      text->setTextInteractionFlags(Qt::TextSelectableByMouse);
      text->setAccessibleName(transcriptParagraphs(m_model.transcriptConfirmed()) +
                              (m_model.transcriptVolatile().isEmpty() ? QString()
                                                                      : QLatin1Char(' ') + m_model.transcriptVolatile()));
      stack->addWidget(text);
      break;
    }
    case Content::speakers: {
      m_blankLabels = featureSwitch(FeatureSwitch::LiveSpeakers, true) &&
                      UserDefaults::standard().boolean(QStringLiteral("speakerMemoryEnabled"));
      stack->setSpacing(10);
      m_confirmedStack = new QVBoxLayout;
      m_confirmedStack->setSpacing(10);
      m_provisionalStack = new QVBoxLayout;
      m_provisionalStack->setSpacing(10);
      stack->addLayout(m_confirmedStack);
      stack->addLayout(m_provisionalStack);
      // The rows the view opens with are there at once; later ones fade in.
      syncRows(m_confirmedStack, m_confirmedRows, m_model.transcriptLiveLines(), false, false);
      syncRows(m_provisionalStack, m_provisionalRows, m_model.transcriptLiveVolatile(), true, false);
      break;
    }
  }
  m_bodyLayout->insertWidget(0, m_state);
  // On glass the transcript keeps a soft dark cloud behind it, whatever the
  // desktop picture under the panel.
  if (m_liquidGlass) LiquidGlassTextScrim().apply(m_state);
  m_state->show();
}

void LiveTranscriptTab::setTopMargin(double margin) {
  m_bodyLayout->setContentsMargins(0, int(std::ceil(margin)), 0, 0);
}

QStringList LiveTranscriptTab::shownTexts() const {
  QStringList texts;
  if (!m_state) return texts;
  if (m_content == Content::speakers) {
    for (const LiveTurnRowView* row : turnRows()) texts += row->shownTexts();
    return texts;
  }
  for (const QLabel* label : m_state->findChildren<QLabel*>())
    texts.append(label->textFormat() == Qt::RichText ? label->accessibleName() : label->text());
  return texts;
}

void LiveTranscriptTab::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  scrollToEnd(false);  // shown: straight to the end, without animation
}

TranscriptFollow::Geometry LiveTranscriptTab::geometry() const {
  return {double(m_body->height()), double(verticalScrollBar()->value()), double(viewport()->height())};
}

void LiveTranscriptTab::geometryChanged() {
  const TranscriptFollow::Geometry now = geometry();
  if (now == m_lastGeometry) return;
  setFollowsBottom(TranscriptFollow::follows(m_lastGeometry, now, m_followsBottom));
  m_lastGeometry = now;
}

void LiveTranscriptTab::syncRows(QVBoxLayout* stack, QList<LiveTurnRowView*>& rows,
                                 const QList<LiveSpeakerLine>& lines, bool provisional, bool fadeIn) {
  const QList<LiveTurnRow> wanted = liveTurnRows(lines);
  for (qsizetype i = 0; i < wanted.size(); ++i) {
    if (i < rows.size() && rows.at(i)->id() == wanted.at(i).id) {
      rows.at(i)->show(wanted.at(i).line);
      continue;
    }
    auto* row = new LiveTurnRowView(wanted.at(i), provisional, m_blankLabels, fadeIn, m_state);
    if (i < rows.size()) {
      stack->removeWidget(rows.at(i));
      delete rows.at(i);
      rows[i] = row;
    } else {
      rows.append(row);
    }
    stack->insertWidget(int(i), row);
    row->QWidget::show();
  }
  while (rows.size() > wanted.size()) {
    LiveTurnRowView* gone = rows.takeLast();
    stack->removeWidget(gone);
    delete gone;
  }
}

void LiveTranscriptTab::scrollToEnd(bool animated) {
  // New content is laid out later; the range change that follows moves on
  // to the new end while the list follows it.
  QScrollBar* bar = verticalScrollBar();
  if (!animated) {
    m_scroll.jumpTo(bar->maximum());
    bar->setValue(bar->maximum());
    return;
  }
  m_scroll.jumpTo(bar->value());
  m_scroll.animateTo(bar->maximum(), Curve::easeInOut(0.2));
  m_scrollTicker->kick();
}

void LiveTranscriptTab::stepScroll() {
  QScrollBar* bar = verticalScrollBar();
  const int value = int(std::lround(m_scroll.value()));
  if (m_scroll.isAnimating() || value != bar->value()) bar->setValue(std::min(value, bar->maximum()));
}

}  // namespace brevio
