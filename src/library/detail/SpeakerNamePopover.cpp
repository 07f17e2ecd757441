#include "library/detail/SpeakerNamePopover.h"

#include "speech/speakers/SpeakerNameLists.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace brevio {

SpeakerNamePopover::SpeakerNamePopover(const QString& original, const QStringList& others, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_original(original) {
  setFixedWidth(208);
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(10);

  auto* title = new QLabel(QStringLiteral("Rename ") + original, this);
  title->setFont(Theme::systemFont(11));
  title->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(title);

  m_field = new QLineEdit(this);
  m_field->setFont(Theme::systemFont(13));
  m_field->setAccessibleName(QStringLiteral("Speaker name"));
  layout->addWidget(m_field);
  connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
  connect(m_field, &QLineEdit::returnPressed, this, [this] { commit(); });

  if (!others.isEmpty()) {
    auto* same = new QToolButton(this);
    same->setText(QStringLiteral("Same person as…"));
    same->setFont(Theme::systemFont(11));
    same->setAutoRaise(true);
    same->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(same);
    for (const QString& other : others) menu->addAction(other, this, [this, other] { pick(other); });
    same->setMenu(menu);
    layout->addWidget(same);
  }

  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  row->addStretch();
  auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton->setFlat(true);
  cancelButton->setFont(Theme::systemFont(11));
  connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
  m_rename = new QPushButton(QStringLiteral("Rename"), this);
  m_rename->setFlat(true);
  m_rename->setFont(Theme::systemFont(11, QFont::Medium));
  connect(m_rename, &QPushButton::clicked, this, [this] { commit(); });
  row->addWidget(cancelButton);
  row->addWidget(m_rename);
  layout->addLayout(row);
  refresh();
}

void SpeakerNamePopover::setDraft(const QString& draft) {
  m_field->setText(draft);
  m_field->selectAll();
  m_field->setFocus();
}

QString SpeakerNamePopover::draft() const { return m_field->text(); }

bool SpeakerNamePopover::isValid() const { return isAcceptableRename(m_original, cleanSpeakerName(draft())); }

void SpeakerNamePopover::refresh() { m_rename->setEnabled(isValid()); }

void SpeakerNamePopover::finish(std::function<void()> action) {
  if (m_done) return;
  m_done = true;
  hide();
  if (action) action();
  deleteLater();
}

void SpeakerNamePopover::commit() {
  if (!isValid()) return cancel();
  const QString name = cleanSpeakerName(draft());
  auto onRename = m_onRename;
  finish([onRename, name] {
    if (onRename) onRename(name);
  });
}

void SpeakerNamePopover::cancel() { finish(m_onCancel); }

void SpeakerNamePopover::pick(const QString& other) {
  auto onRename = m_onRename;
  finish([onRename, other] {
    if (onRename) onRename(other);
  });
}

}  // namespace brevio
