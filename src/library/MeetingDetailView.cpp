#include "library/MeetingDetailView.h"

#include "ui/Theme.h"
#include "ui/TranscriptText.h"
#include "vault/VaultStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace brevio {
namespace {

QString dateLine(const MeetingNote& note) {
  QStringList parts;
  if (note.date) parts << QLocale::system().toString(note.date->toLocalTime(), QStringLiteral("dddd d MMMM yyyy, HH:mm"));
  if (!note.attendees.isEmpty()) parts << note.attendees.join(QStringLiteral(", "));
  return parts.join(QStringLiteral("  \u00B7  "));
}

QPushButton* tabButton(const QString& title, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setCheckable(true);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(Theme::systemFont(12, QFont::Medium));
  return button;
}

}  // namespace

MeetingDetailView::MeetingDetailView(const MeetingNote& note, int tab, QWidget* parent)
    : QWidget(parent), m_note(note), m_tab(tab) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 0, 32, 0);
  layout->setSpacing(8);

  m_title = new QLabel(note.title.isEmpty() ? QStringLiteral("Untitled meeting") : note.title, this);
  m_title->setFont(Theme::systemFont(22, QFont::DemiBold));
  m_title->setWordWrap(true);
  m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_title->setAccessibleName(QStringLiteral("Meeting title"));
  layout->addWidget(m_title);

  const QString meta = dateLine(note);
  if (!meta.isEmpty()) {
    auto* line = new QLabel(meta, this);
    line->setFont(Theme::systemFont(12));
    line->setForegroundRole(QPalette::PlaceholderText);
    line->setWordWrap(true);
    layout->addWidget(line);
  }
  if (!note.tags.isEmpty()) {
    QStringList tags;
    for (const QString& tag : note.tags) tags << u'#' + tag;
    auto* line = new QLabel(tags.join(u' '), this);
    line->setFont(Theme::systemFont(12, QFont::Medium));
    line->setAccessibleName(QStringLiteral("Tags"));
    layout->addWidget(line);
  }

  auto* tabs = new QHBoxLayout();
  tabs->setSpacing(4);
  m_notesTab = tabButton(QStringLiteral("Notes"), this);
  m_transcriptTab = tabButton(QStringLiteral("Transcript"), this);
  tabs->addWidget(m_notesTab);
  tabs->addWidget(m_transcriptTab);
  tabs->addStretch();
  layout->addSpacing(6);
  layout->addLayout(tabs);
  connect(m_notesTab, &QPushButton::clicked, this, [this] { setTab(0); });
  connect(m_transcriptTab, &QPushButton::clicked, this, [this] { setTab(1); });

  m_body = new QTextBrowser(this);
  m_body->setFrameShape(QFrame::NoFrame);
  m_body->setOpenExternalLinks(false);
  m_body->setOpenLinks(false);
  m_body->setFont(Theme::systemFont(13));
  m_body->viewport()->setAutoFillBackground(false);
  m_body->setAttribute(Qt::WA_TranslucentBackground);
  m_body->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; color: %1; }")
                            .arg(Theme::primaryLabel(this).name()));
  layout->addWidget(m_body, 1);
  showTab();
}

void MeetingDetailView::setTab(int tab) {
  if (tab == m_tab) {
    showTab();
    return;
  }
  m_tab = tab;
  showTab();
  Q_EMIT tabChanged(tab);
}

void MeetingDetailView::showTab() {
  m_notesTab->setChecked(m_tab == 0);
  m_transcriptTab->setChecked(m_tab != 0);
  if (m_tab == 0) {
    const QString notes = VaultStore::notesBody(m_note.body);
    if (notes.trimmed().isEmpty())
      m_body->setPlainText(m_note.summary);
    else
      m_body->setMarkdown(notes);
  } else {
    const QString transcript = transcriptPlainText(VaultStore::transcriptLines(m_note.body));
    m_body->setPlainText(transcript.isEmpty() ? QStringLiteral("This meeting has no transcript.") : transcript);
  }
}

QString MeetingDetailView::bodyText() const { return m_body->toPlainText(); }

}  // namespace brevio
