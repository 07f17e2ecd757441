#include "library/detail/MeetingDetailView.h"

#include "devices/IPhoneNotesGrant.h"
#include "library/detail/NoteEditParts.h"
#include "library/detail/TeamShareChip.h"
#include "library/detail/TranscriptPlayerView.h"
#include "recording/AudioPlayback.h"
#include "library/editor/NoteAttachments.h"
#include "library/editor/NoteTextView.h"
#include "library/sidebar/LibraryRowLabel.h"
#include "library/sidebar/LibraryTexts.h"
#include "library/tags/TagEditor.h"
#include "library/window/AppIcon.h"
#include "library/window/LibraryServices.h"
#include "meeting/MeetingPipeline.h"
#include "screen/ScreenFramesList.h"
#include "ui/EmptyState.h"
#include "ui/SegmentToggle.h"
#include "ui/Theme.h"
#include "ui/TranscriptText.h"
#include "vault/VaultStore.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace brevio {
namespace {

QString styleName(const std::optional<NoteStyle>& style) {
  return noteStyleDisplayName(style.value_or(NoteStyle::Minutes));
}

std::optional<NoteStyle> styleOf(const QString& text) {
  const auto raw = VaultStore::frontmatterValue(QStringLiteral("style"), text);
  return raw ? noteStyleFromRawValue(*raw) : std::nullopt;
}

std::optional<QString> audioFileOf(const MeetingNote& note) {
  const auto file = VaultStore::audioURL(note.body);
  if (!file || !QFileInfo(*file).isFile()) return std::nullopt;
  return file;
}

QString earlyStopLine(const MeetingNote& note) {
  const auto raw = VaultStore::frontmatterValue(QStringLiteral("capture_ended_early"), note.body);
  if (!raw) return {};
  const QDateTime when = QDateTime::fromString(*raw, Qt::ISODate);
  if (!when.isValid()) return {};
  return QStringLiteral("Recording stopped at ") +
         shortTimeText(when.toLocalTime().time()) +
         QStringLiteral(". The rest of the meeting isn't in this note.");
}

QLabel* smallSecondary(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(Theme::systemFont(12));
  label->setForegroundRole(QPalette::PlaceholderText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

MeetingDetailView::MeetingDetailView(const MeetingNote& note, int tab, QWidget* parent)
    : MeetingDetailView(note, tab, std::nullopt, parent) {}

MeetingDetailView::MeetingDetailView(const MeetingNote& note, int tab, std::optional<ScreenFrameSet> screenFrames,
                                     QWidget* parent)
    : QWidget(parent),
      m_note(note),
      m_tab(tab),
      m_title(note.title),
      m_summary(note.summary),
      m_notesText(VaultStore::notesBody(note.body)),
      m_style(styleOf(note.body)),
      m_screenFrames(std::move(screenFrames)) {
  if (!isExample()) m_writeBase->note = VaultStore::readRevised(note.id);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  buildHeader(layout);

  m_content = new QStackedWidget(this);
  layout->addWidget(m_content, 1);
  m_notesPane = new QWidget(m_content);
  auto* notesLayout = new QVBoxLayout(m_notesPane);
  notesLayout->setContentsMargins(16, 0, 16, 0);
  m_content->addWidget(m_notesPane);

  m_player = makePlayer(VaultStore::transcriptLines(note.body));
  m_content->addWidget(m_player);
  if (m_screenFrames && !isExample()) {
    m_screenList = new ScreenFramesList(*m_screenFrames, m_content);
    m_content->addWidget(m_screenList);
  }
  rebuildNotesPane();
  showTab();
}

MeetingDetailView::~MeetingDetailView() {
  *m_alive = false;
  // The last typing before the view goes still reaches the file.
  m_editorHandle.flush();
  if (NoteEditor* editor = m_editorHandle.editor()) editor->setOnChange({});
}

bool MeetingDetailView::holdsCurrentRevision() const {
  if (isExample()) return false;
  const std::optional<VaultStore::NoteRevision> current = VaultStore::revision(m_note.id);
  return current == m_writeBase->revision() || (m_diskShown && current == m_diskShown);
}

bool MeetingDetailView::isExample() const { return isExampleNoteId(m_note.id); }

void MeetingDetailView::buildHeader(QVBoxLayout* layout) {
  auto* header = new QWidget(this);
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(20, 24, 20, 10);
  column->setSpacing(6);

  m_titleStack = new QStackedWidget(header);
  auto* display = new QWidget(m_titleStack);
  auto* displayColumn = new QVBoxLayout(display);
  displayColumn->setContentsMargins(0, 0, 0, 0);
  displayColumn->setSpacing(3);
  m_titleLabel = new QLabel(display);
  m_titleLabel->setFont(Theme::systemFont(20, QFont::DemiBold));
  m_titleLabel->setWordWrap(true);
  m_titleLabel->setTextFormat(Qt::PlainText);
  m_titleLabel->setAccessibleName(QStringLiteral("Meeting title"));
  m_subLabel = smallSecondary({}, display);
  m_subLabel->setTextFormat(Qt::PlainText);
  displayColumn->addWidget(m_titleLabel);
  displayColumn->addWidget(m_subLabel);
  if (!isExample()) {
    display->setToolTip(QStringLiteral("Double-click to edit the name or summary"));
    display->installEventFilter(this);
    m_titleLabel->installEventFilter(this);
    m_subLabel->installEventFilter(this);
  }
  m_titleStack->addWidget(display);

  auto* edit = new QWidget(m_titleStack);
  auto* editColumn = new QVBoxLayout(edit);
  editColumn->setContentsMargins(0, 0, 0, 0);
  editColumn->setSpacing(3);
  m_titleField = new QLineEdit(edit);
  m_titleField->setPlaceholderText(QStringLiteral("Title"));
  m_titleField->setFrame(false);
  m_titleField->setFont(Theme::systemFont(20, QFont::DemiBold));
  m_titleField->setAccessibleName(QStringLiteral("Title"));
  m_summaryField = new QLineEdit(edit);
  m_summaryField->setPlaceholderText(QStringLiteral("Short summary"));
  m_summaryField->setFrame(false);
  m_summaryField->setFont(Theme::systemFont(12));
  m_summaryField->setAccessibleName(QStringLiteral("Short summary"));
  editColumn->addWidget(m_titleField);
  editColumn->addWidget(m_summaryField);
  connect(m_titleField, &QLineEdit::returnPressed, this, [this] { m_summaryField->setFocus(); });
  connect(m_summaryField, &QLineEdit::returnPressed, this, [this] { commitTitleAndSummary(); });
  m_titleField->installEventFilter(this);
  m_summaryField->installEventFilter(this);
  m_titleStack->addWidget(edit);
  column->addWidget(m_titleStack);
  showTitleBlock();

  const QString early = earlyStopLine(m_note);
  if (!early.isEmpty()) column->addWidget(smallSecondary(early, header));
  layout->addWidget(header);

  if (isExample()) return;
  auto* tagRow = new QWidget(this);
  auto* row = new QHBoxLayout(tagRow);
  row->setContentsMargins(18, 0, 18, 10);
  row->setSpacing(24);
  m_rewrite = new QToolButton(tagRow);
  m_rewrite->setAutoRaise(true);
  m_rewrite->setPopupMode(QToolButton::InstantPopup);
  m_rewrite->setFont(Theme::systemFont(12));
  m_rewrite->setToolTip(QStringLiteral("Rewrite this note in another style"));
  m_rewrite->setAccessibleName(QStringLiteral("Rewrite as"));
  m_rewrite->setObjectName(QStringLiteral("rewriteAsMenu"));
  m_rewrite->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  auto* menu = new QMenu(m_rewrite);
  for (const NoteStyle style : allNoteStyles()) {
    QAction* action = menu->addAction(noteStyleDisplayName(style));
    action->setData(noteStyleRawValue(style));
    connect(action, &QAction::triggered, this, [this, style] { regenerate(style); });
  }
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    for (QAction* action : menu->actions()) {
      action->setCheckable(m_style.has_value());
      action->setChecked(m_style && action->data().toString() == noteStyleRawValue(*m_style));
    }
  });
  m_rewrite->setMenu(menu);
  row->addWidget(m_rewrite);
  m_tagEditor = new TagEditor(m_note.tags, {}, [this](const QStringList& tags) { saveTags(tags); }, nullptr, tagRow);
  m_tagEditor->setAccessibleName(QStringLiteral("Tags"));
  row->addWidget(m_tagEditor);
  m_tagRow = row;
  row->addStretch();
  layout->addWidget(tagRow);
  refreshRewriteControl();

  auto* tabRow = new QWidget(this);
  auto* tabs = new QHBoxLayout(tabRow);
  tabs->setContentsMargins(18, 0, 18, 8);
  QStringList labels{QStringLiteral("Notes"), QStringLiteral("Transcript")};
  if (m_screenFrames) labels << QStringLiteral("Screen");
  m_tabs = new SegmentToggle(labels, shownTab(), tabRow);
  m_tabs->setAccessibleName(QStringLiteral("Tabs"));
  connect(m_tabs, &SegmentToggle::selectionChanged, this, [this](int tab) { setTab(tab); });
  tabs->addWidget(m_tabs);
  tabs->addStretch();
  layout->addWidget(tabRow);
}

void MeetingDetailView::showTitleBlock() {
  m_titleStack->setCurrentIndex(m_editing ? 1 : 0);
  m_titleLabel->setText(m_title.isEmpty() ? QStringLiteral("Untitled meeting") : m_title);
  QString sub = m_summary;
  if (sub.isEmpty() && m_note.date)
    sub = meetingDateTimeText(*m_note.date);
  m_subLabel->setText(sub);
  m_subLabel->setVisible(!sub.isEmpty());
}

void MeetingDetailView::beginEditing() {
  if (isExample() || m_editing) return;
  m_editing = true;
  m_titleField->setText(m_title);
  m_summaryField->setText(m_summary);
  showTitleBlock();
  m_titleField->setFocus();
}

void MeetingDetailView::setTitleBuffer(const QString& title) { m_titleField->setText(title); }
void MeetingDetailView::setSummaryBuffer(const QString& summary) { m_summaryField->setText(summary); }

void MeetingDetailView::commitTitleAndSummary() {
  if (!m_editing) return;
  QString title = m_titleField->text().trimmed();
  if (title.isEmpty()) title = m_note.title;
  QString summary = m_summaryField->text();
  summary.replace(u'\n', u' ');
  summary = summary.trimmed();
  m_title = title;
  m_summary = summary;
  m_editing = false;
  showTitleBlock();
  if (title == m_note.title && summary == m_note.summary) return;
  const QString file = m_note.id;
  QPointer<MeetingDetailView> self(this);
  queueWrite({[file, title, summary] { return VaultStore::editNote(file, title, summary); },
              NoteEditParts::titleAndSummary, QStringLiteral("the title and summary"), [self, title, summary] {
                if (!self || self->m_editing) return;
                self->m_title = title;
                self->m_summary = summary;
                self->showTitleBlock();
              }});
}

// A style sheet pins a widget to the palette it was first styled with, so
// the editor and the rewrite control would keep the old appearance's text
// colours after a switch between light and dark.
void MeetingDetailView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) passPaletteToStyledChildren();
}

