// After the finish: saving a note again whose file could not be written,
// the live retry of a missing summary, the queue of summaries still owed,
// and regenerating a saved note in another style.
#include "meeting/BrevioNotchController.h"

#include "agent/AgentBridge.h"
#include "brain/BrainFactory.h"
#include "brain/ConnectivityWait.h"
#include "brain/RelayProvider.h"
#include "devices/IPhoneNotesGrant.h"
#include "panel/BrevioModel.h"
#include "platform/core/Analytics.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "recording/MeetingRecovery.h"
#include "recording/PendingSummaries.h"
#include "ui/TranscriptText.h"
#include "vault/VaultStore.h"

#include <QFile>

namespace brevio {

BREVIO_LOG_CATEGORY(lcRetry, "CallLink")

namespace {

const QString kSaveError = QStringLiteral("Couldn't save the note. Check the notes folder in Settings, then try again.");
const QString kOfflineNotice = QStringLiteral("Note saved. The summary will follow once you're back online.");
const QString kShortlyNotice = QStringLiteral("The summary will follow shortly.");
const QString kMeetingsSavedKey = QStringLiteral("meetingNotesSaved");
constexpr Milliseconds kRetryNetworkWait{180000};
constexpr Milliseconds kQueueNetworkWait{3600000};
constexpr Milliseconds kNetworkSettle{2000};
constexpr Milliseconds kQueueNap{60000};
const Milliseconds kRetryPauses[] = {Milliseconds(8000), Milliseconds(30000)};
constexpr int kRetryAttempts = 3;

QString brainWord() {
  const auto stored = UserDefaults::standard().string(QLatin1String(kBrainProviderKey));
  const std::optional<BrainKind> kind = stored ? brainKindFromRawValue(*stored) : std::nullopt;
  return brainKindRawValue(kind.value_or(BrainKind::BrevioCloud));
}

void changeWorkInFlight(BrevioModel& model, int delta) {
  model.setMeetingWorkInFlight(model.meetingWorkInFlight() + delta);
}

void postNotesChanged() {
  NotificationCenter::shared().post(QStringLiteral("brevioNotesChangedOnDisk"), QVariant());
}

// What the note says of itself once the front matter, the title, the
// transcript and the user's own notes are left out.
QString writtenContent(const QString& text) {
  QString content = VaultStore::notesBody(text);
  if (const std::optional<QString> own = VaultStore::yourNotes(text)) content.remove(*own);
  return content.trimmed();
}

}  // namespace

// ---- Save again ----

void BrevioNotchController::retrySave() {
  if (!m_pendingSave || m_model.isGeneratingNote()) return;
  m_model.setGeneratingNote(true);
  m_model.setNoteSaveError(std::nullopt);
  QCoro::Task<void> job = retrySaveJob(QPointer<BrevioNotchController>(this), *m_pendingSave, m_session.generation());
  Q_UNUSED(job);
}

QCoro::Task<void> BrevioNotchController::retrySaveJob(QPointer<BrevioNotchController> self, PendingSave save,
                                                      int64_t generation) {
  if (!self) co_return;
  BrevioModel* model = &self->m_model;
  QPointer<BrevioModel> guardedModel(model);
  changeWorkInFlight(*model, +1);
  QCoro::Task<std::shared_ptr<MeetingPipeline>> choosingWriter = noteWriter(self);
  const std::shared_ptr<MeetingPipeline> writer = co_await choosingWriter;
  MeetingNoteRequest request;
  request.lines = save.lines;
  request.transcript = save.fallback;
  request.attendees = save.attendees;
  request.calendarTitle = save.title;
  request.audio = save.audioURL;
  request.date = save.started;
  request.liveNotes = save.userNotes;
  request.recovered = save.recovered;
  request.remoteSpeakers = save.remoteSpeakers;
  request.captureEndedEarly = save.captureEndedAt;
  request.importedFrom = save.importedFrom;
  request.builtInModel = save.builtInModel;
  QCoro::Task<std::optional<SavedNote>> writing = writer->writeMeetingNote(std::move(request));
  const std::optional<SavedNote> saved = co_await writing;
  const std::optional<QString> writeError = writer->lastWriteError();
  if (!self) {
    if (guardedModel) changeWorkInFlight(*guardedModel, -1);
    co_return;
  }

  if (saved) {
    if (save.insuranceDir && !save.audioEncodeFailed) MeetingRecovery::removeRecovered(*save.insuranceDir);
    if (!save.importedFrom && self->m_services.markRecordedCall) self->m_services.markRecordedCall();
    UserDefaults& defaults = UserDefaults::standard();
    const qint64 count = defaults.integer(kMeetingsSavedKey) + 1;
    defaults.set(kMeetingsSavedKey, count);
    Analytics::trackMeetingNth(count);
    if (saved->notes.isEmpty() && saved->failure && saved->failure->retryable) {
      PendingSummaries().add(QUrl::fromLocalFile(saved->file), Clock::shared().now());
      self->startPendingSummaryTask();
    }
    if (save.importedFrom && save.insuranceDir) MeetingRecovery::markNoted(*save.insuranceDir);
  }
  const bool shown = generation == self->m_session.generation() && model->mode() != BrevioModel::Mode::Recording;
  if (!saved) {
    const QString error = writeError.value_or(kSaveError);
    qCWarning(lcRetry).noquote() << "save again: the note is still not saved:" << error;
    model->setNoteSaveError(error);
  } else {
    qCInfo(lcRetry).noquote() << "save again: the note is saved";
    self->m_pendingSave.reset();
    model->setNoteSaveError(std::nullopt);
    self->clearSaveFailedBanner();
    if (shown) {
      model->setLastSavedNote(QUrl::fromLocalFile(saved->file));
      if (!save.importedFrom) AgentBridge::shared().holdNote(saved->file, save.started);
      model->setMeetingTitle(saved->title);
      model->setMeetingSummary(saved->summary);
      model->setMeetingNotes(saved->notes);
      model->setTranscriptLines(saved->lines);
    }
    self->loadPendingRecovery(save.audioEncodeFailed ? save.insuranceDir : std::nullopt);
  }
  if (generation == self->m_session.generation()) model->setGeneratingNote(false);
  changeWorkInFlight(*model, -1);
}

// ---- The live summary retry ----

void BrevioNotchController::startSummaryRetry(SummaryRetry retry, NoteFailure failure, bool offline) {
  m_summaryRetryTask.cancel();
  const QString ownBanner = offline ? kOfflineNotice : kShortlyNotice;
  BrevioModel::Banner banner;
  banner.kind = BrevioModel::Banner::Kind::Info;
  banner.text = ownBanner;
  m_model.setBanner(banner);
  const QUuid owner = QUuid::createUuid();
  m_summaryRetryOwner = SummaryRetryOwner{retry.note, owner};
  QPointer<BrevioNotchController> self(this);
  const int64_t generation = m_session.generation();
  m_summaryRetryTask = SharedTask<Unit>::start(
      [self, owner, retry, failure, generation, ownBanner, offline](CancellationToken token) -> QCoro::Task<Unit> {
        QCoro::Task<void> running = runSummaryRetry(self, owner, retry, failure, generation, ownBanner, offline, token);
        co_await running;
        co_return Unit{};
      });
}

QCoro::Task<void> BrevioNotchController::runSummaryRetry(QPointer<BrevioNotchController> self, QUuid owner,
                                                         SummaryRetry retry, NoteFailure failure, int64_t generation,
                                                         QString ownBanner, bool offline, CancellationToken token) {
  NoteFailure current = failure;
  bool gaveUp = true;
  for (int attempt = 0;; ++attempt) {
    QCoro::Task<bool> waiting = ConnectivityWait::wait(kRetryNetworkWait, kNetworkSettle, token);
    const bool online = co_await waiting;
    if (!self || token.isCancelled()) {
      gaveUp = false;
      break;
    }
    if (!online) break;
    QCoro::Task<std::pair<std::optional<SavedNote>, std::optional<NoteFailure>>> summarizing =
        self->summarizeSavedNote(retry.note, retry.lines, retry.fallback, retry.attendees, retry.title, std::nullopt);
    const std::pair<std::optional<SavedNote>, std::optional<NoteFailure>> answer = co_await summarizing;
    const std::optional<SavedNote>& saved = answer.first;
    const std::optional<NoteFailure>& newFailure = answer.second;
    if (!self || token.isCancelled()) {
      gaveUp = false;
      break;
    }
    if (saved && !saved->notes.isEmpty()) {
      Analytics::track(QStringLiteral("note_generated"), brainWord() + QStringLiteral("/retry_ok"));
      BrevioModel& model = self->m_model;
      if (self->panelShowsNote(retry.note, generation)) {
        model.setMeetingTitle(saved->title);
        model.setMeetingSummary(saved->summary);
        model.setMeetingNotes(saved->notes);
        model.setTranscriptLines(saved->lines);
      }
      if (saved->writeWarning) model.setProblemText(*saved->writeWarning);
      postNotesChanged();
      if (const auto& banner = model.banner(); banner && banner->text == ownBanner) model.setBanner(std::nullopt);
      gaveUp = false;
      break;
    }
    if (!newFailure) break;
    current = *newFailure;
    if (!current.retryable || attempt + 1 >= kRetryAttempts) break;
    QCoro::Task<bool> pausing = Clock::shared().sleep(kRetryPauses[attempt], token);
    co_await pausing;
    if (!self || token.isCancelled()) {
      gaveUp = false;
      break;
    }
  }
  if (!self) co_return;
  if (gaveUp) {
    if (!current.retryable) PendingSummaries().remove(retry.note);
    Analytics::track(QStringLiteral("note_generated"), brainWord() + QStringLiteral("/retry_fail"));
    BrevioModel& model = self->m_model;
    if (self->panelShowsNote(retry.note, generation))
      model.setBanner(self->noSummaryBanner(current, retry, offline));
    else if (const auto& banner = model.banner(); banner && banner->text == ownBanner)
      model.setBanner(std::nullopt);
  }
  self->endSummaryRetry(owner);
}

void BrevioNotchController::endSummaryRetry(const QUuid& owner) {
  if (m_summaryRetryOwner && m_summaryRetryOwner->id == owner) m_summaryRetryOwner.reset();
  startPendingSummaryTask();
}

bool BrevioNotchController::panelShowsNote(const QUrl& note, int64_t generation) const {
  return generation == m_session.generation() && m_model.mode() != BrevioModel::Mode::Recording &&
         m_model.lastSavedNote() == note;
}

BrevioModel::Banner BrevioNotchController::noSummaryBanner(const NoteFailure& failure, const SummaryRetry& retry,
                                                           bool offline) {
  BrevioModel::Banner banner;
  banner.kind = BrevioModel::Banner::Kind::Problem;
  banner.text = QStringLiteral("Note saved, no summary. ") + failure.message;
  QPointer<BrevioNotchController> self(this);
  if (failure.opensSettings) {
    banner.actionLabel = QStringLiteral("Open Settings");
    banner.action = [self] {
      if (self && self->m_services.showModelSettings) self->m_services.showModelSettings();
    };
  } else {
    banner.actionLabel = QStringLiteral("Try again");
    banner.action = [self, retry, failure, offline] {
      if (self) self->startSummaryRetry(retry, failure, offline);
    };
  }
  return banner;
}

// ---- The summary step shared by the retry, the queue and regeneration ----

QCoro::Task<std::pair<std::optional<SavedNote>, std::optional<NoteFailure>>> BrevioNotchController::summarizeSavedNote(
    QUrl note, QList<AttributedLine> lines, QString fallback, QStringList attendees, QString title,
    std::optional<NoteStyle> style) {
  using Answer = std::pair<std::optional<SavedNote>, std::optional<NoteFailure>>;
  const QString file = note.toLocalFile();
  const std::optional<MeetingNote> read = VaultStore::readNote(file);
  if (!read)
    co_return Answer{std::nullopt, NoteFailure{QString::fromLatin1(kNoteNotWritten), true,
                                               QStringLiteral("write_failed"), false, std::nullopt}};
  const IPhoneNotesGrant grant;
  QCoro::Task<std::shared_ptr<MeetingPipeline>> choosingWriter = noteWriter(QPointer<BrevioNotchController>(this));
  std::shared_ptr<MeetingPipeline> writer = co_await choosingWriter;
  switch (grant.writerFor(read->body, writer->brainKind())) {
    case PhoneNoteWriter::notAllowed:
      co_return Answer{std::nullopt,
                       NoteFailure{QStringLiteral("Turn on notes for iPhone recordings in Settings › iPhone."), false,
                                   QStringLiteral("iphone_notes_off"), false, std::nullopt}};
    case PhoneNoteWriter::caller: break;
    case PhoneNoteWriter::relay: writer = phoneNoteRelayPipeline(); break;
  }
  QCoro::Task<NoteRegeneration> rewriting =
      writer->regenerateNote(file, std::move(lines), std::move(fallback), std::move(attendees),
                             title.isEmpty() ? std::nullopt : std::optional<QString>(title), style);
  NoteRegeneration result = co_await rewriting;
  // The relay names its new recipient; a permission given for the old one
  // no longer matches, so the note waits for the user.
  if (result.failure && result.failure->changedRecipient)
    grant.setRelayRecipient(result.failure->changedRecipient->recipient, result.failure->changedRecipient->name);
  co_return Answer{result.note, result.failure};
}

std::shared_ptr<MeetingPipeline> BrevioNotchController::phoneNoteRelayPipeline() {
  const QString recipient = IPhoneNotesGrant().relayRecipient().first;
  auto relay = std::make_shared<const RelayProvider>(copilotSystemPrompt(), 4096, recipient);
  return std::make_shared<MeetingPipeline>(std::move(relay), BrainKind::BrevioCloud);
}

void BrevioNotchController::iPhoneNotesQueued() {
  m_awaitingGrant.clear();
  startPendingSummaryTask();
}

// ---- The queue of summaries still owed ----

void BrevioNotchController::startPendingSummaryTask() {
  if (m_pendingSummaryTask.isValid()) return;
  QPointer<BrevioNotchController> self(this);
  // Runs detached from the handle: the drain clears the handle as it ends.
  m_pendingSummaryTask = SharedTask<Unit>::start([self](CancellationToken) -> QCoro::Task<Unit> {
    QCoro::Task<void> draining = drainPendingSummaries(self);
    co_await draining;
    co_return Unit{};
  });
}

QCoro::Task<void> BrevioNotchController::drainPendingSummaries(QPointer<BrevioNotchController> self) {
  // Note to the due time it had when this run finished with it.
  QHash<QUrl, QDateTime> handled;
  auto drainable = [&](const PendingSummaries::Entry& entry) {
    if (handled.contains(entry.note) && handled.value(entry.note) == entry.nextAt) return false;
    if (self->m_awaitingGrant.contains(entry.note)) return false;
    return !(self->m_summaryRetryOwner && self->m_summaryRetryOwner->note == entry.note);
  };
  co_await yieldOnce();
  while (self) {
    std::optional<PendingSummaries::Entry> next;
    for (const PendingSummaries::Entry& entry : PendingSummaries().entries())
      if (drainable(entry) && (!next || entry.nextAt < next->nextAt)) next = entry;
    if (!next) break;
    const QDateTime now = Clock::shared().now();
    if (next->nextAt > now) {
      const Milliseconds untilDue(std::min<qint64>(now.msecsTo(next->nextAt), kQueueNap.count()));
      QCoro::Task<bool> napping = Clock::shared().sleep(untilDue);
      co_await napping;
      continue;
    }
    QCoro::Task<bool> waiting = ConnectivityWait::wait(kQueueNetworkWait, kNetworkSettle);
    const bool online = co_await waiting;
    if (!self) co_return;
    if (!online) continue;
    const QUrl note = next->note;
    bool stillQueued = false;
    for (const PendingSummaries::Entry& entry : PendingSummaries().entries())
      if (entry.note == note) stillQueued = true;
    if (!stillQueued || (self->m_summaryRetryOwner && self->m_summaryRetryOwner->note == note)) continue;

    const std::optional<MeetingNote> read = VaultStore::readNote(note.toLocalFile());
    if (!read) {
      if (!PendingSummaries().recordFailure(note, Clock::shared().now())) handled.insert(note, next->nextAt);
      continue;
    }
    if (!writtenContent(read->body).isEmpty()) {
      PendingSummaries().remove(note);
      handled.insert(note, next->nextAt);
      const QString file = note.toLocalFile();
      QCoro::Task<bool> marking = MeetingPipeline::runInWriteChain([file] { return VaultStore::markPhoneNoteDone(file); });
      co_await marking;
      if (!self) co_return;
      continue;
    }

    using Answer = std::pair<std::optional<SavedNote>, std::optional<NoteFailure>>;
    auto answer = std::make_shared<std::optional<Answer>>();
    const QList<AttributedLine> lines = VaultStore::transcriptLines(read->body);
    const QString fallback = transcriptPlainText(lines);
    const QStringList attendees = read->attendees;
    const QString title = read->title;
    SharedTask<Unit> work = SharedTask<Unit>::start(
        [self, note, lines, fallback, attendees, title, answer](CancellationToken token) -> QCoro::Task<Unit> {
          if (!self) co_return Unit{};
          QCoro::Task<Answer> summarizing = self->summarizeSavedNote(note, lines, fallback, attendees, title, std::nullopt);
          Answer result = co_await summarizing;
          if (!token.isCancelled()) *answer = std::move(result);
          co_return Unit{};
        });
    self->m_pendingSummaryWork = PendingSummaryWork{note, work};
    QCoro::Task<void> settling = work.settle();
    co_await settling;
    if (!self) co_return;
    const bool cancelled = work.isCancelled();
    self->m_pendingSummaryWork.reset();
    const PendingSummaries queue;
    if (cancelled || !*answer) {
      handled.insert(note, next->nextAt);
      continue;
    }
    const auto& [saved, failure] = **answer;
    if (saved && !saved->notes.isEmpty()) {
      queue.remove(note);
      handled.insert(note, next->nextAt);
      const QString file = note.toLocalFile();
      QCoro::Task<bool> marking = MeetingPipeline::runInWriteChain([file] { return VaultStore::markPhoneNoteDone(file); });
      co_await marking;
      Analytics::track(QStringLiteral("note_generated"), brainWord() + QStringLiteral("/queue_ok"));
      postNotesChanged();
      if (!self) co_return;
      continue;
    }
    if (failure && (failure->changedRecipient || failure->errorClass == QStringLiteral("iphone_notes_off"))) {
      self->m_awaitingGrant.insert(note);
      continue;
    }
    if (failure && failure->retryable && queue.recordFailure(note, Clock::shared().now())) continue;
    queue.remove(note);
    handled.insert(note, next->nextAt);
    Analytics::track(QStringLiteral("note_generated"), brainWord() + QStringLiteral("/queue_fail"));
  }
  if (self) self->m_pendingSummaryTask = {};
}

// ---- Regeneration ----

QCoro::Task<std::optional<RegeneratedNotes>> BrevioNotchController::regenerateSavedNote(MeetingNote note,
                                                                                         std::optional<NoteStyle> style) {
  QPointer<BrevioNotchController> self(this);
  const QUrl url = QUrl::fromLocalFile(note.id);
  m_summaryRetryTask.cancel();
  PendingSummaries().remove(url);
  if (m_pendingSummaryWork && m_pendingSummaryWork->note == url) m_pendingSummaryWork->task.cancel();
  const QList<AttributedLine> lines = VaultStore::transcriptLines(note.body);
  const QString fallback = transcriptPlainText(lines);
  QCoro::Task<std::pair<std::optional<SavedNote>, std::optional<NoteFailure>>> summarizing =
      summarizeSavedNote(url, lines, fallback, note.attendees, note.title, style);
  const std::pair<std::optional<SavedNote>, std::optional<NoteFailure>> answer = co_await summarizing;
  const std::optional<SavedNote>& saved = answer.first;
  const std::optional<NoteFailure>& failure = answer.second;
  if (!self) co_return std::nullopt;
  const bool written = saved && !saved->notes.isEmpty();
  if (!written && failure && failure->retryable) {
    PendingSummaries().add(url, Clock::shared().now());
    startPendingSummaryTask();
  }
  if (!saved) co_return std::nullopt;
  const std::optional<QString> text = VaultStore::readText(note.id);
  co_return RegeneratedNotes{text ? VaultStore::notesBody(*text).trimmed() : saved->notes, saved->writeWarning};
}

}  // namespace brevio
