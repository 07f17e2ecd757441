#include "panel/CopilotTab.h"

#include "panel/PanelRowList.h"
#include "panel/ProgressSpinner.h"
#include "ui/EmptyState.h"
#include "ui/NotesMarkdownView.h"
#include "ui/Theme.h"
#include "ui/TranscriptActions.h"

#include <QEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace brevio {

namespace {

constexpr double followReach = 60;
constexpr int sideRoom = 32;

void setTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

// A padded bubble; a question's has a faint rounded fill.
class Bubble : public QWidget {
 public:
  Bubble(bool filled, QWidget* parent) : QWidget(parent), m_filled(filled) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!m_filled) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, Theme::primaryLabel(this, 0.07));
  }

 private:
  bool m_filled;
};

// A whole row is its hit area; it reports the pointer entering and leaving.
class HoverRow : public QWidget {
 public:
  HoverRow(std::function<void(bool)> hover, QWidget* parent) : QWidget(parent), m_hover(std::move(hover)) {
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void enterEvent(QEnterEvent* event) override {
    QWidget::enterEvent(event);
    if (m_hover) m_hover(true);
  }
  void leaveEvent(QEvent* event) override {
    QWidget::leaveEvent(event);
    if (m_hover) m_hover(false);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    placeCorner();
    if (m_fit) m_fit();
  }

 public:
  // A child kept at the top trailing corner, 4 points down.
  void setCorner(QWidget* corner) {
    m_corner = corner;
    placeCorner();
  }
  // Runs after every resize: a question's bubble fits its text to the width.
  void setFit(std::function<void()> fit) { m_fit = std::move(fit); }
  void refit() {
    if (m_fit) m_fit();
  }
  void placeCorner() {
    if (!m_corner) return;
    m_corner->move(width() - m_corner->width(), 4);
    m_corner->raise();
  }

 private:
  std::function<void(bool)> m_hover;
  std::function<void()> m_fit;
  QWidget* m_corner = nullptr;
};

}  // namespace

struct CopilotTab::Row {
  QUuid id;
  bool question = false;
  HoverRow* widget = nullptr;
  Bubble* bubble = nullptr;
  QWidget* thinking = nullptr;
  QLabel* text = nullptr;     // a question's own words
  QWidget* answer = nullptr;  // an answer, rendered as notes are
  CopyAction* copy = nullptr;
  QString shownText;
};

bool isStreamingAnswer(const BrevioModel& model, const ChatMessage& message) {
  return model.isChatting() && !model.chatMessages().isEmpty() && model.chatMessages().last().id == message.id;
}

CopilotTab::CopilotTab(BrevioModel& model, bool liquidGlass, double headerHeight, CopilotViewState& state,
                       QWidget* parent)
    : QWidget(parent), m_model(model), m_liquidGlass(liquidGlass), m_headerHeight(headerHeight), m_state(state) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_empty = new EmptyState({EmptyState::Mark::glyph(AppIcon::chatCircleText),
                            QStringLiteral("Ask anything about the meeting so far"),
                            QStringLiteral("The copilot reads the live transcript."), {}, {}, HoverRole::normal, {}, {}},
                           this);
  m_empty->setContentsMargins(0, int(std::ceil(headerHeight)), 0, 0);
  layout->addWidget(m_empty);

  const PanelRowList list = makePanelRowList(this, headerHeight, QStringLiteral("chat-end"), 10);
  m_list = list.scroll;
  m_content = list.content;
  m_rowsLayout = list.rows;
  m_end = list.end;
  layout->addWidget(m_list);

  QScrollBar* bar = m_list->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this] { nearEndChanged(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this] {
    // Text laid out after a change: a list that follows goes on to the new end.
    if (m_state.followsBottom) scrollToEnd();
    nearEndChanged();
  });
  connect(&m_model, &BrevioModel::didChange, this, [this](BrevioModel::Property property) {
    if (property == BrevioModel::Property::chatMessages || property == BrevioModel::Property::isChatting) refresh();
  });
  m_characters = totalCharacters();
  refresh();
  scrollToEnd();
}