void MeetingDetailView::passPaletteToStyledChildren() {
  // An inherited palette resolves nothing of its own and would set the
  // desktop's colours back; every role is passed on explicitly.
  QPalette colours = palette();
  colours.setResolveMask(~QPalette::ResolveMask(0));
  if (m_rewrite) m_rewrite->setPalette(colours);
  if (NoteEditor* editor = m_editorHandle.editor()) editor->textView()->setPalette(colours);
}

bool MeetingDetailView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && !m_editing &&
      (watched == m_titleLabel || watched == m_subLabel || watched == m_titleStack->widget(0))) {
    beginEditing();
    return true;
  }
  if ((watched == m_titleField || watched == m_summaryField) && m_editing) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      commitTitleAndSummary();
      return true;
    }
    if (event->type() == QEvent::FocusOut) {
      // Commits once focus has left both fields, not when it moves between them.
      QPointer<MeetingDetailView> self(this);
      QMetaObject::invokeMethod(this, [self] {
        if (!self || !self->m_editing) return;
        QWidget* focus = QApplication::focusWidget();
        if (focus != self->m_titleField && focus != self->m_summaryField) self->commitTitleAndSummary();
      }, Qt::QueuedConnection);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MeetingDetailView::setRegenerateNotes(RegenerateNotes regenerate) {
  m_regenerate = std::move(regenerate);
  refreshRewriteControl();
  rebuildNotesPane();
}

void MeetingDetailView::setBrainConfigured(bool configured, const QString& missingReason) {
  if (configured == m_brainConfigured && missingReason == m_brainMissingReason) return;
  m_brainConfigured = configured;
  m_brainMissingReason = missingReason;
  rebuildNotesPane();
}

void MeetingDetailView::setTeam(TeamLibraryModel& team) {
  if (m_shareChip || !m_tagRow) return;
  m_shareChip = new TeamShareChip(m_note, team, m_tagRow->parentWidget());
  // Beside the tags, before the stretch that closes the row.
  m_tagRow->insertWidget(m_tagRow->count() - 1, m_shareChip);
}

void MeetingDetailView::takeFreshNote(const MeetingNote& note) {
  // A reload that has not caught up with the latest write yet brings the
  // note this view already took.
  if (isExample() || note.id != m_note.id || note.body == m_note.body) return;
  takeNote(note, false);
}

void MeetingDetailView::takeNote(const MeetingNote& note, bool overTyping) {
  const QList<AttributedLine> lines = VaultStore::transcriptLines(note.body);
  const bool transcriptChanged = lines != VaultStore::transcriptLines(m_note.body);
  m_note = note;
  if (m_shareChip) m_shareChip->setNote(note);
  m_style = styleOf(note.body);
  if (!m_editing) {
    m_title = note.title;
    m_summary = note.summary;
    showTitleBlock();
  }
  if (m_tagEditor &&
      (overTyping || (!m_tagEditor->hasFocus() && !m_tagEditor->isAncestorOf(QApplication::focusWidget()))))
    m_tagEditor->setTags(note.tags);
  if (transcriptChanged && m_player) replacePlayer(lines);
}

TranscriptPlayerView* MeetingDetailView::makePlayer(const QList<AttributedLine>& lines) {
  QPointer<MeetingDetailView> self(this);
  TranscriptPlayerView::RenameSpeaker rename;
  if (!isExample()) rename = [self](const QString& from, const QString& to) {
    if (self) self->renameSpeaker(from, to);
  };
  return new TranscriptPlayerView(lines, audioFileOf(m_note), rename, nullptr, m_content);
}

// A renamed speaker reaches the open transcript: the player is built anew
// from the fresh lines, on the tab it was on.
void MeetingDetailView::replacePlayer(const QList<AttributedLine>& lines) {
  const int index = m_content->indexOf(m_player);
  const bool shown = m_content->currentWidget() == m_player;
  // A renamed speaker gives new lines, not a new recording: the listener
  // stays where they were, playing or not.
  const double position = m_player->playback().currentTime();
  const bool playing = m_player->playback().isPlaying();
  m_player->playback().stop();
  TranscriptPlayerView* player = makePlayer(lines);
  if (playing)
    player->playback().play(position);
  else
    player->playback().seek(position);
  m_content->insertWidget(index, player);
  m_content->removeWidget(m_player);
  m_player->hide();
  m_player->deleteLater();
  m_player = player;
  if (shown) m_content->setCurrentWidget(m_player);
}

void MeetingDetailView::refreshRewriteControl() {
  if (!m_rewrite) return;
  m_rewrite->setVisible(bool(m_regenerate) && !m_notesText.isEmpty());
  m_rewrite->setEnabled(!m_regenerating);
  m_rewrite->setText(m_regenerating ? QStringLiteral("Style  Rewriting…")
                                    : QStringLiteral("Style  ") + styleName(m_style) + QStringLiteral(" \u25BE"));
}

void MeetingDetailView::rebuildNotesPane() {
  auto* layout = static_cast<QVBoxLayout*>(m_notesPane->layout());
  if (!m_notesText.isEmpty()) {
    NoteEditor* editor = m_editorHandle.editor();
    if (!editor) {
      while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
      }
      editor = new NoteEditor(m_notesPane);
      editor->setBottomInset(96);
      editor->setFades(26, 96);
      m_editorHandle.attach(editor);
      layout->addWidget(editor);
      QPointer<MeetingDetailView> self(this);
      if (!isExample()) {
        editor->setOnChange([self](const QString& markdown) {
          if (!self) return;
          self->m_notesText = markdown;
          const QString file = self->m_note.id;
          self->queueWrite({[file, markdown] { return VaultStore::saveNotesBody(file, markdown); },
                            NoteEditParts::notes, QStringLiteral("the notes"), [self, markdown] {
                              if (!self || self->m_notesText == markdown) return;
                              self->m_notesText = markdown;
                              self->rebuildNotesPane();
                            }});
        });
      }
      const QString file = m_note.id;
      const bool example = isExample();
      editor->setOnDropFiles([file, example](const QStringList& files) {
        return example ? QString() : attachDroppedFiles(files, file, VaultStore::vaultRoot());
      });
    }
    editor->load(m_notesText, VaultStore::vaultRoot());
    editor->setEditable(!isExample() && !m_regenerating);
    passPaletteToStyledChildren();
    return;
  }
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  m_editorHandle.attach(nullptr);
  EmptyState::Content content;
  content.mark = EmptyState::Mark::glyph(AppIcon::sparkle);
  const QList<AttributedLine> lines = VaultStore::transcriptLines(m_note.body);
  QPointer<MeetingDetailView> self(this);
  const auto openSettings = [self](const QString& tab) {
    if (self && self->m_openSettings) self->m_openSettings(tab);
  };
  if (m_regenerating) {
    content.headline = QStringLiteral("Writing the summary…");
  } else if (!lines.isEmpty() && MeetingPipeline::isTooShort(lines, {})) {
    content.headline = QStringLiteral("Too short to summarize");
    content.subline = QStringLiteral("The transcript is saved under the Transcript tab.");
  } else if (phoneNotesNeedPermission()) {
    content.headline = QStringLiteral("No summary");
    content.subline = QStringLiteral("Turn on notes for iPhone recordings in Settings › iPhone.");
    content.actionTitle = QStringLiteral("Open Settings");
    content.action = [openSettings] { openSettings(QStringLiteral("devices")); };
  } else if (m_brainConfigured && !m_regenerate) {
    content.headline = QStringLiteral("No summary");
    content.subline = QStringLiteral("The transcript is still saved under the Transcript tab.");
  } else if (m_brainConfigured) {
    content.headline = QStringLiteral("No summary");
    // A note keeps no word of whether its summary was ever tried (it may have
    // been saved before any model was chosen), so this says nothing failed.
    content.subline = QStringLiteral("The transcript is saved. Write the summary with your model now.");
    content.actionTitle = QStringLiteral("Write summary");
    content.action = [self] {
      if (self) self->regenerate(std::nullopt);
    };
  } else {
    content.headline = QStringLiteral("No summary");
    content.subline = m_brainMissingReason.isEmpty() ? QStringLiteral("No model is set up. Pick a model in Settings.")
                                                     : m_brainMissingReason;
    content.actionTitle = QStringLiteral("Open Settings");
    content.action = [openSettings] { openSettings(QStringLiteral("copilot")); };
  }
  m_emptyHeadline = content.headline;
  layout->addStretch();
  layout->addWidget(new EmptyState(content, m_notesPane));
  layout->addStretch();
}

