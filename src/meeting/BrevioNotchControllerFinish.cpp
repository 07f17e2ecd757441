// After the capture: the final pass, speaker attribution, the note and the
// clean-up once everything is stored.
#include "agent/AgentBridge.h"
#include "brain/BrainSetupOffer.h"
#include "meeting/BrevioNotchController.h"

#include "dictation/engines/BaseLanguageReader.h"
#include "meeting/FinalPassRouter.h"
#include "meeting/import/ImportDropModel.h"
#include "panel/BrevioModel.h"
#include "platform/core/Analytics.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "recording/MeetingRecovery.h"
#include "recording/PassTracks.h"
#include "recording/PendingSummaries.h"
#include "recording/RecordingName.h"
#include "speech/parakeet/ChosenSpeechEngine.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/TrackVoice.h"
#include "speech/whisper/WhisperModelFiles.h"
#include "platform/core/RunAside.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcFinish, "CallLink")

namespace {

constexpr double kSampleRate = 16000;
constexpr qsizetype kImportPreviewCharacters = 900;
const QString kMeetingsSavedKey = QStringLiteral("meetingNotesSaved");
const QString kFinalPassFailed = QStringLiteral("Couldn't finish the transcript. The live version is saved instead.");
const QString kAttributionFailed =
    QStringLiteral("Couldn't tell the speakers apart. The transcript is saved without names.");
const QString kSaveFailedBanner = QStringLiteral("Couldn't save the note. The meeting is kept, so you can try again.");
const QString kSaveFailedError = QStringLiteral("Couldn't save the note. Check the notes folder in Settings, then try again.");

QString lengthBucket(double seconds) {
  if (seconds < 300) return QStringLiteral("<5min");
  if (seconds < 900) return QStringLiteral("5-15min");
  if (seconds < 1800) return QStringLiteral("15-30min");
  if (seconds < 3600) return QStringLiteral("30-60min");
  return QStringLiteral(">60min");
}

QString storedBrainWord() {
  const auto stored = UserDefaults::standard().string(QLatin1String(kBrainProviderKey));
  const std::optional<BrainKind> kind = stored ? brainKindFromRawValue(*stored) : std::nullopt;
  return brainKindRawValue(kind.value_or(BrainKind::BrevioCloud));
}

QString noteOutcome(const SavedNote& saved) {
  if (!saved.notes.isEmpty()) return saved.unparsed ? QStringLiteral("ok_unparsed") : QStringLiteral("ok");
  if (saved.failure) return QStringLiteral("empty_error/") + saved.failure->errorClass;
  return QStringLiteral("empty_short");
}

QString transcriptText(const QList<AttributedLine>& lines, const QString& fallback) {
  if (lines.isEmpty()) return fallback;
  QStringList out;
  for (const AttributedLine& line : lines) out << line.speaker + QStringLiteral(": ") + line.text;
  return out.join(u'\n');
}

bool sameFolder(const std::optional<QString>& a, const std::optional<QString>& b) { return a == b; }

// The import surface follows only the import it shows.
void reportImportProgress(const QString& name, double fraction) {
  ImportDropModel& drop = ImportDropModel::shared();
  if (drop.running() == name) drop.setTranscribed(std::clamp(fraction, 0.0, 1.0));
}

// The live text, read from windows of a few seconds, stands in for a final
// pass that kept no speech only where the recording holds a voice: over
// noise alone, what the live pass read (a busy machine hands it other
// windows than the final pass) is invented. A recording of nothing keeps
// the live text, which is then all there is.
QCoro::Task<QString> heardFallback(QString fallback, std::vector<TrackHandle> tracks) {
  if (fallback.trimmed().isEmpty() || !tracks.front() || tracks.front()->empty()) co_return fallback;
  QCoro::Task<bool> looking = runAside([tracks] { return voiceOnAnyTrack(tracks); });
  if (co_await looking) co_return fallback;
  qCInfo(lcFinish).noquote() << QStringLiteral("the live transcript (%1 chars) is not kept: no voice heard in the recording")
                                    .arg(fallback.size());
  co_return QString();
}

}  // namespace

