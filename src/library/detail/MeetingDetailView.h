#pragma once

#include "library/detail/VaultWrites.h"
#include "library/editor/NoteEditor.h"
#include "panel/PanelRecords.h"
#include "recording/NoteStyle.h"
#include "screen/ScreenFrameSet.h"
#include "vault/MeetingNote.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMessageBox;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace brevio {

class TeamLibraryModel;
class TeamShareChip;

class ScreenFramesList;
class SegmentToggle;
class TagEditor;
class TranscriptPlayerView;

// One saved meeting note to read and work on: its title and summary (edited
// in place on a double click), a control that rewrites the note in another
// style, its tags, and tabs for the notes editor, the transcript and, when
// the recording kept any, the screen frames. Every
// edit goes back to the note file through the process-wide write queue; the
// view reads the note once and the library rebuilds it after a change.
class MeetingDetailView : public QWidget {
  Q_OBJECT

 public:
  using RegenerateNotes =
      std::function<QCoro::Task<std::optional<RegeneratedNotes>>(MeetingNote, std::optional<NoteStyle>)>;
  static constexpr char kSaveFailure[] = "Couldn't save your change. Check the notes folder in Settings.";
  static constexpr char kChangedOnDiskTitle[] = "Note changed on disk";

  explicit MeetingDetailView(const MeetingNote& note, int tab, QWidget* parent = nullptr);
  // `screenFrames`: the frames kept for the note's recording; with none there
  // is no Screen tab and asking for it shows the transcript.
  MeetingDetailView(const MeetingNote& note, int tab, std::optional<ScreenFrameSet> screenFrames,
                    QWidget* parent = nullptr);
  ~MeetingDetailView() override;

  // Called after every queued write finished and after a regeneration wrote
  // notes; the host reloads.
  void setOnEdited(std::function<void()> onEdited) { m_onEdited = std::move(onEdited); }
  // Offers the rewrite control; without it the note cannot be rewritten here.
  void setRegenerateNotes(RegenerateNotes regenerate);
  // Without a model, `missingReason` says why (a keyring it cannot read…),
  // in the words of the library's banner; empty for none known.
  void setBrainConfigured(bool configured, const QString& missingReason = {});
  // The note as the library read it after its latest reload: what the view
  // compares the next edits with and shows outside what the user is typing.
  void takeFreshNote(const MeetingNote& note);
  // The tags the editor offers while the user types: every tag of the library.
  void setTagSuggestions(const QStringList& suggestions);
  // Shows where the note stands with the team beside its tags.
  void setTeam(TeamLibraryModel& team);
  TeamShareChip* shareChip() const { return m_shareChip; }
  TagEditor* tagEditor() const { return m_tagEditor; }
  // Opens the settings on a tab ("copilot", "devices").
  void setOnOpenSettings(std::function<void(const QString& tab)> open) { m_openSettings = std::move(open); }

  const MeetingNote& note() const { return m_note; }
  // The file is as this view last read or wrote it, or as it shows it while
  // it offers an edit again: a change on disk came from this view's own edits.
  bool holdsCurrentRevision() const;
  // One of this view's edits is queued or being written.
  bool hasWritesInFlight() const { return m_writeBase->writing(); }
  bool isExample() const;
  int tab() const { return m_tab; }
  void setTab(int tab);
  // What the shown tab holds, as plain text.
  QString bodyText() const;
  QString notesText() const { return m_notesText; }
  QString title() const { return m_title; }
  QString summary() const { return m_summary; }
  std::optional<NoteStyle> style() const { return m_style; }
  bool isEditingTitle() const { return m_editing; }
  bool isRegenerating() const { return m_regenerating; }
  std::optional<QString> saveError() const { return m_saveError; }
  // What the user is told of an edit that could not go into the file because
  // the same part of the note changed on disk; none while nothing is offered.
  std::optional<QString> offeredEdit() const;
  // The answers to that offer: write the edit over the file as it is now, or
  // keep the file's version (the view then shows it throughout).
  void saveOfferedEditAgain();
  void keepDiskVersion();
  NoteEditor* editor() const { return m_editorHandle.editor(); }
  TranscriptPlayerView* player() const { return m_player; }
  SegmentToggle* tabBar() const { return m_tabs; }
  ScreenFramesList* screenList() const { return m_screenList; }
  const std::optional<ScreenFrameSet>& screenFrames() const { return m_screenFrames; }
  QToolButton* rewriteControl() const { return m_rewrite; }
  QString emptyNotesHeadline() const { return m_emptyHeadline; }