bool MeetingDetailView::phoneNotesNeedPermission() const {
  const auto phoneNote = VaultStore::frontmatterValue(QStringLiteral("phoneNote"), m_note.body);
  if (!phoneNote || phoneNote->trimmed().isEmpty()) return false;
  const IPhoneNotesGrant grant;
  return !grant.isGranted(grant.currentBrain());
}

void MeetingDetailView::setTab(int tab) {
  if (tab != m_tab) {
    m_tab = tab;
    Q_EMIT tabChanged(tab);
  }
  showTab();
}

int MeetingDetailView::shownTab() const {
  if (m_tab == 0) return 0;
  // There is no screen tab without kept frames: any other tab shows the transcript.
  return m_tab == 2 && m_screenFrames ? 2 : 1;
}

void MeetingDetailView::showTab() {
  const int shown = shownTab();
  if (m_tabs && m_tabs->selection() != shown) m_tabs->setSelection(shown);
  m_content->setCurrentIndex(isExample() ? 0 : shown);
}

QString MeetingDetailView::bodyText() const {
  if (m_screenList && m_content->currentWidget() == m_screenList) {
    QStringList rows;
    for (const ScreenFrame& frame : m_screenFrames->frames)
      rows << (frame.description.isEmpty() ? QStringLiteral("No text on this frame.") : frame.description);
    return rows.join(u'\n');
  }
  if (m_content->currentIndex() == 0) {
    if (NoteEditor* editor = m_editorHandle.editor()) return editor->textView()->toPlainText();
    return m_emptyHeadline;
  }
  const QString transcript = transcriptPlainText(VaultStore::transcriptLines(m_note.body));
  return transcript.isEmpty() ? QStringLiteral("This meeting has no transcript.") : transcript;
}

