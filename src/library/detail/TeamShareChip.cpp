#include "library/detail/TeamShareChip.h"

#include "library/tags/TagChip.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

#include <qcoro/qcorotask.h>

namespace brevio {

namespace {

TagChip::Options chipOptions(const QString& spoken) {
  TagChip::Options options;
  options.leading = AppIcon::users;
  options.accessibility = spoken;
  return options;
}

void runDetached(QCoro::Task<void> task) { Q_UNUSED(task); }

}  // namespace

TeamShareChipMenu::TeamShareChipMenu(const MeetingNote& note, TeamLibraryModel& model, QWidget* parent)
    : QToolButton(parent), m_note(note), m_model(model) {
  setObjectName(QStringLiteral("teamShareChip"));
  setAccessibleName(QStringLiteral("Shared with ") + model.teamLabel());
  setPopupMode(QToolButton::InstantPopup);
  setCursor(Qt::PointingHandCursor);
  setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  auto* menu = new QMenu(this);
  QAction* audience = menu->addAction(model.audienceLine());
  audience->setEnabled(false);
  menu->addSeparator();
  menu->addAction(QStringLiteral("Stop sharing"), this, [this] { runDetached(m_model.stopSharing(m_note)); });
  connect(menu, &QMenu::aboutToShow, this, [this, audience] { audience->setText(m_model.audienceLine()); });
  setMenu(menu);
}

QSize TeamShareChipMenu::sizeHint() const {
  return TagChip::chipSize(QStringLiteral("Shared"), AppIcon::users);
}

void TeamShareChipMenu::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  TagChip::paint(painter, QRectF(rect()), QStringLiteral("Shared"),
                 chipOptions(QStringLiteral("Shared with ") + m_model.teamLabel()), underMouse(), this);
}

TeamShareChip::TeamShareChip(const MeetingNote& note, TeamLibraryModel& model, QWidget* parent)
    : QWidget(parent), m_note(note), m_model(model) {
  setObjectName(QStringLiteral("teamShareChipRow"));
  m_row = new QHBoxLayout(this);
  m_row->setContentsMargins(0, 0, 0, 0);
  m_row->setSpacing(6);
  connect(&m_model, &TeamLibraryModel::changed, this, [this] { rebuild(); });
  rebuild();
}

void TeamShareChip::setNote(const MeetingNote& note) {
  m_note = note;
  rebuild();
}

void TeamShareChip::rebuild() {
  const TeamShareState state = m_model.shareState(m_note);
  // The model's last word about sharing: a short receipt, or what failed.
  const std::optional<QString> line = m_model.lastError() ? m_model.lastError() : m_model.receipt();
  if (state == m_shown && line == m_line && m_built) return;
  m_built = true;
  m_shown = state;
  m_line = line;
  while (QLayoutItem* item = m_row->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  switch (state) {
    case TeamShareState::unavailable:
    case TeamShareState::notShared:
      break;
    case TeamShareState::sharing:
      m_row->addWidget(new TagChip(QStringLiteral("Sharing\u2026"),
                                   chipOptions(QStringLiteral("Sharing with ") + m_model.teamLabel()), this));
      break;
    case TeamShareState::shared:
    case TeamShareState::changed: {
      m_row->addWidget(new TeamShareChipMenu(m_note, m_model, this));
      if (state == TeamShareState::shared) break;
      auto* notice = new QLabel(QStringLiteral("Changes not shared"), this);
      notice->setTextFormat(Qt::PlainText);
      notice->setFont(Theme::systemFont(11));
      notice->setForegroundRole(QPalette::PlaceholderText);
      m_row->addWidget(notice);
      auto* shareChanges = new QPushButton(QStringLiteral("Share changes"), this);
      shareChanges->setObjectName(QStringLiteral("shareChanges"));
      shareChanges->setFlat(true);
      shareChanges->setCursor(Qt::PointingHandCursor);
      shareChanges->setFont(Theme::systemFont(11, QFont::DemiBold));
      shareChanges->setStyleSheet(QStringLiteral("QPushButton { padding: 2px 8px; border: none; }"));
      connect(shareChanges, &QPushButton::clicked, this, [this] { runDetached(m_model.share(m_note)); });
      m_row->addWidget(shareChanges);
      break;
    }
  }
  if (line && state != TeamShareState::unavailable) {
    auto* text = new QLabel(*line, this);
    text->setObjectName(QStringLiteral("teamShareLine"));
    text->setTextFormat(Qt::PlainText);
    text->setFont(Theme::systemFont(11));
    text->setForegroundRole(QPalette::PlaceholderText);
    m_row->addWidget(text);
  }
  setVisible(m_row->count() > 0);
}

}  // namespace brevio
