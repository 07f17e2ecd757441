#include "library/tags/TagEditor.h"

#include "library/tags/TagChip.h"
#include "platform/core/Clock.h"
#include "ui/Icon.h"
#include "ui/IconGlyph.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace brevio {
namespace {

QString trimmedOf(QString text, const QString& characters) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && characters.contains(text[start])) ++start;
  while (end > start && characters.contains(text[end - 1])) --end;
  return text.mid(start, end - start);
}

bool containsIgnoringCase(const QStringList& list, const QString& text) {
  return std::any_of(list.begin(), list.end(),
                     [&](const QString& item) { return item.compare(text, Qt::CaseInsensitive) == 0; });
}

// One row of the suggestion menu: the tag glyph and the tag; the whole row
// takes the click.
class SuggestionRow : public QWidget {
 public:
  SuggestionRow(const QString& tag, std::function<void()> onPick, QWidget* parent)
      : QWidget(parent), m_tag(tag), m_onPick(std::move(onPick)) {
    setAttribute(Qt::WA_Hover);
    setAccessibleName(tag);
    setFixedHeight(int(std::ceil(QFontMetricsF(Theme::systemFont(11)).height())) + 10);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      QPainterPath shape;
      shape.addRoundedRect(QRectF(rect()), 8, 8);
      painter.fillPath(shape, Theme::primaryLabel(this, 0.08));
    }
    const double middle = height() / 2.0;
    paintIcon(painter, QRectF(8, middle - 6, 12, 12), AppIcon::tag, Theme::secondaryLabel(this));
    painter.setFont(Theme::systemFont(11));
    painter.setPen(Theme::primaryLabel(this));
    const QRectF text(26, 0, width() - 34, height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(m_tag, Qt::ElideRight, int(text.width())));
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (m_onPick) m_onPick();
  }

 private:
  QString m_tag;
  std::function<void()> m_onPick;
};

}  // namespace

QString normalizedTagEntry(const QString& draft) {
  QString entry = trimmedOf(draft, QStringLiteral(" #\n"));
  entry.replace(u',', u' ');
  entry.replace(QStringLiteral("  "), QStringLiteral(" "));
  return trimmedOf(entry, QStringLiteral(" \t"));
}

QString tagForEntry(const QString& draft, const QStringList& suggestions) {
  const QString entry = normalizedTagEntry(draft);
  for (const QString& suggestion : suggestions)
    if (suggestion.compare(entry, Qt::CaseInsensitive) == 0) return suggestion;
  return entry;
}

QStringList filteredTagSuggestions(const QStringList& suggestions, const QStringList& tags, const QString& draft) {
  const QString query = trimmedOf(draft, QStringLiteral(" #"));
  QStringList out;
  for (const QString& suggestion : suggestions) {
    if (containsIgnoringCase(tags, suggestion)) continue;
    if (!query.isEmpty() && !suggestion.contains(query, Qt::CaseInsensitive)) continue;
    out.append(suggestion);
  }
  return out;
}

std::optional<QStringList> addingTag(const QStringList& tags, const QString& tag) {
  if (containsIgnoringCase(tags, tag)) return std::nullopt;
  return tags + QStringList{tag};
}

QStringList removingTag(const QStringList& tags, const QString& tag) {
  QStringList out;
  for (const QString& item : tags)
    if (item.compare(tag, Qt::CaseInsensitive) != 0) out.append(item);
  return out;
}

// ---- Suggestion menu -------------------------------------------------------------

TagSuggestionMenu::TagSuggestionMenu(std::function<void(const QString&)> onPick, int cap, QWidget* parent)
    : QWidget(parent), m_onPick(std::move(onPick)), m_cap(cap) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kShadowSide, kShadowTop, kShadowSide, kShadowBottom);
  m_scroll = new QScrollArea(this);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setWidgetResizable(true);
  // No style sheet here: a transparent window colour would read as the dark
  // appearance to the rows below.
  m_scroll->setAutoFillBackground(false);
  m_scroll->viewport()->setAutoFillBackground(false);
  m_column = new QWidget(m_scroll);
  auto* column = new QVBoxLayout(m_column);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(0);
  m_scroll->setWidget(m_column);
  // The scroll area fills the widget it is given with the window colour of
  // the palette the menu inherited, the desktop's light one: the rows then
  // drew the dark appearance's white text on a light box over the card.
  m_column->setAutoFillBackground(false);
  outer->addWidget(m_scroll);
  setFixedSize(kWidth + 2 * kShadowSide, 0);
}

