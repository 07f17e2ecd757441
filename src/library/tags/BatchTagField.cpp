#include "library/tags/BatchTagField.h"

#include "library/tags/TagEditor.h"
#include "platform/core/Clock.h"
#include "ui/Icon.h"
#include "ui/IconGlyph.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace brevio {
namespace {

QString strippedQuery(const QString& draft) {
  qsizetype start = 0, end = draft.size();
  const auto strip = [](QChar c) { return c == u' ' || c == u'#'; };
  while (start < end && strip(draft[start])) ++start;
  while (end > start && strip(draft[end - 1])) --end;
  return draft.mid(start, end - start);
}

}  // namespace

QStringList batchTagSuggestions(const QStringList& suggestions, const QString& draft) {
  const QString query = strippedQuery(draft);
  if (query.isEmpty()) return suggestions;
  QStringList out;
  for (const QString& suggestion : suggestions)
    if (suggestion.contains(query, Qt::CaseInsensitive)) out.append(suggestion);
  return out;
}

BatchTagField::BatchTagField(QStringList suggestions, std::function<void(const QString&)> onApply, QWidget* parent)
    : QWidget(parent), m_suggestions(std::move(suggestions)), m_onApply(std::move(onApply)) {
  setAccessibleName(QStringLiteral("Tag every selected meeting"));
  setToolTip(QStringLiteral("Adds this tag to every selected meeting. Enter to add."));
  setFixedWidth(kWidth);
  setCursor(Qt::IBeamCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 5, 10, 5);
  row->setSpacing(6);
  row->addWidget(new IconGlyph(AppIcon::tag, this));
  m_field = new QLineEdit(this);
  m_field->setFrame(false);
  m_field->setFont(Theme::systemFont(11));
  m_field->setPlaceholderText(QStringLiteral("Tag all selected\u2026"));
  m_field->setAccessibleName(QStringLiteral("Tag every selected meeting"));
  m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
  m_field->installEventFilter(this);
  row->addWidget(m_field, 1);
  m_menu = new TagSuggestionMenu([this](const QString& tag) { apply(tag); }, 200, this);
  m_menu->hide();
  connect(m_field, &QLineEdit::textChanged, this, [this] { refreshMenu(); });
  connect(m_field, &QLineEdit::returnPressed, this, [this] { commit(); });
}

BatchTagField::~BatchTagField() {
  m_closeWork.reset();
  if (m_menu && m_menu->parentWidget() != this) delete m_menu.data();
}

TagSuggestionMenu* BatchTagField::menu() const { return m_menu; }

bool BatchTagField::menuShown() const {
  return m_menuOpen && !batchTagSuggestions(m_suggestions, m_field->text()).isEmpty();
}

void BatchTagField::setFocusRequest(int request) {
  if (request == m_focusRequest) return;
  m_focusRequest = request;
  m_field->setFocus(Qt::OtherFocusReason);
}

void BatchTagField::commit() {
  const QString tag = tagForEntry(m_field->text(), m_suggestions);
  m_field->clear();
  if (tag.isEmpty()) return;
  apply(tag);
}

void BatchTagField::apply(const QString& tag) {
  m_closeWork.reset();
  m_field->setFocus(Qt::OtherFocusReason);
  m_field->clear();
  if (m_onApply) m_onApply(tag);
}

void BatchTagField::refreshMenu() {
  m_menu->setTags(batchTagSuggestions(m_suggestions, m_field->text()));
  const bool shown = menuShown();
  if (shown) {
    if (m_menu->parentWidget() != window()) m_menu->setParent(window());
    m_menu->move(mapTo(window(), QPoint(0, 32)) - TagSuggestionMenu::cardOffset());
    m_menu->raise();
  }
  m_menu->setVisible(shown);
}

void BatchTagField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF capsule = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
  QPainterPath shape;
  shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
  painter.fillPath(shape, Theme::primaryLabel(this, 0.07));
  painter.setPen(QPen(Theme::primaryLabel(this, 0.12), 0.5));
  painter.drawPath(shape);
}

bool BatchTagField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_field) {
    if (event->type() == QEvent::FocusIn) {
      m_closeWork.reset();
      m_menuOpen = true;
      refreshMenu();
    } else if (event->type() == QEvent::FocusOut) {
      m_closeWork = Clock::shared().schedule(Milliseconds(TagEditor::kCloseDelayMs), [this] {
        m_menuOpen = false;
        refreshMenu();
      });
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      m_field->clearFocus();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace brevio
