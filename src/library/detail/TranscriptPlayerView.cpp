#include "library/detail/TranscriptPlayerView.h"

#include "library/detail/Scrubber.h"
#include "library/detail/SpeakerNamePopover.h"
#include "recording/AudioPlayback.h"
#include "speech/speakers/SpeakerNameLists.h"
#include "ui/RoundIconButton.h"
#include "ui/Theme.h"
#include "ui/TimeCode.h"
#include "ui/ThinScrollBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace brevio {
namespace {

constexpr int kBarHeight = 38;
constexpr int kBarBottom = 58;
constexpr int kBarMaxWidth = 420;
// Room kept between a followed turn and the bar or the top edge.
constexpr int kSightMargin = 14;
// Room between the list's lower edge and the bar, which no turn goes under.
constexpr int kBarGap = 8;

// A turn's face: a rounded wash while it is the one being heard.
class TurnRow : public QWidget {
 public:
  using QWidget::QWidget;
  bool current = false;
  bool hovered = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!current && !hovered) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::primaryLabel(this, current ? 0.12 : 0.05));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
  }
  void enterEvent(QEnterEvent*) override {
    hovered = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hovered = false;
    update();
  }
};

// The floating bar's glass: a rounded card with a hairline.
class PlayerBar : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Theme::primaryLabel(this, 0.12), 0.5));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawRoundedRect(card, kBarHeight / 2.0, kBarHeight / 2.0);
  }
};

// The button's glyph in the label colour of the appearance it is drawn in:
// the style's stock icon stayed dark and vanished on the dark bar.
ButtonLabel playGlyph(bool playing, const QWidget* view) {
  return iconLabel(playing ? AppIcon::pauseFill : AppIcon::playFill, 16, [view] { return Theme::primaryLabel(view); });
}

}  // namespace

std::optional<int> currentLineIndex(const QList<AttributedLine>& lines, double time, bool loaded, bool playing) {
  if (!loaded) return std::nullopt;
  if (!playing && time <= 0) return std::nullopt;
  for (qsizetype i = lines.size() - 1; i >= 0; --i) {
    if (lines[i].start <= time + 0.05) return int(i);
  }
  return std::nullopt;
}

TranscriptPlayerView::TranscriptPlayerView(const QList<AttributedLine>& lines, const std::optional<QString>& audioFile,
                                           RenameSpeaker onRenameSpeaker, AudioPlayback* playback, QWidget* parent)
    : QWidget(parent), m_lines(lines), m_audioFile(audioFile), m_onRename(std::move(onRenameSpeaker)) {
  if (playback) {
    m_playback = playback;
  } else {
    m_playback = new AudioPlayback(AudioPlayback::soundServerPlayerFactory(), this);
    m_ownsPlayback = true;
  }

  m_scroll = new QScrollArea(this);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidgetResizable(true);
  scrollWithThinBar(m_scroll);
  m_scroll->viewport()->setAutoFillBackground(false);
  auto* list = new QWidget(m_scroll);
  list->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(list);
  // With a recording the list ends above its bar; the space below the bar
  // is the detail's own, which the list leaves free either way.
  column->setContentsMargins(18, 14, 18, m_audioFile ? 14 : 58 + 14);
  column->setSpacing(10);
  for (int i = 0; i < m_lines.size(); ++i) {
    QWidget* row = makeRow(i);
    m_rows.append(row);
    column->addWidget(row);
  }
  column->addStretch();
  m_scroll->setWidget(list);
  m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  list->setStyleSheet(QStringLiteral("background: transparent;"));

  if (m_audioFile) {
    m_bar = new PlayerBar(this);
    m_bar->setAccessibleName(QStringLiteral("Player"));
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(6, 0, 12, 0);
    row->setSpacing(10);
    RoundIconButtonOptions round;
    round.fill = Theme::ink08();
    round.hairline = true;
    m_playButton = new RoundIconButton(round, QStringLiteral("Play"), [this] { m_playback->toggle(); },
                                       playGlyph(false, this), m_bar);
    m_scrubber = new Scrubber(m_bar);
    connect(m_scrubber, &Scrubber::valueEdited, this, [this](double seconds) { m_playback->seek(seconds); });
    m_time = new QLabel(m_bar);
    m_time->setFont(Theme::monospacedDigitFont(11, QFont::Medium));
    m_time->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_playButton);
    row->addWidget(m_scrubber, 1);
    row->addWidget(m_time);
  }
  connect(m_playback, &AudioPlayback::currentTimeChanged, this, [this] { refresh(); });
  connect(m_playback, &AudioPlayback::durationChanged, this, [this] { refresh(); });
  connect(m_playback, &AudioPlayback::isPlayingChanged, this, [this] { refresh(); });
  if (m_audioFile) m_playback->load(*m_audioFile);
  restyle();
}