void MeetingDetailView::queueWrite(NoteEdit edit) {
  const int ticket = m_writeBase->nextTicket();
  const std::shared_ptr<NoteWriteBase> base = m_writeBase;
  QPointer<MeetingDetailView> self(this);
  const std::function<void()> onEdited = m_onEdited;
  VaultWrites::EditOperation write = edit.write;
  VaultWrites::TouchedPart touched = edit.touched;
  VaultWrites::write([base] { return base->note; }, m_note.id, std::move(write), std::move(touched),
                     [base, ticket](const VaultStore::RevisedNote& written) { base->stamp(written, ticket); },
                     [self, base, ticket, onEdited, edit = std::move(edit)](VaultWrites::Outcome outcome) {
                       base->settle(ticket);
                       if (outcome == VaultWrites::Outcome::failed && self)
                         self->showSaveError(QString::fromUtf8(kSaveFailure));
                       if (outcome == VaultWrites::Outcome::stale && self) self->offerAgain(edit);
                       if (onEdited) onEdited();
                     });
}

void MeetingDetailView::showSaveError(const QString& text) {
  m_saveError = text;
  Q_EMIT saveErrorShown(text);
  auto* alert = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Couldn't save"), text, QMessageBox::Ok, this);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<MeetingDetailView> self(this);
  connect(alert, &QMessageBox::finished, this, [self] {
    if (self) self->m_saveError.reset();
  });
  alert->open();
}