// The file stem of a meeting's audio and images: its start in local time.
QString meetingFileStamp(const QDateTime& at) { return recordingStamp(at); }

struct BrevioNotchController::FinishInput {
  QList<AttributedLine> lines;
  QString fallback;
  std::optional<QString> carriedBanner;
  int remoteSpeakers = 0;
  QStringList attendees;
  std::optional<QString> title;
  QDateTime started;
  QList<LiveNote> userNotes;
  std::optional<QDateTime> captureEndedAt;
  std::optional<QString> importedFrom;
  std::optional<QString> recoveredFrom;
  std::shared_ptr<MeetingRecovery> recovery;
  int64_t sessionGeneration = 0;
  std::optional<QString> audioURL;
  bool audioEncodeFailed = false;
  bool meetingPassShown = false;
  qsizetype mixSampleCount = 0;
  double preRollOffset = 0;
  MeetingEngine engine = MeetingEngine::whisper;
  bool builtInModel = false;

  std::optional<QString> folder() const {
    if (recoveredFrom) return recoveredFrom;
    if (recovery) return recovery->sessionDir();
    return std::nullopt;
  }
};

QCoro::Task<MeetingEngine> BrevioNotchController::chooseFinalPassEngine(MeetingEngine engine, TrackHandle mix,
                                                                        std::optional<RecoveryMeta> recoveryMeta) {
  if (recoveryMeta) {
    if (const auto stored = FinalPassRouter::persistedChoice(*recoveryMeta)) {
      Analytics::track(QStringLiteral("meeting_final_pass"), meetingEngineName(stored->engine) + u'/' + stored->reason);
      co_return stored->engine;
    }
  }
  MeetingEngine choice = MeetingEngine::whisper;
  QString reason = QStringLiteral("whisper_meeting");
  const bool whisperChosen = whisperIsChosen();
  if (engine == MeetingEngine::parakeet && !whisperChosen) {
    choice = MeetingEngine::parakeet;
    if (!whisperModelIsComplete(QString::fromLatin1(kWhisperLarge))) {
      reason = QStringLiteral("parakeet_no_large");
    } else {
      QPointer<BrevioNotchController> self(this);
      QCoro::Task<FinalPassRouter::LanguageChoice> judging =
          FinalPassRouter::chooseByLanguage(mix, BaseLanguageReader::shared());
      const FinalPassRouter::LanguageChoice judged = co_await std::move(judging);
      if (!self) co_return choice;
      choice = judged.engine;
      reason = judged.reason;
    }
  }
  Analytics::track(QStringLiteral("meeting_final_pass"), meetingEngineName(choice) + u'/' + reason);
  co_return choice;
}

// What the finish needs of the meeting beside its transcript: the final
// pass's input, the stored audio, and whether the panel shows the pass.
std::shared_ptr<BrevioNotchController::FinishInput> BrevioNotchController::finishInputOf(
    const FinalPassInput& input, const std::optional<QString>& audio, bool meetingPassShown) {
  auto finish = std::make_shared<FinishInput>();
  finish->attendees = input.attendees;
  finish->title = input.title;
  finish->started = input.started;
  finish->userNotes = input.userNotes;
  finish->captureEndedAt = input.captureEndedAt;
  finish->importedFrom = input.importedFrom;
  finish->recoveredFrom = input.recoveredFrom;
  finish->recovery = input.recovery;
  finish->sessionGeneration = input.sessionGeneration;
  finish->audioURL = audio;
  finish->audioEncodeFailed = !input.mix->empty() && !audio;
  finish->meetingPassShown = meetingPassShown;
  finish->mixSampleCount = input.mix->size();
  finish->preRollOffset = input.preRollOffset;
  finish->engine = input.engine;
  return finish;
}

// The recording's audio file, encoded off the main thread; none when there
// is no audio or nowhere to store it, or the encoding failed.
QCoro::Task<std::optional<QString>> BrevioNotchController::storeMeetingAudio(TrackHandle mix, QString stem) {
  if (mix->empty() || !m_services.storeRecording) co_return std::nullopt;
  const auto store = m_services.storeRecording;
  QCoro::Task<std::optional<QString>> encoding = runAside([store, mix, stem] { return store(mix, stem); });
  co_return co_await encoding;
}