void TagSuggestionMenu::setTags(const QStringList& tags) {
  if (tags == m_tags) return;
  m_tags = tags;
  auto* column = static_cast<QVBoxLayout*>(m_column->layout());
  while (QLayoutItem* item = column->takeAt(0)) {
    // A row may be the one whose click rebuilt the menu: it goes later.
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setAccessibleName(QString());
      widget->deleteLater();
    }
    delete item;
  }
  int content = 8;
  for (const QString& tag : tags) {
    auto* row = new SuggestionRow(tag, [this, tag] { m_onPick(tag); }, m_column);
    column->addWidget(row);
    content += row->height();
  }
  m_cardHeight = tags.isEmpty() ? 0 : std::min(m_cap, content);
  setFixedSize(kWidth + 2 * kShadowSide, m_cardHeight == 0 ? 0 : m_cardHeight + kShadowTop + kShadowBottom);
}

QPoint TagSuggestionMenu::cardOffset() { return QPoint(kShadowSide, kShadowTop); }

QWidget* TagSuggestionMenu::rowFor(const QString& tag) const {
  for (QWidget* row : m_column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (row->accessibleName() == tag) return row;
  return nullptr;
}

void TagSuggestionMenu::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF card(kShadowSide, kShadowTop, kWidth, m_cardHeight);
  // A soft shadow 6 points down, then the card and its hairline.
  painter.setPen(Qt::NoPen);
  for (int i = 7; i > 0; --i) {
    painter.setBrush(QColor(0, 0, 0, int(0.12 * 255 / 7)));
    painter.drawRoundedRect(card.adjusted(-i, -i + 6, i, i + 6).intersected(QRectF(rect())), 12 + i, 12 + i);
  }
  QPainterPath shape;
  shape.addRoundedRect(card, 12, 12);
  const bool dark = Theme::isDark(this);
  painter.fillPath(shape, dark ? QColor::fromRgbF(0.17f, 0.17f, 0.18f) : QColor::fromRgbF(0.99f, 0.99f, 0.99f));
  painter.setPen(QPen(Theme::primaryLabel(this, 0.12), 0.5));
  painter.drawPath(shape);
}

// ---- Editor ------------------------------------------------------------------------

TagEditor::TagEditor(QStringList tags, QStringList suggestions, std::function<void(const QStringList&)> onChange,
                     QWidget* trailing, QWidget* parent)
    : QWidget(parent),
      m_tags(std::move(tags)),
      m_suggestions(std::move(suggestions)),
      m_onChange(std::move(onChange)),
      m_trailing(trailing) {
  setFixedHeight(22);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget(scroll);
  m_row = new QHBoxLayout(content);
  m_row->setContentsMargins(0, 0, 0, 0);
  m_row->setSpacing(6);
  m_row->addWidget(new IconGlyph(AppIcon::tag, content));
  m_field = new QLineEdit(content);
  m_field->setFrame(false);
  m_field->setFont(Theme::systemFont(11));
  m_field->setAccessibleName(QStringLiteral("Add a tag"));
  m_field->setToolTip(QStringLiteral("Tag this meeting: a client, a project, anything. Enter to add."));
  // Only the field's own background is set: a style sheet here would pin its
  // text to the palette of the moment it was built, before the window's
  // appearance reached it.
  QPalette seeThrough;
  seeThrough.setColor(QPalette::Base, Qt::transparent);
  m_field->setPalette(seeThrough);
  m_field->installEventFilter(this);
  m_row->addWidget(m_field);
  if (m_trailing) m_row->addWidget(m_trailing);
  m_row->addStretch();
  scroll->setWidget(content);
  // The scroll area fills what it is given; the row should show the page
  // it sits on (a grey band across the detail pane otherwise).
  content->setAutoFillBackground(false);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);

  m_menu = new TagSuggestionMenu([this](const QString& tag) { add(tag); }, 200, this);
  m_menu->hide();
  connect(m_field, &QLineEdit::textChanged, this, [this] { refreshMenu(); });
  connect(m_field, &QLineEdit::returnPressed, this, [this] { commit(); });
  rebuildChips();
}

