#include "library/editor/NoteEditor.h"

#include "library/editor/FadingScrollView.h"
#include "library/editor/NoteDocument.h"
#include "library/editor/NoteLinks.h"
#include "library/editor/NoteTextView.h"
#include "platform/core/Clock.h"
#include "ui/UiEnvironment.h"

#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace brevio {

NoteEditor::NoteEditor(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_textView = new NoteTextView(this);
  layout->addWidget(m_textView);
  connect(m_textView->document(), &QTextDocument::contentsChanged, this, [this] {
    if (!m_loading) scheduleSave();
  });
  m_fades = new FadingScrollView(m_textView);
  m_scrollerInset = new QWidget(m_textView);
  m_scrollerInset->setObjectName(QStringLiteral("scrollerInset"));
  m_scrollerInset->setFixedHeight(0);
  m_textView->addScrollBarWidget(m_scrollerInset, Qt::AlignBottom);
  connect(m_textView, &NoteTextView::linkActivated, this, &NoteEditor::openLink);
}

NoteEditor::~NoteEditor() { flush(); }

void NoteEditor::load(const QString& markdown, const QString& baseFolder) {
  m_baseFolder = baseFolder;
  m_textView->setBaseFolder(baseFolder);
  if (markdown == m_lastSeen && !m_textView->document()->isEmpty()) return;
  m_loading = true;
  markdownToAttributed(markdown, *m_textView->document(), baseFolder);
  m_textView->document()->clearUndoRedoStacks();
  m_textView->applyClearances();
  m_loading = false;
  m_lastSeen = markdown;
  m_saveTimer.reset();
}

void NoteEditor::setOnDropFiles(std::function<QString(const QStringList&)> onDropFiles) {
  m_textView->setOnDropFiles(std::move(onDropFiles));
}

void NoteEditor::setEditable(bool editable) { m_textView->setReadOnly(!editable); }

void NoteEditor::setBottomInset(int points) {
  points = std::max(0, points);
  if (m_scrollerInset->height() != points || m_scrollerInset->minimumHeight() != points)
    m_scrollerInset->setFixedHeight(points);
  if (m_textView->bottomClearance() != points) m_textView->setBottomClearance(points);
}

int NoteEditor::bottomInset() const { return m_scrollerInset->minimumHeight(); }

void NoteEditor::setFades(double top, double bottom) {
  m_fades->configure(!UiEnvironment::screenshotSolid(this), top, bottom);
  m_textView->setTopClearance(int(top));
}

bool NoteEditor::openLink(const QString& href) {
  // Files go to the editor's own preview, which the text view shows.
  const NoteLinkAction action = noteLinkAction(href, m_baseFolder);
  if (action.kind == NoteLinkAction::Kind::preview) {
    m_textView->showPreview(action.path);
    return true;
  }
  return openNoteLink(href, m_baseFolder, this);
}

void NoteEditor::scheduleSave() {
  m_saveTimer = Clock::shared().schedule(std::chrono::milliseconds(kSaveDelayMs), [this] {
    m_saveTimer.reset();
    commit();
  });
}

void NoteEditor::flush() {
  m_saveTimer.reset();
  commit();
}

void NoteEditor::commit() {
  const QString markdown = attributedToMarkdown(*m_textView->document());
  if (markdown == m_lastSeen) return;
  m_lastSeen = markdown;
  if (m_onChange) m_onChange(markdown);
}

}  // namespace brevio