// Where the final pass's progress shows, on the main thread: the panel's
// meeting pass for a live meeting, the import surface for an import.
std::function<void(double)> BrevioNotchController::finalPassProgress(const FinalPassInput& input, bool live) {
  const QPointer<BrevioNotchController> self(this);
  const int64_t generation = input.sessionGeneration;
  std::function<void(double)> progress;
  if (live) progress = [self, generation](double seconds) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, generation, seconds] { if (self) self->reportMeetingPassProgress(generation, seconds); },
        Qt::QueuedConnection);
  };
  if (input.importedFrom) {
    const QString name = *input.importedFrom;
    const double total = double(input.mix->size()) / kSampleRate;
    progress = [name, total](double seconds) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [name, total, seconds] { reportImportProgress(name, seconds / total); },
          Qt::QueuedConnection);
    };
  }
  return progress;
}

// The final pass over the mix; none when it failed. Marks `finish` when the
// pass ran on the built-in English model.
QCoro::Task<std::optional<QVector<TranscriptionResult>>> BrevioNotchController::transcribeMeeting(
    FinalPassInput input, bool live, std::shared_ptr<FinishInput> finish) {
  const QPointer<BrevioNotchController> self(this);
  try {
    QCoro::Task<QVector<TranscriptionResult>> transcribing = m_whisper->runFinalPass(
        input.mix, input.recoveredFrom.has_value(), input.engine, finalPassProgress(input, live));
    QVector<TranscriptionResult> results = co_await transcribing;
    // The pass ran on the built-in English model because Whisper did not
    // load: the note says so, and gets its pass on Whisper once that loads.
    if (self) finish->builtInModel = input.engine == MeetingEngine::whisper && m_whisper->standInBecause().has_value();
    co_return results;
  } catch (const std::exception& error) {
    qCWarning(lcFinish).noquote() << QStringLiteral("final pass failed: %1").arg(QString::fromUtf8(error.what()));
  }
  co_return std::nullopt;
}

// The speakers of the final transcript; none when they could not be told.
QCoro::Task<std::optional<AttributedTranscript>> BrevioNotchController::attributeSpeakers(
    QVector<TranscriptionResult> results, FinalPassInput input) {
  try {
    if (!m_services.attribute) throw std::runtime_error("no speaker attribution is available");
    std::optional<TrackHandle> system;
    if (!input.system->empty()) system = input.system;
    QCoro::Task<AttributedTranscript> attributing =
        m_services.attribute(results, input.mix, input.mic, system, input.importedFrom.has_value());
    co_return co_await attributing;
  } catch (const std::exception& error) {
    qCWarning(lcFinish).noquote() << QStringLiteral("speaker attribution failed: %1")
                                         .arg(QString::fromUtf8(error.what()));
  }
  co_return std::nullopt;
}

namespace {

// A voice the mix hides is still heard on its own track.
QCoro::Task<QVector<TranscriptionResult>> withTrackVoices(QVector<TranscriptionResult> results,
                                                          std::vector<TrackHandle> tracks) {
  QCoro::Task<QVector<TranscriptionResult>> looking =
      runAside([results, tracks] { return withVoiceOnTracks(results, tracks); });
  co_return co_await looking;
}

// What the final pass heard: its segments that hold speech, with a voice the
// mix hides heard on its own track, and the text they say, for which the
// live text stands in when they say nothing.
struct HeardPass {
  QVector<TranscriptionResult> results;
  QString text;
};

QCoro::Task<HeardPass> heardPass(QVector<TranscriptionResult> results, TrackHandle mix, TrackHandle mic,
                                 TrackHandle system, QString liveText) {
  QCoro::Task<QVector<TranscriptionResult>> looking = withTrackVoices(results, {mic, system});
  HeardPass heard;
  heard.results = dropNonSpeechSegments(co_await looking, QStringLiteral("batch fallback"));
  heard.text = spokenText(heard.results);
  if (heard.text.isEmpty()) {
    QCoro::Task<QString> falling = heardFallback(liveText, {mix, mic, system});
    heard.text = co_await falling;
  }
  co_return heard;
}

// Keeps the two tracks beside the stored recording `file`, for a later pass
// from it.
QCoro::Task<void> keepPassTracks(QString file, TrackHandle mic, TrackHandle system) {
  QCoro::Task<bool> keeping = runAside([file, mic, system] { return PassTracks::keep(file, *mic, system.get()); });
  co_await keeping;
}

}  // namespace