TagEditor::~TagEditor() {
  m_closeWork.reset();
  if (m_menu && m_menu->parentWidget() != this) delete m_menu.data();
}

void TagEditor::setTags(const QStringList& tags) {
  if (tags == m_tags) return;
  m_tags = tags;
  rebuildChips();
}

void TagEditor::setSuggestions(const QStringList& suggestions) {
  m_suggestions = suggestions;
  refreshMenu();
}

int TagEditor::fieldWidth() const {
  if (!m_trailing || m_field->hasFocus() || !m_field->text().isEmpty()) return kFieldWidth;
  const QString placeholder = m_field->placeholderText();
  return int(std::ceil(QFontMetricsF(Theme::systemFont(11)).horizontalAdvance(placeholder))) + 2;
}

bool TagEditor::menuShown() const {
  return m_menuOpen && !filteredTagSuggestions(m_suggestions, m_tags, m_field->text()).isEmpty();
}

void TagEditor::commit() {
  const QString tag = tagForEntry(m_field->text(), m_suggestions);
  m_field->clear();
  if (tag.isEmpty()) return;
  add(tag);
}

void TagEditor::add(const QString& tag) {
  m_closeWork.reset();
  m_field->setFocus(Qt::OtherFocusReason);
  m_field->clear();
  const std::optional<QStringList> added = addingTag(m_tags, tag);
  if (!added) return;
  m_tags = *added;
  rebuildChips();
  if (m_onChange) m_onChange(m_tags);
}

void TagEditor::remove(const QString& tag) {
  m_tags = removingTag(m_tags, tag);
  rebuildChips();
  if (m_onChange) m_onChange(m_tags);
}

void TagEditor::rebuildChips() {
  for (QWidget* chip : m_chips) {
    m_row->removeWidget(chip);
    chip->hide();
    chip->deleteLater();
  }
  m_chips.clear();
  int at = 1;  // after the tag glyph
  for (const QString& tag : m_tags) {
    TagChip::Options options;
    options.onRemove = [this, tag] { remove(tag); };
    auto* chip = new TagChip(tag, options, m_field->parentWidget());
    m_row->insertWidget(at++, chip);
    m_chips.append(chip);
  }
  m_field->setPlaceholderText(m_tags.isEmpty() ? QStringLiteral("Add a tag\u2026") : QStringLiteral("Add\u2026"));
  m_field->setFixedWidth(fieldWidth());
  refreshMenu();
}

void TagEditor::refreshMenu() {
  m_menu->setTags(filteredTagSuggestions(m_suggestions, m_tags, m_field->text()));
  const bool shown = menuShown();
  if (shown) {
    // The menu hangs under the 22-point row, over whatever lies below it,
    // so it lives in the window rather than in the row.
    if (m_menu->parentWidget() != window()) m_menu->setParent(window());
    m_menu->move(mapTo(window(), QPoint(0, 26)) - TagSuggestionMenu::cardOffset());
    m_menu->raise();
  }
  m_menu->setVisible(shown);
}

void TagEditor::focusChanged(bool focused) {
  m_closeWork.reset();
  if (focused) {
    m_menuOpen = true;
    refreshMenu();
  } else {
    m_closeWork = Clock::shared().schedule(Milliseconds(kCloseDelayMs), [this] {
      m_menuOpen = false;
      refreshMenu();
    });
  }
  m_field->setFixedWidth(fieldWidth());
}

bool TagEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_field) {
    if (event->type() == QEvent::FocusIn) focusChanged(true);
    if (event->type() == QEvent::FocusOut) focusChanged(false);
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      m_field->clearFocus();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace brevio