CopilotTab::~CopilotTab() { qDeleteAll(m_rows); }

qsizetype CopilotTab::totalCharacters() const {
  qsizetype count = 0;
  for (const ChatMessage& message : m_model.chatMessages()) count += message.text.size();
  return count;
}

void CopilotTab::refresh() {
  const QList<ChatMessage>& messages = m_model.chatMessages();
  m_empty->setVisible(messages.isEmpty());
  m_list->setVisible(!messages.isEmpty());
  QList<QUuid> ids;
  for (const ChatMessage& message : messages) ids.append(message.id);
  const bool countChanged = ids.size() != m_ids.size();
  if (ids != m_ids) {
    m_ids = ids;
    rebuild();
  }
  updateRows();
  const qsizetype characters = totalCharacters();
  const bool textGrew = characters != m_characters;
  m_characters = characters;
  if (countChanged) {
    // A new question or answer always brings the end into view.
    m_state.followsBottom = true;
    scrollToEnd();
  } else if (textGrew && m_state.followsBottom) {
    scrollToEnd();
  }
}

void CopilotTab::rebuild() {
  qDeleteAll(m_rows);
  m_rows.clear();
  while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  for (const ChatMessage& message : m_model.chatMessages()) {
    auto* row = new Row;
    row->id = message.id;
    row->question = message.role == ChatMessage::Role::User;
    const QUuid id = message.id;
    row->widget = new HoverRow([this, id](bool inside) { hoverRow(id, inside); }, m_content);
    auto* line = new QHBoxLayout(row->widget);
    line->setContentsMargins(0, 0, 0, 0);
    if (row->question) {
      line->addSpacing(sideRoom);
      line->addStretch(1);
    }
    row->bubble = new Bubble(row->question, row->widget);
    auto* inside = new QHBoxLayout(row->bubble);
    inside->setContentsMargins(12, 8, 12, 8);
    inside->setSpacing(6);
    const QColor muted = m_liquidGlass ? Theme::primaryLabel(this, 0.8) : Theme::secondaryLabel(this);
    row->thinking = new QWidget(row->bubble);
    auto* thinkingRow = new QHBoxLayout(row->thinking);
    thinkingRow->setContentsMargins(0, 0, 0, 0);
    thinkingRow->setSpacing(6);
    thinkingRow->addWidget(new ProgressSpinner(muted, 1.0, row->thinking));
    auto* thinkingText = new QLabel(QStringLiteral("Thinking\u2026"), row->thinking);
    thinkingText->setFont(Theme::systemFont(12));
    setTextColor(thinkingText, muted);
    thinkingRow->addWidget(thinkingText);
    inside->addWidget(row->thinking);
    if (row->question) {
      row->text = new QLabel(row->bubble);
      row->text->setWordWrap(true);
      row->text->setFont(Theme::systemFont(13));
      row->text->setTextInteractionFlags(Qt::TextSelectableByMouse);
      row->text->setTextFormat(Qt::PlainText);
      row->text->setAlignment(Qt::AlignRight);
      setTextColor(row->text, Theme::primaryLabel(this));
      inside->addWidget(row->text, 1);
    } else {
      row->answer = new QWidget(row->bubble);
      auto* holder = new QVBoxLayout(row->answer);
      holder->setContentsMargins(0, 0, 0, 0);
      inside->addWidget(row->answer, 1);
    }
    line->addWidget(row->bubble, row->question ? 0 : 1);
    if (!row->question) line->addSpacing(sideRoom);
    if (row->question) {
      // The bubble keeps its own width: the text's, up to what the row leaves.
      row->widget->setFit([row] {
        const int room = row->widget->width() - sideRoom - 24;
        const int text = row->text->fontMetrics().horizontalAdvance(row->shownText) + 2;
        row->text->setFixedWidth(std::max(1, std::min(room, text)));
      });
    }
    if (!row->question) {
      row->copy = new CopyAction(QStringLiteral("Copy answer"), 22, 12, false,
                                 [this, id] {
                                   for (const ChatMessage& m : m_model.chatMessages())
                                     if (m.id == id) return m.text;
                                   return QString();
                                 },
                                 row->widget);
      row->copy->resize(row->copy->sizeHint());
      row->copy->hide();
      row->widget->setCorner(row->copy);
    }
    m_rowsLayout->addWidget(row->widget);
    m_rows.append(row);
  }
}