QCoro::Task<bool> BrevioNotchController::runFinalPass(FinalPassInput input) {
  QPointer<BrevioNotchController> self(this);
  const int64_t generation = input.sessionGeneration;
  auto current = [self, generation] { return self && self->m_session.generation() == generation; };
  const bool live = !input.importedFrom && !input.recoveredFrom;

  QCoro::Task<std::optional<QString>> storing =
      storeMeetingAudio(input.mix, input.audioStem.value_or(meetingFileStamp(input.started)));
  const std::optional<QString> audio = co_await storing;
  if (!self) co_return false;
  if (current()) m_model.setRecordingURL(audio ? std::optional<QUrl>(QUrl::fromLocalFile(*audio)) : std::nullopt);
  if (live && current()) m_model.setMeetingPass(BrevioModel::MeetingPass{audio.has_value(), std::nullopt});
  const std::shared_ptr<FinishInput> finish = finishInputOf(input, audio, live);

  if (current() && m_model.processingStage() != ProcessingStage::Transcribing)
    m_model.setProcessingStage(ProcessingStage::Transcribing);

  QVector<TranscriptionResult> results;
  if (!input.mix->empty()) {
    QCoro::Task<std::optional<QVector<TranscriptionResult>>> transcribing = transcribeMeeting(input, live, finish);
    const std::optional<QVector<TranscriptionResult>> transcribed = co_await transcribing;
    if (!self) co_return false;
    if (!transcribed) {
      finish->fallback = input.fallback;
      finish->carriedBanner = kFinalPassFailed;
      QCoro::Task<bool> finishing = finishMeeting(finish);
      co_return co_await finishing;
    }
    results = *transcribed;
  }

  QCoro::Task<HeardPass> hearing = heardPass(results, input.mix, input.mic, input.system, input.fallback);
  const HeardPass heard = co_await hearing;
  if (!self) co_return false;
  finish->fallback = heard.text;
  if (input.importedFrom) ImportDropModel::shared().setTranscriptPreview(heard.text.left(kImportPreviewCharacters));

  if (current() && m_model.processingStage() != ProcessingStage::Diarizing)
    m_model.setProcessingStage(ProcessingStage::Diarizing);
  QCoro::Task<std::optional<AttributedTranscript>> attributing = attributeSpeakers(heard.results, input);
  const std::optional<AttributedTranscript> attributed = co_await attributing;
  if (!self) co_return false;
  if (attributed) {
    finish->lines = attributed->lines;
    finish->remoteSpeakers = attributed->remoteSpeakers;
  } else {
    finish->carriedBanner = kAttributionFailed;
  }
  if (finish->builtInModel && audio && !input.mic->empty()) {
    // Its pass on Whisper comes later, from the stored recording: the two
    // tracks go with it, or every line of the user's would be the others'.
    QCoro::Task<void> keeping = keepPassTracks(*audio, input.mic, input.system);
    co_await keeping;
    if (!self) co_return false;
  }
  QCoro::Task<bool> finishing = finishMeeting(finish);
  co_return co_await finishing;
}

