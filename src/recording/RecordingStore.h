#pragma once

#include "audio/TrackSource.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace brevio {

// The store of finished meetings' audio: one AAC `.m4a` file per meeting in
// `Brevio/recordings`, named in the note's `audio` key, and the two clean-ups
// that keep the folder from growing for ever.

// The folder "recordings" in the data folder, created when missing and
// tightened to owner-only the first time in a process. Callers use the path
// whether or not the creation succeeded.
QString recordingsFolder();

// Deletes `file` only when it resolves (symbolic links included) to a path
// inside `folder`; anything else is left alone. Failures are ignored. When the
// folder is the recordings folder, the recording's screen frames go too, and
// the tracks kept for its pass on Whisper (PassTracks).
void removeRecordingFile(const QString& file, const QString& folder);

// Set by the screen-context store: removes the frames kept for a recording.
void setScreenFramesRemover(std::function<void(const QString& recordingFile)> remover);

// Encodes 16 kHz mono samples as AAC into `<name>.m4a` in the recordings
// folder, through a temporary `<name>.m4a.tmp` that never survives. Returns
// the file, or none when the samples are empty, the name is not a plain file
// name, or any step fails. Safe to call off the main thread.
std::optional<QString> encodeRecording(std::span<const float> samples, const QString& name);
// The same from a track read window by window.
std::optional<QString> encodeRecording(const TrackSource& samples, const QString& name);

// The user default `audioRetentionDays` when it is 7, 30 or 90, else 0
// (audio never expires).
int storedAudioRetentionDays();

// What the retention sweep reads of one note.
struct RetentionNote {
  std::optional<QDateTime> date;  // the meeting's start from the front matter
  QString body;                   // the note's full text
};

// The readers of notes and the neighbours the clean-ups call on. The vault,
// the panel state, analytics and the screen store all live above this
// folder; the application fills these in once at launch.
struct RecordingStoreHooks {
  // The current vault folder.
  std::function<QString()> vaultRoot;
  // Every readable note of a vault folder.
  std::function<std::vector<RetentionNote>(const QString& vaultFolder)> listNotes;
  // The trimmed front matter value of a key in a note text.
  std::function<std::optional<QString>(const QString& key, const QString& text)> frontmatterValue;
  // Whether a note body holds at least one transcript line.
  std::function<bool(const QString& body)> hasTranscriptLines;
  // The body without front matter, title line and transcript.
  std::function<QString(const QString& body)> writtenText;
  // The "## Your notes" section of a body, trimmed; none when absent or empty.
  std::function<std::optional<QString>(const QString& body)> yourNotesSection;
  // Records a usage event with its parameter.
  std::function<void(const QString& event, const QString& parameter)> trackEvent;
  // The screen store's own launch sweep.
  std::function<void(const QStringList& noteTexts, const QSet<QString>& keepNames, const QDateTime& now)>
      sweepScreens;
};
void setRecordingStoreHooks(RecordingStoreHooks hooks);

// Whether a note's audio may go: it has transcript lines and holds written
// text beyond its title, transcript and the user's own notes (a summary).
bool noteIsWritten(const QString& body, const RecordingStoreHooks& hooks);

// The retention sweep: deletes the recordings (inside `folder`) of notes that
// are written and older than `retentionDays` (7, 30 or 90; other values
// delete nothing). A file named by several notes goes only when every one of
// them allows it; files in `keep` always stay. Returns how many it deleted.
int sweepExpiredRecordings(const std::vector<RetentionNote>& notes, int retentionDays, const QDateTime& now,
                           const QString& folder, const QStringList& keep,
                           const RecordingStoreHooks& hooks);

// The daily (and settings-triggered) retention run over every known vault.
// `busy` is true while a meeting records or its note is being written; then
// nothing is deleted. `shownRecording` is the audio the panel shows, which
// always stays. Reads the notes off the main thread; returns the count.
QCoro::Task<int> expireRecordings(bool busy, std::optional<QString> shownRecording);

// The launch sweep of one folder: deletes entries modified more than a day
// ago (and not before `since`, when given) whose name no note text contains
// and that are not among `keepNames`.
void sweepUnreferencedFiles(const QString& folder, const QStringList& noteTexts, const QSet<QString>& keepNames,
                            const std::optional<QDateTime>& since);

// Cleans the recordings and screens folders of files no note names, keeping
// images of notes typed during meetings still waiting for recovery. Only call
// it with the texts of every note of every known vault.
void sweepAtLaunch(const QStringList& noteTexts, const std::optional<QDateTime>& since);

}  // namespace brevio