void CopilotTab::updateRows() {
  const QList<ChatMessage>& messages = m_model.chatMessages();
  for (qsizetype i = 0; i < messages.size() && i < m_rows.size(); ++i) {
    const ChatMessage& message = messages.at(i);
    Row* row = m_rows.at(i);
    const bool thinking = message.text.isEmpty() && m_model.isChatting();
    row->thinking->setVisible(thinking);
    (row->question ? static_cast<QWidget*>(row->text) : row->answer)->setVisible(!thinking);
    if (row->shownText != message.text) {
      row->shownText = message.text;
      if (row->question)
        row->text->setText(message.text);
      else
        showAnswer(*row, message.text);
      row->widget->refit();
    }
    if (row->copy) {
      const bool offered = !message.text.isEmpty() && !isStreamingAnswer(m_model, message);
      row->copy->setVisible(offered);
      row->copy->setRevealed(m_state.hoveredAnswer == message.id);
      row->widget->placeCorner();
    }
  }
}

// Answers are model output: shown the way notes are, so markup of their own
// stays text, pictures are left out and links ask before they leave the app.
void CopilotTab::showAnswer(Row& row, const QString& text) {
  QLayout* holder = row.answer->layout();
  while (QLayoutItem* item = holder->takeAt(0)) {
    if (QWidget* old = item->widget()) old->deleteLater();
    delete item;
  }
  auto* rendered = new NotesMarkdownView(text, {}, row.answer);
  rendered->setAutoFillBackground(false);
  QPalette palette = rendered->palette();
  palette.setColor(QPalette::WindowText, Theme::primaryLabel(this));
  palette.setColor(QPalette::Text, Theme::primaryLabel(this));
  rendered->setPalette(palette);
  for (QLabel* label : rendered->findChildren<QLabel*>()) {
    label->setTextInteractionFlags(label->textInteractionFlags() | Qt::TextSelectableByMouse);
    label->setPalette(palette);
  }
  holder->addWidget(rendered);
}

void CopilotTab::hoverRow(const QUuid& id, bool inside) {
  const auto row = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row* r) { return r->id == id; });
  if (row == m_rows.end() || (*row)->question) return;  // questions ignore the pointer
  if (inside) {
    m_state.hoveredAnswer = id;
  } else if (m_state.hoveredAnswer == id) {
    // A row entered before this one reported its exit keeps the pointer.
    m_state.hoveredAnswer.reset();
  }
  updateRows();
}

QWidget* CopilotTab::rowOf(const QUuid& id) const {
  for (const Row* row : m_rows)
    if (row->id == id) return row->widget;
  return nullptr;
}

CopyAction* CopilotTab::copyButtonOf(const QUuid& id) const {
  for (const Row* row : m_rows)
    if (row->id == id && row->copy && !row->copy->isHidden()) return row->copy;
  return nullptr;
}

void CopilotTab::nearEndChanged() {
  const QScrollBar* bar = m_list->verticalScrollBar();
  const double contentHeight = m_content->height();
  const bool nearEnd = bar->value() + m_list->viewport()->height() >= contentHeight - followReach;
  if (nearEnd == m_nearEnd) return;
  m_nearEnd = nearEnd;
  m_state.followsBottom = nearEnd;
}

void CopilotTab::scrollToEnd() {
  m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->maximum());
  QTimer::singleShot(0, this, [self = QPointer<CopilotTab>(this)] {
    if (self && self->m_state.followsBottom)
      self->m_list->verticalScrollBar()->setValue(self->m_list->verticalScrollBar()->maximum());
  });
}

}  // namespace brevio