// The note the chosen provider writes of the meeting, and why none was
// written when the pipeline said.
QCoro::Task<BrevioNotchController::WrittenNote> BrevioNotchController::writeNote(
    QPointer<BrevioNotchController> self, std::shared_ptr<FinishInput> in, bool recovered) {
  QCoro::Task<std::shared_ptr<MeetingPipeline>> choosingWriter = noteWriter(self);
  const std::shared_ptr<MeetingPipeline> writer = co_await choosingWriter;
  MeetingNoteRequest request;
  request.lines = in->lines;
  request.transcript = in->fallback;
  request.attendees = in->attendees;
  request.calendarTitle = in->title;
  request.audio = in->audioURL;
  request.date = in->started;
  request.liveNotes = in->userNotes;
  request.recovered = recovered;
  request.remoteSpeakers = in->remoteSpeakers;
  request.captureEndedEarly = in->captureEndedAt;
  request.importedFrom = in->importedFrom;
  request.builtInModel = in->builtInModel;
  // An import's writing page shows the note as the model writes it.
  MeetingPipeline::PartialReply showDraft;
  if (in->importedFrom)
    showDraft = [](const QString& replySoFar) { ImportDropModel::shared().setNoteDraft(replySoFar); };
  QCoro::Task<std::optional<SavedNote>> writing = writer->writeMeetingNote(std::move(request), showDraft);
  WrittenNote written;
  written.saved = co_await writing;
  written.error = writer->lastWriteError();
  co_return written;
}

// A note is saved: counted, and the call and the import told.
void BrevioNotchController::countSavedNote(QPointer<BrevioNotchController> self, const FinishInput& in,
                                           const SavedNote& saved) {
  if (!in.importedFrom && self && self->m_services.markRecordedCall) self->m_services.markRecordedCall();
  UserDefaults& defaults = UserDefaults::standard();
  const qint64 count = defaults.integer(kMeetingsSavedKey) + 1;
  defaults.set(kMeetingsSavedKey, count);
  Analytics::trackMeetingNth(count);
  if (in.importedFrom && in.recoveredFrom) MeetingRecovery::markNoted(*in.recoveredFrom);
  if (in.importedFrom)
    ImportDropModel::shared().complete(*in.importedFrom, saved.title, saved.summary, QUrl::fromLocalFile(saved.file));
}

// What is kept of the meeting for another try when its note is not saved.
BrevioNotchController::PendingSave BrevioNotchController::pendingSaveOf(const FinishInput& in, bool recovered) {
  return PendingSave{in.lines,        in.fallback,          in.attendees,      in.title,
                     in.audioURL,     in.started,           in.userNotes,      in.folder(),
                     recovered,       in.audioEncodeFailed, in.remoteSpeakers, in.captureEndedAt,
                     in.importedFrom, in.builtInModel};
}

// A summary that failed for a reason worth retrying is tried again later.
void BrevioNotchController::queueSummary(const SavedNote& note) {
  PendingSummaries().add(QUrl::fromLocalFile(note.file), Clock::shared().now());
  startPendingSummaryTask();
}

// The meeting finished after another session began: what it stored is
// settled without touching the panel, which shows the other session.
void BrevioNotchController::settleOutsideSession(const FinishInput& in, const std::optional<SavedNote>& saved,
                                                 const PendingSave& failedSave, bool somethingToWrite,
                                                 const std::optional<QString>& writeError) {
  if (saved && saved->notes.isEmpty() && saved->failure && saved->failure->retryable) queueSummary(*saved);
  if (saved && !in.audioEncodeFailed) {
    if (in.recovery) in.recovery->discard();
    if (in.recoveredFrom) MeetingRecovery::removeRecovered(*in.recoveredFrom);
  }
  if (!saved && somethingToWrite) noteSaveFailed(failedSave, in.carriedBanner, writeError);
}

// The panel shows the final transcript in place of the live one.
void BrevioNotchController::showFinalTranscript(const FinishInput& in, const std::optional<SavedNote>& saved) {
  const QList<AttributedLine> shown = saved ? saved->lines : in.lines;
  m_model.setTranscriptLines(shown);
  m_model.setRecordingURL(in.audioURL ? std::optional<QUrl>(QUrl::fromLocalFile(*in.audioURL)) : std::nullopt);
  m_model.setTranscriptConfirmed(transcriptText(shown, in.fallback));
  m_model.setTranscriptVolatile({});
  m_model.setTranscriptLiveLines({});
  m_model.setTranscriptLiveVolatile({});
}

