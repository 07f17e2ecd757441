#include "library/detail/SharedNoteReader.h"

#include "ui/NotesMarkdownView.h"
#include "library/sidebar/LibraryRowLabel.h"
#include "ui/Icon.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace brevio {
namespace {

constexpr int kColumnWidth = 780;

}  // namespace

QString sharedNoteByline(const SharedNoteItem& item, const QLocale& locale) {
  return QStringLiteral("Shared by ") + item.author + QStringLiteral(" \u00B7 ") + meetingDateTimeText(item.date, locale);
}

SharedNoteReader::SharedNoteReader(const SharedNoteItem& item, QWidget* parent) : QScrollArea(parent), m_item(item) {
  setObjectName(QStringLiteral("sharedNoteReader"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);

  auto* page = new QWidget(this);
  auto* centring = new QHBoxLayout(page);
  centring->setContentsMargins(20, 24, 20, 80);
  auto* columnHolder = new QWidget(page);
  columnHolder->setMaximumWidth(kColumnWidth);
  auto* column = new QVBoxLayout(columnHolder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  centring->addStretch(0);
  centring->addWidget(columnHolder, 1);
  centring->addStretch(0);

  // A teammate wrote these: they are shown as text, never read as markup.
  m_title = new QLabel(item.title, columnHolder);
  m_title->setTextFormat(Qt::PlainText);
  m_title->setObjectName(QStringLiteral("sharedNoteTitle"));
  m_title->setFont(Theme::systemFont(20, QFont::DemiBold));
  m_title->setWordWrap(true);
  m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(m_title);

  auto* bylineRow = new QHBoxLayout();
  bylineRow->setSpacing(6);
  auto* users = new Icon(AppIcon::users, 12, [](const QWidget* w) { return Theme::secondaryLabel(w); }, IconWeight::bold,
                         IconMotionVariant::standard, false, columnHolder);
  bylineRow->addWidget(users, 0, Qt::AlignVCenter);
  m_byline = new QLabel(sharedNoteByline(item), columnHolder);
  m_byline->setTextFormat(Qt::PlainText);
  m_byline->setObjectName(QStringLiteral("sharedNoteByline"));
  m_byline->setFont(Theme::systemFont(11));
  colourByline();
  bylineRow->addWidget(m_byline, 1, Qt::AlignVCenter);
  column->addLayout(bylineRow);

  // No toggle: the note stays exactly as it was received.
  m_body = new NotesMarkdownView(item.markdown, {}, columnHolder);
  column->addSpacing(14);
  column->addWidget(m_body);
  column->addStretch(1);
  setWidget(page);
  // The card's own surface shows through: the scroll area would fill its page.
  page->setAutoFillBackground(false);
}

}  // namespace brevio

namespace brevio {

void SharedNoteReader::colourByline() {
  QPalette secondary = m_byline->palette();
  secondary.setColor(QPalette::WindowText, Theme::secondaryLabel(this));
  m_byline->setPalette(secondary);
}

// The byline's secondary colour follows a switch between light and dark.
void SharedNoteReader::changeEvent(QEvent* event) {
  QScrollArea::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && m_byline) colourByline();
}

}  // namespace brevio