TranscriptPlayerView::~TranscriptPlayerView() {
  if (m_playback) m_playback->stop();
}

QWidget* TranscriptPlayerView::makeRow(int index) {
  const AttributedLine& line = m_lines[index];
  auto* row = new TurnRow;
  row->setAccessibleName(line.speaker + QStringLiteral(": ") + line.text +
                         (m_audioFile ? QStringLiteral(". Play from ") + formatTimeCode(line.start) : QString()));
  if (m_audioFile) {
    row->setToolTip(QStringLiteral("Play from ") + formatTimeCode(line.start));
    row->setCursor(Qt::PointingHandCursor);
  }
  row->installEventFilter(this);
  row->setProperty("turnIndex", index);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(8);
  auto* time = new QLabel(formatTimeCode(line.start), row);
  time->setObjectName(QStringLiteral("time"));
  time->setFont(Theme::monospacedDigitFont(11, QFont::Medium));
  time->setFixedWidth(42);
  time->setAlignment(Qt::AlignRight | Qt::AlignTop);
  time->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(time, 0, Qt::AlignTop);
  auto* stack = new QVBoxLayout();
  stack->setSpacing(2);
  if (!line.speaker.trimmed().isEmpty()) {
    if (canRenameSpeaker(line.speaker, bool(m_onRename))) {
      auto* name = new QPushButton(line.speaker, row);
      name->setFlat(true);
      name->setCursor(Qt::PointingHandCursor);
      name->setFont(Theme::systemFont(11, QFont::DemiBold));
      name->setAccessibleName(QStringLiteral("Rename ") + line.speaker);
      name->setObjectName(QStringLiteral("speaker"));
      connect(name, &QPushButton::clicked, this, [this, index] { openRename(index); });
      stack->addWidget(name, 0, Qt::AlignLeft);
    } else {
      auto* name = new QLabel(line.speaker, row);
      name->setFont(Theme::systemFont(11, QFont::DemiBold));
      name->setObjectName(QStringLiteral("speaker"));
      name->setAttribute(Qt::WA_TransparentForMouseEvents);
      stack->addWidget(name);
    }
  }
  auto* text = new QLabel(line.text, row);
  text->setObjectName(QStringLiteral("text"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setFont(Theme::systemFont(13));
  text->setAttribute(Qt::WA_TransparentForMouseEvents);
  stack->addWidget(text);
  layout->addLayout(stack, 1);
  return row;
}

std::optional<int> TranscriptPlayerView::currentLineIndex() const {
  return brevio::currentLineIndex(m_lines, m_playback->currentTime(), m_playback->isLoaded(),
                                  m_playback->isPlaying());
}

QString TranscriptPlayerView::timeText() const { return m_time ? m_time->text() : QString(); }

void TranscriptPlayerView::playFrom(int index) {
  if (!m_audioFile || index < 0 || index >= m_lines.size()) return;
  m_playback->play(m_lines[index].start);
}

SpeakerNamePopover* TranscriptPlayerView::openRename(int index) {
  if (index < 0 || index >= m_lines.size() || !m_onRename) return nullptr;
  const QString speaker = m_lines[index].speaker;
  auto* popover = new SpeakerNamePopover(speaker, otherSpeakers(m_lines, speaker), this);
  const RenameSpeaker onRename = m_onRename;
  popover->setOnRename([onRename, speaker](const QString& name) {
    const QString cleaned = cleanSpeakerName(name);
    if (isAcceptableRename(speaker, cleaned)) onRename(speaker, cleaned);
  });
  QWidget* row = m_rows.value(index);
  const QPoint below = row ? row->mapToGlobal(QPoint(50, row->height())) : mapToGlobal(QPoint(0, 0));
  popover->move(below);
  popover->show();
  popover->setDraft(speaker);
  return popover;
}

// The colours live in style sheets, which a switch of appearance does not
// reach: they are set again from the appearance now in force.
void TranscriptPlayerView::restyle() {
  const QString name = Theme::secondaryLabel(this).name(QColor::HexArgb);
  for (QWidget* row : m_rows) {
    for (QPushButton* button : row->findChildren<QPushButton*>(QStringLiteral("speaker")))
      button->setStyleSheet(
          QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: %1; }").arg(name));
    for (QLabel* label : row->findChildren<QLabel*>(QStringLiteral("speaker")))
      label->setStyleSheet(QStringLiteral("color: %1;").arg(name));
  }
  m_highlighted.reset();
  refresh();
}

void TranscriptPlayerView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) restyle();
}