// Usage statistics of the meeting: where it came from, how long it ran and
// on which engine.
void BrevioNotchController::trackRecordedMeeting(const FinishInput& in) {
  const QString source = in.importedFrom ? QStringLiteral("import")
                         : !in.recoveredFrom ? QStringLiteral("live")
                                             : QStringLiteral("recovered");
  const double seconds = std::max(0.0, double(in.mixSampleCount) / kSampleRate - in.preRollOffset);
  Analytics::track(QStringLiteral("meeting_recorded"),
                   source + u'/' + lengthBucket(seconds) + u'/' + meetingEngineName(in.engine));
}

// Nothing was transcribed, so no note was written.
void BrevioNotchController::settleNothingWritten(const FinishInput& in) {
  if (in.recovery && !in.audioEncodeFailed) in.recovery->discard();
  if (!in.importedFrom) AgentBridge::shared().forgetEnded(in.started);
  if (!m_model.banner()) m_model.setProblemText(QStringLiteral("Nothing could be transcribed, so no note was created."));
}

// The note is saved: the panel shows it, and what the crash insurance kept
// goes once the audio is stored too. False when the banner the finish
// carried must not show.
bool BrevioNotchController::settleSavedNote(const FinishInput& in, const SavedNote& saved) {
  Analytics::track(QStringLiteral("note_generated"), brainKindRawValue(saved.brain) + u'/' + noteOutcome(saved));
  m_model.setLastSavedNote(QUrl::fromLocalFile(saved.file));
  if (!in.importedFrom) AgentBridge::shared().holdNote(saved.file, in.started);
  m_model.setMeetingTitle(saved.title);
  m_model.setMeetingSummary(saved.summary);
  m_model.setMeetingNotes(saved.notes);
  if (!in.audioEncodeFailed && m_model.banner()) m_model.setBanner(std::nullopt);
  if (!m_pendingSave || sameFolder(m_pendingSave->insuranceDir, in.folder())) {
    m_model.setNoteSaveError(std::nullopt);
    m_pendingSave.reset();
  }
  if (in.audioEncodeFailed) {
    m_model.setProblemText(QStringLiteral("Couldn't save the audio file. The note and full transcript are saved."));
    if (saved.notes.isEmpty() && saved.failure && saved.failure->retryable) queueSummary(saved);
    return false;
  }
  // Everything the crash insurance protected is stored now.
  if (in.recovery) in.recovery->discard();
  if (in.recoveredFrom) MeetingRecovery::removeRecovered(*in.recoveredFrom);
  if (!saved.notes.isEmpty()) {
    if (saved.tooShort) m_model.setProblemText(QStringLiteral("Too short to summarize. The transcript is saved in the note."));
  } else if (saved.failure) {
    if (saved.failure->retryable) queueSummary(saved);
    summaryMissing(saved, in.attendees, in.fallback);
  } else if (saved.tooShort) {
    m_model.setProblemText(QStringLiteral("Too short to summarize. The transcript is saved in the note."));
  }
  return true;
}