void MeetingDetailView::setTagSuggestions(const QStringList& suggestions) {
  if (m_tagEditor) m_tagEditor->setSuggestions(suggestions);
}

void MeetingDetailView::saveTags(const QStringList& tags) {
  const QString file = m_note.id;
  QPointer<MeetingDetailView> self(this);
  queueWrite({[file, tags] { return VaultWrites::saveTags(file, tags); }, NoteEditParts::tags,
              QStringLiteral("the tags"), [self, tags] {
                if (self && self->m_tagEditor) self->m_tagEditor->setTags(tags);
              }});
}

void MeetingDetailView::renameSpeaker(const QString& from, const QString& to) {
  const QString file = m_note.id;
  queueWrite({[file, from, to] { return VaultStore::renameSpeaker(file, from, to); }, NoteEditParts::speakers,
              QStringLiteral("the speaker's name"), {}});
}

void MeetingDetailView::regenerate(std::optional<NoteStyle> style) {
  if (!m_regenerate || m_regenerating) return;
  m_editorHandle.flush();
  m_regenerating = true;
  refreshRewriteControl();
  rebuildNotesPane();
  runRegeneration(style);
}

QCoro::Task<void> MeetingDetailView::runRegeneration(std::optional<NoteStyle> style) {
  const std::shared_ptr<bool> alive = m_alive;
  const RegenerateNotes regenerate = m_regenerate;
  const MeetingNote note = m_note;
  const std::function<void()> onEdited = m_onEdited;
  auto task = regenerate(note, style);
  const std::optional<RegeneratedNotes> result = co_await std::move(task);
  if (!*alive) co_return;
  if (result && !result->notes.isEmpty()) {
    m_notesText = result->notes;
    m_writeBase->note = VaultStore::readRevised(m_note.id);
    const auto text = m_writeBase->note ? std::optional(m_writeBase->note->text) : std::nullopt;
    m_style = text ? styleOf(*text) : std::nullopt;
    // The rewrite may bring a new title and summary; the header shows what
    // the file now holds unless the user is typing there.
    if (text && !m_editing) {
      const VaultStore::FrontMatter front = VaultStore::parseFrontmatter(*text, m_title);
      m_title = front.title;
      m_summary = front.summary;
      showTitleBlock();
    }
  }
  m_regenerating = false;
  refreshRewriteControl();
  rebuildNotesPane();
  if (result && !result->notes.isEmpty()) {
    if (result->warning) showSaveError(*result->warning);
    if (onEdited) onEdited();
  }
}

}  // namespace brevio
