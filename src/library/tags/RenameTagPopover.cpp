#include "library/tags/RenameTagPopover.h"

#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevio {
namespace {

QString trimmedName(const QString& draft) {
  qsizetype start = 0, end = draft.size();
  const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
  while (start < end && blank(draft[start])) ++start;
  while (end > start && blank(draft[end - 1])) --end;
  return draft.mid(start, end - start);
}

QPushButton* plainButton(const QString& title, QFont::Weight weight, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setFlat(true);
  button->setFont(Theme::systemFont(11, weight));
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 4px; background: transparent; }"));
  return button;
}

void setInk(QWidget* widget, const QColor& ink) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::ButtonText, ink);
  palette.setColor(QPalette::WindowText, ink);
  widget->setPalette(palette);
}

}  // namespace

bool canRenameTag(const QString& draft, const QString& original) {
  const QString name = trimmedName(draft);
  return !name.isEmpty() && name.compare(original, Qt::CaseInsensitive) != 0;
}

RenameTagPopover::RenameTagPopover(const QString& original, std::function<void(const QString&)> onRename,
                                   std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), m_original(original), m_onRename(std::move(onRename)), m_onCancel(std::move(onCancel)) {
  setFixedWidth(kWidth);
  setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(10);
  auto* title = new QLabel(QStringLiteral("Rename tag"), this);
  title->setFont(Theme::systemFont(11));
  setInk(title, Theme::secondaryLabel(this));
  column->addWidget(title);
  m_field = new QLineEdit(original, this);
  m_field->setAccessibleName(QStringLiteral("New tag name"));
  m_field->setFont(Theme::systemFont(13));
  m_field->setFixedWidth(180);
  const QString ink = Theme::isDark(this) ? QStringLiteral("255,255,255") : QStringLiteral("0,0,0");
  m_field->setStyleSheet(QStringLiteral("QLineEdit { border: 0.5px solid rgba(%1,0.12); border-radius: 8px;"
                                        " padding: 6px 8px; background: rgba(%1,0.07); }")
                             .arg(ink));
  m_field->installEventFilter(this);
  column->addWidget(m_field);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addStretch();
  m_cancel = plainButton(QStringLiteral("Cancel"), QFont::Normal, this);
  setInk(m_cancel, Theme::secondaryLabel(this));
  m_rename = plainButton(QStringLiteral("Rename"), QFont::Medium, this);
  buttons->addWidget(m_cancel);
  buttons->addWidget(m_rename);
  column->addLayout(buttons);
  connect(m_cancel, &QPushButton::clicked, this, [this] {
    if (m_onCancel) m_onCancel();
  });
  connect(m_rename, &QPushButton::clicked, this, [this] {
    if (canSave() && m_onRename) m_onRename(trimmedName(m_field->text()));
  });
  connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
  connect(m_field, &QLineEdit::returnPressed, this, [this] { submit(); });
  refresh();
}

bool RenameTagPopover::canSave() const { return canRenameTag(m_field->text(), m_original); }

void RenameTagPopover::submit() {
  if (canSave()) {
    if (m_onRename) m_onRename(trimmedName(m_field->text()));
  } else if (m_onCancel) {
    m_onCancel();
  }
}

void RenameTagPopover::refresh() {
  const bool can = canSave();
  m_rename->setEnabled(can);
  setInk(m_rename, can ? Theme::primaryLabel(this) : Theme::tertiaryLabel(this));
}

void RenameTagPopover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  painter.fillPath(shape, Theme::isDark(this) ? QColor(44, 44, 48) : QColor(250, 250, 250));
  painter.setPen(QPen(Theme::primaryLabel(this, 0.12), 0.5));
  painter.drawPath(shape);
}

void RenameTagPopover::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The typing goes straight into the field.
  m_field->setFocus(Qt::PopupFocusReason);
  m_field->selectAll();
}

bool RenameTagPopover::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_field && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    if (m_onCancel) m_onCancel();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace brevio