QCoro::Task<bool> BrevioNotchController::finishMeeting(std::shared_ptr<FinishInput> in) {
  QPointer<BrevioNotchController> self(this);
  auto current = [self, in] { return self && self->m_session.generation() == in->sessionGeneration; };
  if (current() && m_model.processingStage() != ProcessingStage::Summarizing)
    m_model.setProcessingStage(ProcessingStage::Summarizing);

  const bool somethingToWrite = !in->lines.isEmpty() || !in->fallback.isEmpty() || !in->userNotes.isEmpty();
  const bool recovered = in->recoveredFrom && !in->importedFrom;
  WrittenNote written;
  if (in->importedFrom) ImportDropModel::shared().setSummarizing(true);
  if (somethingToWrite) {
    QCoro::Task<WrittenNote> writing = writeNote(self, in, recovered);
    written = co_await writing;
  }
  const std::optional<SavedNote>& saved = written.saved;
  if (saved) countSavedNote(self, *in, *saved);
  const PendingSave failedSave = pendingSaveOf(*in, recovered);

  if (!current()) {
    if (self) settleOutsideSession(*in, saved, failedSave, somethingToWrite, written.error);
    co_return saved.has_value();
  }

  showFinalTranscript(*in, saved);
  trackRecordedMeeting(*in);
  if (!saved && somethingToWrite) {
    noteSaveFailed(failedSave, in->carriedBanner, written.error);
    m_model.setGeneratingNote(false);
    refreshSurface();
    clearMeetingPass(in->meetingPassShown, in->sessionGeneration);
    co_return false;
  }
  bool carryBanner = true;
  if (saved) carryBanner = settleSavedNote(*in, *saved);
  else settleNothingWritten(*in);
  if (carryBanner && in->carriedBanner && !in->audioEncodeFailed) m_model.setProblemText(*in->carriedBanner);

  m_model.setGeneratingNote(false);
  // A meeting written on Whisper means Whisper loads: notes the built-in
  // model wrote meanwhile can have their pass on it now.
  if (saved && !in->builtInModel && in->engine == MeetingEngine::whisper) transcribeBuiltInModelNotesAgain();
  loadPendingRecovery(in->audioEncodeFailed ? in->folder()
                                            : (in->recovery ? std::optional<QString>(in->recovery->sessionDir())
                                                            : std::nullopt));
  refreshSurface();
  clearMeetingPass(in->meetingPassShown, in->sessionGeneration);
  co_return saved.has_value();
}

// The note file could not be written: the meeting is kept for another try.
void BrevioNotchController::noteSaveFailed(const PendingSave& save, const std::optional<QString>& notice,
                                           const std::optional<QString>& error) {
  Analytics::track(QStringLiteral("note_generated"), storedBrainWord() + QStringLiteral("/fail"));
  if (!m_pendingSave) {
    m_pendingSave = save;
    // A notes folder that cannot be made says why and what to do.
    m_model.setNoteSaveError(error.value_or(kSaveFailedError));
    m_model.setProblemText(notice ? *notice + u' ' + kSaveFailedBanner : kSaveFailedBanner);
    loadPendingRecovery(save.insuranceDir);
  } else {
    m_model.setProblemText(kSaveFailedBanner);
    loadPendingRecovery(std::nullopt);
  }
}

void BrevioNotchController::clearSaveFailedBanner() {
  // With or without the final pass's notice before it; a banner of any
  // other cause set since stays.
  if (const auto& banner = m_model.banner(); banner && banner->text.endsWith(kSaveFailedBanner))
    m_model.setBanner(std::nullopt);
}

// The note was saved without its summary: a failure worth retrying is tried
// again while the panel shows it; any other says why on the panel.
void BrevioNotchController::summaryMissing(const SavedNote& saved, const QStringList& attendees,
                                           const QString& fallback) {
  const NoteFailure& failure = *saved.failure;
  const bool offline = failure.errorClass == QStringLiteral("offline");
  const SummaryRetry retry{QUrl::fromLocalFile(saved.file), saved.title, saved.lines, fallback, attendees};
  // A note left without a summary for want of a model is the moment to offer
  // setting one up; the library shows the offer when it is next on screen.
  if (failure.errorClass == QLatin1String("no_key"))
    NotificationCenter::shared().post(QLatin1String(kOfferBrainSetupNotification));
  if (failure.retryable)
    startSummaryRetry(retry, failure, offline);
  else
    m_model.setBanner(noSummaryBanner(failure, retry, offline));
}

void BrevioNotchController::reportMeetingPassProgress(int64_t generation, double seconds) {
  if (m_session.generation() != generation) return;
  if (m_model.processingStage() != ProcessingStage::Transcribing) return;
  if (!m_model.meetingPass()) return;
  m_model.editMeetingPass([seconds](std::optional<BrevioModel::MeetingPass>& pass) {
    if (pass) pass->transcribed = seconds;
  });
}

void BrevioNotchController::clearMeetingPass(bool ok, int64_t generation) {
  if (ok && generation == m_session.generation()) m_model.setMeetingPass(std::nullopt);
}

}  // namespace brevio