void TranscriptPlayerView::refresh() {
  const std::optional<int> current = currentLineIndex();
  for (int i = 0; i < m_rows.size(); ++i) {
    auto* row = static_cast<TurnRow*>(m_rows[i]);
    const bool isCurrent = current == i;
    if (row->current == isCurrent && m_highlighted.has_value()) continue;
    row->current = isCurrent;
    const QColor ink = isCurrent ? Theme::primaryLabel(this) : Theme::secondaryLabel(this);
    if (auto* text = row->findChild<QLabel*>(QStringLiteral("text")))
      text->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name(QColor::HexArgb)));
    if (auto* time = row->findChild<QLabel*>(QStringLiteral("time")))
      time->setStyleSheet(QStringLiteral("color: %1;")
                              .arg((isCurrent ? Theme::primaryLabel(this) : Theme::tertiaryLabel(this))
                                       .name(QColor::HexArgb)));
    row->update();
  }
  m_highlighted = current.value_or(-1);
  // Followed once per turn: between turns the user may scroll freely.
  if (current && current != m_followed) keepInSight(*current);
  m_followed = current;
  if (!m_bar) return;
  const bool playing = m_playback->isPlaying();
  const QString label = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
  if (m_playButton->accessibleName() != label) {
    m_playButton->setGlyph(playGlyph(playing, this));
    m_playButton->setAccessibleName(label);
  }
  m_scrubber->setBounds(0, std::max(m_playback->duration(), 0.1));
  if (!m_scrubber->isDragging()) m_scrubber->setValue(m_playback->currentTime());
  m_time->setText(formatTimeCode(m_playback->currentTime()) + QStringLiteral(" / ") +
                  formatTimeCode(m_playback->duration()));
}

QRect TranscriptPlayerView::readableArea() const { return m_scroll->geometry(); }

void TranscriptPlayerView::keepInSight(int index) {
  QWidget* row = m_rows.value(index);
  if (!row || !isVisible()) return;
  QScrollBar* scroll = m_scroll->verticalScrollBar();
  const QRect area = readableArea().adjusted(0, kSightMargin, 0, -kSightMargin);
  // The row's place in the list, which scrolls under the viewport.
  const int top = row->mapTo(m_scroll->widget(), QPoint(0, 0)).y();
  const int bottom = top + row->height();
  const int shownTop = scroll->value() + area.top();
  const int shownBottom = scroll->value() + area.bottom();
  if (top >= shownTop && bottom <= shownBottom) return;
  // A turn taller than the room shows from its start.
  const bool below = bottom > shownBottom && row->height() <= area.height();
  scroll->setValue(below ? bottom - area.bottom() : top - area.top());
}

void TranscriptPlayerView::placeBar() {
  if (!m_bar) {
    m_scroll->setGeometry(rect());
    return;
  }
  const int width = std::min(kBarMaxWidth, std::max(0, this->width() - 36));
  m_bar->setGeometry((this->width() - width) / 2, height() - kBarBottom - kBarHeight, width, kBarHeight);
  m_bar->raise();
  // The list stops above the bar: no turn is ever read through it.
  m_scroll->setGeometry(0, 0, this->width(), std::max(0, m_bar->geometry().top() - kBarGap));
}

void TranscriptPlayerView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeBar();
}

void TranscriptPlayerView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  placeBar();
}

void TranscriptPlayerView::hideEvent(QHideEvent* event) { QWidget::hideEvent(event); }

bool TranscriptPlayerView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QVariant index = watched->property("turnIndex");
    if (mouse->button() == Qt::LeftButton && index.isValid()) {
      playFrom(index.toInt());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace brevio
