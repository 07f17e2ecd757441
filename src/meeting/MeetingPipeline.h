#pragma once

#include "brain/BrainKind.h"
#include "brain/BrainProvider.h"
#include "meeting/NoteGeneration.h"
#include "panel/LiveNote.h"
#include "platform/core/SerialExecutor.h"
#include "recording/NoteStyle.h"
#include "ui/AttributedLine.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace brevio {

// The result of writing or regenerating a note.
struct SavedNote {
  QString file;
  QString title;
  QString summary;
  QString notes;                      // the sections the model wrote
  QList<AttributedLine> lines;        // with speaker names applied
  std::optional<NoteFailure> failure; // why the summary is missing
  std::optional<QString> writeWarning;
  bool unparsed = false;
  bool tooShort = false;              // fewer than 8 words: no provider was asked
  BrainKind brain = BrainKind::BrevioCloud;
};

// What writeMeetingNote is given about one finished meeting.
struct MeetingNoteRequest {
  QList<AttributedLine> lines;  // may be empty
  QString transcript;           // the plain transcript, used when `lines` is empty
  QStringList attendees;        // calendar attendees other than the user
  std::optional<QString> calendarTitle;
  std::optional<QString> audio;  // the stored recording
  QDateTime date;                // the meeting's start
  QList<LiveNote> liveNotes;
  bool recovered = false;
  bool builtInModel = false;  // transcribed on the built-in English model
  int remoteSpeakers = 0;
  std::optional<QDateTime> captureEndedEarly;
  std::optional<QString> importedFrom;
};

// What a regeneration gives: the rewritten note, or why there is none. Both
// are absent when there was nothing to regenerate.
struct NoteRegeneration {
  std::optional<SavedNote> note;
  std::optional<NoteFailure> failure;
};

// Turns the transcript of a finished, recovered or imported meeting into its
// note: asks the provider in the chosen style, names the other speakers where
// the calendar allows it, writes the note file into the vault and commits it.
// A summary that fails never stops the save. Main thread only; it never
// touches the panel state.
class MeetingPipeline : public QObject {
  Q_OBJECT

 public:
  using PartialReply = std::function<void(const QString& replySoFar)>;
  // The user's own name for "You" (empty when none is known). The app wires
  // its display-name lookup in; without a hook notes keep "You".
  using SelfName = std::function<QString()>;

  // `keyFailure`: why no provider could be built when the keyring is to
  // blame (see BuiltBrain); a note written without a provider says so.
  MeetingPipeline(std::shared_ptr<const BrainProvider> brain, BrainKind brainKind,
                  std::optional<KeychainReadFailure> keyFailure = std::nullopt, QObject* parent = nullptr);

  BrainKind brainKind() const { return m_brainKind; }
  const std::optional<QString>& lastWriteError() const { return m_lastWriteError; }

  // The saved note, or nothing when there was nothing to write or the file
  // could not be written (lastWriteError then says why).
  QCoro::Task<std::optional<SavedNote>> writeMeetingNote(MeetingNoteRequest request,
                                                         PartialReply onPartial = {});

  // The provider step: never throws, every failure is a NoteFailure.
  QCoro::Task<NoteGeneration> generateNote(QString transcript, QStringList attendees,
                                           QHash<QString, QString> knownNames, bool namesFromCalendar,
                                           NoteStyle style, PartialReply onPartial = {});

  // Writes the notes of an existing note file again from its transcript, in
  // `style` (absent: the note's own), keeping what the user edited. `title`
  // is the title the caller shows for the note. The rewrite runs on the
  // note-write chain.
  QCoro::Task<NoteRegeneration> regenerateNote(QString file, QList<AttributedLine> lines, QString transcript,
                                               QStringList attendees, std::optional<QString> title,
                                               std::optional<NoteStyle> style);

  // Deletes a note file and its attachments and commits the deletion.
  void discardNote(const QString& file);

  // Runs `job` (synchronous) after every job queued before it, one at a time
  // and never on the main thread, and resumes the caller with its result.
  // Every rewrite of a note file goes through here so two never interleave.
  template <typename Job>
  static QCoro::Task<std::invoke_result_t<Job>> runInWriteChain(Job job) {
    return noteWriteChain().run(std::move(job));
  }
  static SerialExecutor& noteWriteChain();

  // Fewer than 8 words in the lines' texts (or `transcript` without lines).
  static bool isTooShort(const QList<AttributedLine>& lines, const QString& transcript);
  // The notes folder: the user default vaultPath, else ~/vault.
  static QString vaultFolder();

  static void setSelfNameHook(SelfName hook);

 private:
  std::shared_ptr<const BrainProvider> m_brain;
  BrainKind m_brainKind;
  std::optional<KeychainReadFailure> m_keyFailure;
  std::optional<QString> m_lastWriteError;
};

// The message and failure of a regenerated note that could not be written.
inline constexpr char kNoteNotWritten[] = "The note couldn't be written.";
inline constexpr char kStyleNotSaved[] = "The note was rewritten, but its style couldn't be saved.";

// The transcript as the model reads it: "[m:ss] Speaker: text" per line.
QString promptTranscript(const QList<AttributedLine>& lines, const QString& transcript);

}  // namespace brevio
