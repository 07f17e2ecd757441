// Notes a meeting or import got while Whisper did not load were transcribed
// on the built-in English model; once Whisper loads again, each gets its
// final pass on Whisper from its stored recording, its speakers told apart
// on the microphone and system tracks kept for it, and its note is written
// from that transcript.
#include "meeting/BrevioNotchController.h"

#include "audio/TrackSource.h"
#include "meeting/AttendeeNames.h"
#include "meeting/MeetingPipeline.h"
#include "meeting/RetranscribedNote.h"
#include "panel/BrevioModel.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/ProcessTemporaryFolders.h"
#include "recording/AudioImport.h"
#include "recording/CafTrack.h"
#include "recording/PassTracks.h"
#include "speech/speakers/SpeakerNameLists.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/WhisperEngine.h"
#include "ui/TranscriptText.h"
#include "vault/VaultStore.h"
#include "platform/core/RunAside.h"

#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcTranscribeAgain, "CallLink")

namespace {

// The recording decoded to 16 kHz mono in a folder of its own, which lives
// as long as the track read from it.
struct DecodedRecording {
  std::shared_ptr<QTemporaryDir> folder;
  TrackHandle mix = emptyTrack();

  // The compressed recording decodes to whole frames of its codec, a little
  // past the end of what was recorded: the kept tracks end where the
  // recording did, and the passes read the three side by side.
  TrackHandle mixEndingWith(const TrackSource& track) const {
    if (mix->size() <= track.size()) return mix;
    return cafTrack(folder->filePath(QStringLiteral("mix.caf")), 0, track.size());
  }
};

std::optional<DecodedRecording> decodeRecording(const QString& audio) {
  try {
    const AudioImport::Inspection inspection = AudioImport::inspect(audio);
    auto folder = std::make_shared<QTemporaryDir>(
        processTemporaryFolderTemplate(QLatin1String(kDecodedRecordingFolderPrefix)));
    if (!folder->isValid()) return std::nullopt;
    const int64_t frames = AudioImport::decode(inspection, folder->path());
    return DecodedRecording{folder, cafTrack(folder->filePath(QStringLiteral("mix.caf")), 0, frames)};
  } catch (const std::exception& error) {
    qCWarning(lcTranscribeAgain).noquote() << QStringLiteral("a recording could not be decoded: %1")
                                                  .arg(QString::fromUtf8(error.what()));
    return std::nullopt;
  }
}

QList<MeetingNote> notesOwedAPass(const QString& vault) {
  QList<MeetingNote> owed;
  for (const MeetingNote& note : VaultStore::listNotes(vault))
    if (transcribedOnBuiltInModel(note.body)) owed << note;
  return owed;
}

}  // namespace

void BrevioNotchController::transcribeBuiltInModelNotesAgain() {
  if (m_transcribingAgain) return;
  m_transcribingAgain = true;
  QCoro::connect(transcribeAgainJob(QPointer<BrevioNotchController>(this)), this, [] {});
}

QCoro::Task<void> BrevioNotchController::transcribeAgainJob(QPointer<BrevioNotchController> self) {
  const auto busy = [self] {
    return !self || self->m_model.mode() == BrevioModel::Mode::Recording || self->m_model.isGeneratingNote();
  };
  const QString vault = VaultStore::vaultRoot();
  QCoro::Task<QList<MeetingNote>> listing = runAside([vault] { return notesOwedAPass(vault); });
  const QList<MeetingNote> owed = co_await listing;
  if (!self) co_return;
  if (!owed.isEmpty() && !busy()) {
    bool loaded = true;
    try {
      QCoro::Task<void> loading = self->m_whisper->loadModelOrStandIn();
      co_await loading;
    } catch (const std::exception& error) {
      qCInfo(lcTranscribeAgain).noquote() << QStringLiteral("Whisper does not load yet: %1").arg(QString::fromUtf8(error.what()));
      loaded = false;
    } catch (...) {
      loaded = false;  // the load was cancelled
    }
    if (!self) co_return;
    if (loaded && !self->m_whisper->pipeIsStandIn()) {
      qCInfo(lcTranscribeAgain).noquote()
          << QStringLiteral("Whisper loads: %1 note(s) transcribed on the built-in model are transcribed again").arg(owed.size());
      for (const MeetingNote& note : owed) {
        if (busy()) break;
        try {
          QCoro::Task<bool> again = transcribeNoteAgain(self, note);
          co_await again;
        } catch (...) {
          break;  // cancelled: the note keeps its mark for the next time
        }
      }
    }
  }
  if (self) self->m_transcribingAgain = false;
}