  void beginEditing();
  void setTitleBuffer(const QString& title);
  void setSummaryBuffer(const QString& summary);
  void commitTitleAndSummary();
  void regenerate(std::optional<NoteStyle> style);
  void saveTags(const QStringList& tags);
  void renameSpeaker(const QString& from, const QString& to);

 Q_SIGNALS:
  void tabChanged(int tab);
  void saveErrorShown(const QString& text);
  void editOfferedAgain(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildHeader(QVBoxLayout* layout);
  void showTitleBlock();
  void showTab();
  // The pane index a tab shows: the screen tab only while frames exist.
  int shownTab() const;
  void rebuildNotesPane();
  TranscriptPlayerView* makePlayer(const QList<AttributedLine>& lines);
  void replacePlayer(const QList<AttributedLine>& lines);
  void passPaletteToStyledChildren();
  void refreshRewriteControl();
  // A phone recording's note waits for the user to let this computer write it.
  bool phoneNotesNeedPermission() const;
  // One edit as the view queues it, with what to tell and show the user when
  // it could not go into the file.
  struct NoteEdit {
    VaultWrites::EditOperation write;
    VaultWrites::TouchedPart touched;
    QString what;                // "the tags"
    std::function<void()> show;  // puts the edit's value back on screen
  };
  void queueWrite(NoteEdit edit);
  void offerAgain(NoteEdit edit);
  void showDiskNote();
  void answerOffer(bool saveAgain);
  void takeNote(const MeetingNote& note, bool overTyping);
  void showSaveError(const QString& text);
  QCoro::Task<void> runRegeneration(std::optional<NoteStyle> style);

  MeetingNote m_note;
  int m_tab = 0;
  QHBoxLayout* m_tagRow = nullptr;
  TeamShareChip* m_shareChip = nullptr;
  QString m_title;
  QString m_summary;
  QString m_notesText;
  std::optional<NoteStyle> m_style;
  std::optional<ScreenFrameSet> m_screenFrames;
  std::shared_ptr<NoteWriteBase> m_writeBase = std::make_shared<NoteWriteBase>();
  bool m_editing = false;
  bool m_regenerating = false;
  bool m_brainConfigured = true;
  QString m_brainMissingReason;
  std::optional<QString> m_saveError;
  std::optional<NoteEdit> m_offered;
  // The file as shown while an edit is offered again.
  std::optional<VaultStore::NoteRevision> m_diskShown;
  QPointer<QMessageBox> m_offerBox;
  std::function<void()> m_onEdited;
  RegenerateNotes m_regenerate;
  std::function<void(const QString&)> m_openSettings;
  NoteEditorHandle m_editorHandle;
  QString m_emptyHeadline;
  // Lets a running regeneration know the view is gone.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

  QStackedWidget* m_titleStack = nullptr;
  QLabel* m_titleLabel = nullptr;
  QLabel* m_subLabel = nullptr;
  QLineEdit* m_titleField = nullptr;
  QLineEdit* m_summaryField = nullptr;
  QToolButton* m_rewrite = nullptr;
  TagEditor* m_tagEditor = nullptr;
  SegmentToggle* m_tabs = nullptr;
  QStackedWidget* m_content = nullptr;
  QWidget* m_notesPane = nullptr;
  TranscriptPlayerView* m_player = nullptr;
  ScreenFramesList* m_screenList = nullptr;
};

}  // namespace brevio