QCoro::Task<bool> BrevioNotchController::transcribeNoteAgain(QPointer<BrevioNotchController> self, MeetingNote note) {
  const std::optional<QString> audio = note.audioFile();
  if (!audio) {
    qCWarning(lcTranscribeAgain) << "a note transcribed on the built-in model has no recording to transcribe again";
    co_return false;
  }
  const QString audioFile = *audio;
  QCoro::Task<std::optional<DecodedRecording>> decoding = runAside([audioFile] { return decodeRecording(audioFile); });
  const std::optional<DecodedRecording> recording = co_await decoding;
  if (!self || !recording) co_return false;
  // A meeting started meanwhile has the engine to itself.
  if (self->m_model.mode() == BrevioModel::Mode::Recording) co_return false;

  QVector<TranscriptionResult> results;
  try {
    QCoro::Task<QVector<TranscriptionResult>> transcribing =
        self->m_whisper->runFinalPass(recording->mix, false, MeetingEngine::whisper, {});
    results = co_await transcribing;
  } catch (const std::exception& error) {
    qCWarning(lcTranscribeAgain).noquote() << QStringLiteral("the pass on Whisper failed: %1").arg(QString::fromUtf8(error.what()));
    co_return false;
  }
  // The engine fell back to the built-in model during the pass: nothing new.
  if (!self || self->m_whisper->pipeIsStandIn()) co_return false;
  results = dropNonSpeechSegments(results, QStringLiteral("transcribed again"));

  // The meeting's own tracks, where they were kept, tell the user's lines
  // from the others' as its first pass told them.
  QCoro::Task<std::optional<PassTracks::Tracks>> opening = runAside([audioFile] { return PassTracks::open(audioFile); });
  const std::optional<PassTracks::Tracks> tracks = co_await opening;
  if (!self) co_return false;
  QList<AttributedLine> lines;
  int remoteSpeakers = 0;
  try {
    if (!self->m_services.attribute) throw std::runtime_error("no speaker attribution is available");
    const bool imported = VaultStore::frontmatterValue(QStringLiteral("source"), note.body) == QLatin1String("import");
    QCoro::Task<AttributedTranscript> attributing =
        tracks ? self->m_services.attribute(results, recording->mixEndingWith(*tracks->mic), tracks->mic,
                                            tracks->system, imported)
               : self->m_services.attribute(results, recording->mix, emptyTrack(), std::nullopt, imported);
    const AttributedTranscript attributed = co_await attributing;
    lines = attributed.lines;
    remoteSpeakers = attributed.remoteSpeakers;
  } catch (const std::exception& error) {
    qCWarning(lcTranscribeAgain).noquote() << QStringLiteral("speaker attribution failed: %1").arg(QString::fromUtf8(error.what()));
  }
  if (!self) co_return false;
  const QString plain = spokenText(results);
  if (lines.isEmpty() && plain.isEmpty()) {
    qCInfo(lcTranscribeAgain) << "Whisper heard nothing in a recording the built-in model transcribed; the note stays";
    co_return false;
  }

  // Names the user gave speakers by hand stay with their labels.
  const std::optional<QString> text = VaultStore::readText(note.id);
  if (!text) co_return false;
  lines = relabelSpeakers(speakerNamesByLabel(frontmatterSpeakerNames(*text)), lines);
  const QString file = note.id;
  const NewTranscript transcript{lines, plain, remoteSpeakers,
                                 self->m_whisper->pipeVariant().value_or(QStringLiteral("whisper"))};
  QCoro::Task<bool> rewriting =
      MeetingPipeline::runInWriteChain([file, transcript] { return applyNewTranscript(file, transcript); });
  const bool rewritten = co_await rewriting;
  if (!self || !rewritten) co_return false;
  QCoro::Task<void> removing = runAside([audioFile] { PassTracks::remove(audioFile); });
  co_await removing;
  if (!self) co_return true;
  qCInfo(lcTranscribeAgain).noquote() << QStringLiteral("a note transcribed on the built-in model now has its transcript from %1")
                                             .arg(transcript.model);

  // The note itself is written from the new transcript, as a regeneration
  // writes it: the user's own notes, title and summary edits stay.
  const QUrl url = QUrl::fromLocalFile(file);
  const QString attributedText = transcriptPlainText(lines);
  const QString fallback = attributedText.isEmpty() ? plain : attributedText;
  QCoro::Task<std::pair<std::optional<SavedNote>, std::optional<NoteFailure>>> summarizing =
      self->summarizeSavedNote(url, lines, fallback, note.attendees, note.title, std::nullopt);
  const auto [saved, failure] = co_await summarizing;
  if (!self) co_return true;
  if (failure) qCInfo(lcTranscribeAgain).noquote() << QStringLiteral("the note was not written again: %1").arg(failure->message);
  if (self->panelShowsNote(url, self->m_session.generation())) {
    self->m_model.setTranscriptLines(lines);
    if (saved) {
      self->m_model.setMeetingTitle(saved->title);
      self->m_model.setMeetingSummary(saved->summary);
      self->m_model.setMeetingNotes(saved->notes);
    }
  }
  NotificationCenter::shared().post(QLatin1String(VaultStore::kNotesChangedOnDisk), QVariant());
  co_return true;
}

}  // namespace brevio
