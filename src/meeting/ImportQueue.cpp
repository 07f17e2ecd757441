#include "meeting/ImportQueue.h"

#include "dictation/DictationController.h"
#include "dictation/engines/BaseLanguageReader.h"
#include "meeting/BrevioNotchController.h"
#include "meeting/FinalPassRouter.h"
#include "meeting/MeetingMonitor.h"
#include "meeting/import/ImportDropModel.h"
#include "panel/BrevioModel.h"
#include "platform/core/Analytics.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/ThreadContext.h"
#include "platform/core/UserDefaults.h"
#include "recording/AudioImport.h"
#include "recording/RecordingStore.h"
#include "speech/parakeet/ChosenSpeechEngine.h"
#include "speech/parakeet/MeetingEngineChoice.h"
#include "speech/whisper/WhisperLargeDownload.h"
#include "speech/whisper/WhisperModelFiles.h"
#include "vault/FolderWalk.h"
#include "vault/VaultStore.h"
#include "platform/core/RunAside.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStringDecoder>
#include <QThread>
#include <QTimeZone>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <variant>

#include <qcoro/qcorofuture.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcImports, "CallLink")

namespace {

using namespace std::chrono_literals;

const QString kFingerprintsKey = QStringLiteral("importedFingerprints");
const QString kStoppedTwice =
    QStringLiteral("Tavlin stopped twice while working on this recording, so it is not tried again on its own.");
const QString kUnreadableImport =
    QStringLiteral("Tavlin couldn't read the imported audio. Remove it and import the file again.");
const QString kModelDidNotLoad = QStringLiteral("The speech model didn't load. The recording is kept, so you can try again.");
const QString kNothingTranscribed = QStringLiteral("Nothing could be transcribed in this recording.");
const QString kNotedWithoutAudio =
    QStringLiteral("The note is saved, but its audio couldn't be stored. Remove this to free the space.");
constexpr double kSampleRate = 16000;
constexpr qint64 kNoteHeadBytes = 4096;
constexpr auto kDrainRetry = 5s;

QString resultWord(AudioImport::Failure failure) {
  switch (failure) {
    case AudioImport::Failure::unsupported: return QStringLiteral("unsupported");
    case AudioImport::Failure::noAudio: return QStringLiteral("no_audio");
    case AudioImport::Failure::copyProtected: return QStringLiteral("protected");
    case AudioImport::Failure::tooShort: return QStringLiteral("too_short");
    case AudioImport::Failure::tooLong: return QStringLiteral("too_long");
    case AudioImport::Failure::unreadable: break;
  }
  return QStringLiteral("decode_failed");
}

void changeWorkInFlight(BrevioModel& model, int delta) { model.setMeetingWorkInFlight(model.meetingWorkInFlight() + delta); }

// An import waiting in its session folder: its mix as it lies on disk, and
// the outline the drop shows while it is transcribed.
struct OpenedImport {
  TrackHandle mix;
  WaveformPeaks::Result wave;
};

// None when the mix is missing or empty. Blocks on the disk.
std::optional<OpenedImport> openImport(const QString& folder) {
  const std::optional<MeetingRecovery::TrackFiles> tracks = MeetingRecovery::openTracks(folder);
  if (!tracks) return std::nullopt;
  return OpenedImport{tracks->mix, WaveformPeaks::ofTrack(*tracks->mix, ImportDropModel::kBars, kSampleRate)};
}

}  // namespace

QString importDisplayName(const std::optional<QString>& fileName) {
  QString name = fileName.value_or(QString());
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot > 0) name.truncate(dot);
  name = name.trimmed();
  return name.isEmpty() ? QStringLiteral("Imported recording") : name;
}

QString importDetail(const QString& extension, double seconds, const QString& result) {
  static const QStringList known{QStringLiteral("m4a"), QStringLiteral("mp3"), QStringLiteral("wav"),
                                 QStringLiteral("aiff"), QStringLiteral("aif"), QStringLiteral("caf"),
                                 QStringLiteral("aac"), QStringLiteral("flac"), QStringLiteral("mp4"),
                                 QStringLiteral("mov"), QStringLiteral("m4v")};
  const QString lower = extension.toLower();
  const QString kind = known.contains(lower) ? lower : QStringLiteral("other");
  QString bucket;
  if (seconds < 300) bucket = QStringLiteral("<5min");
  else if (seconds < 900) bucket = QStringLiteral("5-15min");
  else if (seconds < 1800) bucket = QStringLiteral("15-30min");
  else if (seconds < 3600) bucket = QStringLiteral("30-60min");
  else bucket = QStringLiteral(">60min");
  return kind + u'/' + bucket + u'/' + result;
}

// One run of a queued session, from its start to its closing steps.
struct ImportQueue::Run {
  MeetingRecovery::Session session;
  QString name;
  int64_t generation = 0;
  std::optional<QString> outcome = QStringLiteral("failed");
  double seconds = 0;
};

bool importWaitsForLargeWhisper(MeetingEngine engine, bool largeComplete, WhisperLargeDownload::Kind download) {
  return engine == MeetingEngine::whisper && !largeComplete && download == WhisperLargeDownload::Kind::downloading;
}

ImportQueue::ImportQueue(BrevioNotchController& controller)
    : QObject(&controller), m_controller(controller), m_confirmReimport(&ImportQueue::confirmReimport) {
  // Imports held for the large model go on once its download ends, however it ends.
  connect(&WhisperLargeDownload::shared(), &WhisperLargeDownload::statusChanged, this, [this] {
    if (!m_waitingForWhisper.isEmpty()) drainImports();
  });
}

ImportQueue::~ImportQueue() { m_importDrainRetry.cancel(); }

BrevioModel& ImportQueue::model() const { return m_controller.model(); }

bool ImportQueue::heldBySaveRetry(const QString& folder) const {
  const auto& save = m_controller.pendingSave();
  return save && save->insuranceDir && *save->insuranceDir == folder;
}

// ---- Requests -----------------------------------------------------------------

void ImportQueue::importRecordings(const QList<QUrl>& files) {
  if (files.isEmpty()) return;
  ImportDropModel::shared().loadWaves(files);
  if (m_controller.services().showLibrary) m_controller.services().showLibrary();
  m_importChain = chainAfter([files](QPointer<ImportQueue> self) { return runBatch(self, files); });
}

SharedTask<Unit> ImportQueue::chainAfter(std::function<QCoro::Task<void>(QPointer<ImportQueue>)> step) {
  const SharedTask<Unit> previous = m_importChain;
  QPointer<ImportQueue> self(this);
  return SharedTask<Unit>::start([previous, self, step](CancellationToken) -> QCoro::Task<Unit> {
    if (previous.isValid()) {
      try {
        QCoro::Task<Unit> waiting = previous.wait();
        co_await waiting;
      } catch (...) {
        // A failed batch does not hold up the ones behind it.
      }
    }
    if (!self) co_return Unit{};
    QCoro::Task<void> running = step(self);
    co_await running;
    co_return Unit{};
  });
}

QCoro::Task<void> ImportQueue::waitForChain() const {
  const SharedTask<Unit> chain = m_importChain;
  if (!chain.isValid()) co_return;
  try {
    QCoro::Task<Unit> waiting = chain.wait();
    co_await waiting;
  } catch (...) {
  }
}

QCoro::Task<void> ImportQueue::runBatch(QPointer<ImportQueue> self, QList<QUrl> files) {
  QSet<QString> seen;
  QStringList accepted;
  for (const QUrl& url : files) {
    const QString file = url.toLocalFile();
    QCoro::Task<std::optional<QString>> hashing = runAside([file] { return AudioImport::fingerprint(file); });
    const std::optional<QString> fingerprint = co_await hashing;
    if (!self) co_return;
    if (!fingerprint) {
      accepted << file;
      continue;
    }
    if (seen.contains(*fingerprint)) continue;
    seen.insert(*fingerprint);
    const std::optional<QDateTime> importedOn = importedDate(*fingerprint);
    if (!importedOn || self->m_confirmReimport(file, *importedOn)) {
      accepted << file;
      continue;
    }
    ImportDropModel& drop = ImportDropModel::shared();
    if (drop.landing() && drop.landing()->name == QFileInfo(file).fileName()) drop.setLanding(std::nullopt);
  }
  if (accepted.isEmpty()) co_return;
  for (const QString& file : accepted) {
    QCoro::Task<void> preparing = prepareImport(self, file);
    co_await preparing;
    if (!self) co_return;
  }
  self->drainImports();
}

QCoro::Task<void> ImportQueue::prepareImport(QPointer<ImportQueue> self, QString file) {
  ImportRow row;
  row.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  row.name = QFileInfo(file).fileName();
  row.state = ImportRow::Preparing{0};
  row.canRetry = true;
  self->m_preparingImports << row;
  self->refreshImportRows();
  const QString extension = QFileInfo(file).suffix();

  std::optional<QString> staging;
  std::optional<AudioImport::Failure> failure;
  // Worker threads hand back the refusal itself: an exception would reach
  // this side of the future without its kind.
  using Inspected = std::variant<AudioImport::Inspection, AudioImport::Failure>;
  QCoro::Task<Inspected> inspecting = runAside([file]() -> Inspected {
    try {
      return AudioImport::inspect(file);
    } catch (const AudioImport::Error& error) {
      return error.failure();
    } catch (...) {
      return AudioImport::Failure::unreadable;
    }
  });
  const Inspected inspected = co_await inspecting;
  if (!self) co_return;
  if (const auto* refused = std::get_if<AudioImport::Failure>(&inspected)) failure = *refused;
  if (!failure) {
    staging = MeetingRecovery::makeImportStaging();
    if (!staging) failure = AudioImport::Failure::unreadable;
  }
  if (!failure) {
    const AudioImport::Inspection inspection = std::get<AudioImport::Inspection>(inspected);
    const QString id = row.id;
    const QString folder = *staging;
    const auto progress = [self, id](double fraction) {
      if (self) self->reportPreparingProgress(id, fraction);
    };
    using Decoded = std::variant<int64_t, AudioImport::Failure>;
    QCoro::Task<Decoded> decoding = runAside([inspection, folder, progress]() -> Decoded {
      try {
        return AudioImport::decode(inspection, folder, progress);
      } catch (const AudioImport::Error& error) {
        return error.failure();
      } catch (...) {
        return AudioImport::Failure::unreadable;
      }
    });
    const Decoded decoded = co_await decoding;
    if (!self) co_return;
    if (const auto* refused = std::get_if<AudioImport::Failure>(&decoded)) failure = *refused;
    if (!failure) {
      // The calendar meeting the recording spans gives the note its title
      // and the people in it.
      const QDateTime from = inspection.recordingDate;
      const QDateTime to = from.addMSecs(std::get<int64_t>(decoded) * 1000 / 16000);
      QCoro::Task<std::optional<MeetingInfo>> looking = MeetingMonitor::bestMeeting(from, to);
      const std::optional<MeetingInfo> meeting = co_await std::move(looking);
      if (!self) co_return;
      RecoveryMeta meta;
      if (meeting) {
        meta.title = meeting->title;
        meta.attendees = meeting->attendees;
      }
      meta.startedAt = inspection.recordingDate;
      meta.engine = meetingEngineName(MeetingEngines::forNextMeeting().engine);
      meta.source = QStringLiteral("import");
      meta.originalName = row.name;
      meta.audioId = AudioImport::importIdentifier(inspection.recordingDate);
      QString error;
      if (!MeetingRecovery::publishImport(*staging, meta, Clock::shared().now(), &error)) {
        qCWarning(lcImports).noquote() << QStringLiteral("import could not be queued: %1").arg(error);
        failure = AudioImport::Failure::unreadable;
      }
    }
  }
  if (!self) co_return;
  self->m_preparingImports.removeIf([&row](const ImportRow& other) { return other.id == row.id; });
  if (failure) {
    if (staging) QDir(*staging).removeRecursively();
    self->refuse(row, extension, *failure);
    co_return;
  }
  QCoro::Task<std::optional<QString>> hashing = runAside([file] { return AudioImport::fingerprint(file); });
  const std::optional<QString> fingerprint = co_await hashing;
  if (!self) co_return;
  if (fingerprint) rememberImported(*fingerprint);
  self->refreshImportRows();
}

void ImportQueue::refuse(const ImportRow& row, const QString& extension, AudioImport::Failure failure) {
  ImportRow refused = row;
  refused.state = ImportRow::Failed{AudioImport::message(failure)};
  refused.dir.reset();
  refused.canRetry = true;
  m_refusedImports << refused;
  Analytics::track(QStringLiteral("recording_imported"), importDetail(extension, 0, resultWord(failure)));
  refreshImportRows();
}

void ImportQueue::noteWorkEnded() {
  QPointer<ImportQueue> self(this);
  postTo(this, [self] { if (self) self->drainImports(); });
}

bool ImportQueue::dictationBusy() const {
  const DictationController* dictation = DictationController::current();
  return dictation && (dictation->isDictating() || dictation->isFinishing() ||
                       dictation->holdState() != DictationController::HoldState::Idle);
}

void ImportQueue::scheduleDrainRetry() {
  m_importDrainRetry.cancel();
  QPointer<ImportQueue> self(this);
  m_importDrainRetry = SharedTask<Unit>::start([self](CancellationToken token) -> QCoro::Task<Unit> {
    QCoro::Task<bool> sleeping = Clock::shared().sleep(std::chrono::duration_cast<Milliseconds>(kDrainRetry), token);
    co_await sleeping;
    if (!token.isCancelled() && self) self->drainImports();
    co_return Unit{};
  });
}

void ImportQueue::drainImports() {
  BrevioModel& shared = model();
  if (m_runningImportDir || shared.mode() == BrevioModel::Mode::Recording || shared.isGeneratingNote()) {
    refreshImportRows();
    return;
  }
  if (dictationBusy()) {
    scheduleDrainRetry();
    refreshImportRows();
    return;
  }
  for (const MeetingRecovery::Session& session : MeetingRecovery::importSessions()) {
    const QString& folder = session.folder;
    if (heldBySaveRetry(folder)) continue;
    if (MeetingRecovery::failureReason(folder)) continue;
    const std::optional<QString>& audioId = session.meta.audioId;
    // A note written by a run that ended before it could mark its session.
    if (!MeetingRecovery::isNoted(folder) && MeetingRecovery::attempts(folder) >= 1 && audioId &&
        vaultHasNote(*audioId + QStringLiteral(".m4a")))
      MeetingRecovery::markNoted(folder);
    if (MeetingRecovery::isNoted(folder)) {
      if (audioId && QFileInfo::exists(QDir(recordingsFolder()).filePath(*audioId + QStringLiteral(".m4a"))))
        MeetingRecovery::removeRecovered(folder);
      continue;
    }
    if (m_waitingForWhisper.contains(folder)) {
      if (importWaitsForLargeWhisper(MeetingEngine::whisper, whisperModelIsComplete(QLatin1String(kWhisperLarge)),
                                     WhisperLargeDownload::shared().status().kind))
        continue;
      m_waitingForWhisper.remove(folder);
    }
    if (MeetingRecovery::attempts(folder) < 2) {
      resumeImport(session);
      refreshImportRows();
      return;
    }
    MeetingRecovery::markFailed(folder, kStoppedTwice);
  }
  refreshImportRows();
}

void ImportQueue::retryImport(const ImportRow& row) {
  if (!row.dir || !row.canRetry) return;
  const QString folder = row.dir->toLocalFile();
  m_importChain = chainAfter([folder](QPointer<ImportQueue> self) -> QCoro::Task<void> {
    MeetingRecovery::clearFailure(folder);
    if (self) self->drainImports();
    co_return;
  });
}

void ImportQueue::removeImport(const ImportRow& row) {
  m_refusedImports.removeIf([&row](const ImportRow& other) { return other.id == row.id; });
  const std::optional<QString> folder = row.dir ? std::optional<QString>(row.dir->toLocalFile()) : std::nullopt;
  if (!folder || folder == m_runningImportDir) {
    refreshImportRows();
    return;
  }
  m_waitingForWhisper.remove(*folder);
  MeetingRecovery::removeRecovered(*folder);
  refreshImportRows();
}

// ---- Rows ---------------------------------------------------------------------------

void ImportQueue::refreshImportRows() {
  QList<ImportRow> rows;
  for (const MeetingRecovery::Session& session : MeetingRecovery::importSessions())
    if (const std::optional<ImportRow> row = importRow(session)) rows << *row;
  rows << m_preparingImports << m_refusedImports;
  model().setImportRows(rows);
}

std::optional<ImportRow> ImportQueue::importRow(const MeetingRecovery::Session& session) const {
  Q_ASSERT(QThread::currentThread() == thread());
  const QString& folder = session.folder;
  if (folder == m_runningImportDir || heldBySaveRetry(folder)) return std::nullopt;
  ImportRow row;
  row.id = folder;
  row.name = session.meta.originalName.value_or(QStringLiteral("Recording"));
  row.dir = QUrl::fromLocalFile(folder);
  row.canRetry = true;
  if (MeetingRecovery::isNoted(folder)) {
    row.state = ImportRow::Failed{kNotedWithoutAudio};
    row.canRetry = false;
  } else if (const std::optional<QString> reason = MeetingRecovery::failureReason(folder)) {
    row.state = ImportRow::Failed{*reason};
  } else if (m_waitingForWhisper.contains(folder)) {
    row.state = ImportRow::WaitingForWhisper{};
  } else {
    row.state = ImportRow::Queued{};
  }
  return row;
}

void ImportQueue::reportPreparingProgress(const QString& id, double progress) {
  QPointer<ImportQueue> self(this);
  postTo(QCoreApplication::instance(), [self, id, progress] { if (self) self->setPreparingProgress(id, progress); });
}

void ImportQueue::setPreparingProgress(const QString& id, double progress) {
  const auto matches = [&id](const ImportRow& row) { return row.id == id; };
  const auto preparing = std::find_if(m_preparingImports.begin(), m_preparingImports.end(), matches);
  if (preparing == m_preparingImports.end()) return;
  preparing->state = ImportRow::Preparing{progress};
  const QList<ImportRow>& rows = model().importRows();
  if (std::none_of(rows.begin(), rows.end(), matches)) return;
  model().editImportRows([&](QList<ImportRow>& list) {
    for (ImportRow& row : list)
      if (row.id == id) {
        row.state = ImportRow::Preparing{progress};
        break;
      }
  });
}

// ---- Earlier imports --------------------------------------------------------------

std::optional<QDateTime> ImportQueue::importedDate(const QString& fingerprint) {
  const QVariantMap stored = UserDefaults::standard().dictionary(kFingerprintsKey);
  const auto entry = stored.constFind(fingerprint);
  if (entry == stored.constEnd()) return std::nullopt;
  bool number = false;
  const double seconds = entry->toDouble(&number);
  if (!number || (entry->typeId() != QMetaType::Double && entry->typeId() != QMetaType::LongLong &&
                  entry->typeId() != QMetaType::Int))
    return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
}

void ImportQueue::rememberImported(const QString& fingerprint) {
  UserDefaults& defaults = UserDefaults::standard();
  QVariantMap stored = defaults.dictionary(kFingerprintsKey);
  stored.insert(fingerprint, double(Clock::shared().now().toMSecsSinceEpoch()) / 1000.0);
  defaults.set(kFingerprintsKey, stored);
}

bool ImportQueue::confirmReimport(const QString& file, const QDateTime& importedOn) {
  QMessageBox box;
  box.setIcon(QMessageBox::Question);
  box.setText(QStringLiteral("Import \u201C") + importDisplayName(QFileInfo(file).fileName()) +
              QStringLiteral("\u201D again?"));
  box.setInformativeText(QStringLiteral("Imported on ") +
                         QLocale().toString(importedOn.toLocalTime().date(), QLocale::ShortFormat) +
                         QStringLiteral("."));
  QPushButton* again = box.addButton(QStringLiteral("Import again"), QMessageBox::AcceptRole);
  box.addButton(QStringLiteral("Skip"), QMessageBox::RejectRole);
  box.setDefaultButton(again);
  box.exec();
  return box.clickedButton() == again;
}

bool ImportQueue::vaultHasNote(const QString& audioName) {
  const QString wanted = QStringLiteral("audio: ") + audioName;
  // Through the vault's room: a link among the notes is not followed, and a
  // pipe named like a note is refused, never waited on.
  const RootedFolder room(VaultStore::vaultRoot());
  bool found = false;
  walkBeneath(room, QStringLiteral("meetings"), [&](const RootedWalkEntry& entry) {
    if (entry.kind != EntryKind::regularFile || !entry.name.endsWith(QStringLiteral(".md"))) return WalkStep::Continue;
    const VaultStore::NoteBytes head =
        VaultStore::readNoteBytes(room, entry.relative, VaultStore::kMaxNoteFileBytes, kNoteHeadBytes);
    if (head.status != VaultStore::NoteBytes::Status::ok) return WalkStep::Continue;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(head.bytes);
    if (decoder.hasError() || !text.contains(wanted)) return WalkStep::Continue;
    found = true;
    return WalkStep::Stop;
  });
  return found;
}

// ---- Running one session --------------------------------------------------------

void ImportQueue::resumeImport(const MeetingRecovery::Session& session) {
  const QString& folder = session.folder;
  if (!MeetingRecovery::countAttempt(folder)) {
    MeetingRecovery::markFailed(folder, kUnreadableImport);
    return;
  }
  m_runningImportDir = folder;
  BrevioModel& shared = model();
  shared.setGeneratingNote(true);
  if (shared.processingStage() != ProcessingStage::Transcribing) shared.setProcessingStage(ProcessingStage::Transcribing);
  const std::optional<QString>& title = session.meta.title;
  shared.setProcessingTitle(title && !title->isEmpty() ? *title : importDisplayName(session.meta.originalName));
  m_controller.refreshSurface();
  auto run = std::make_shared<Run>();
  run->session = session;
  run->name = session.meta.originalName.value_or(QStringLiteral("recording"));
  run->generation = m_controller.session().generation();
  qCInfo(lcImports) << "import: transcribing a queued recording";
  QCoro::connect(transcribeImport(QPointer<ImportQueue>(this), run), this, [] {});
}

QCoro::Task<void> ImportQueue::transcribeImport(QPointer<ImportQueue> self, std::shared_ptr<Run> run) {
  BrevioNotchController& controller = self->m_controller;
  QPointer<BrevioNotchController> owner(&controller);
  changeWorkInFlight(self->model(), +1);
  const QString folder = run->session.folder;
  // The file is read in windows like a recording's tracks, never as a
  // whole: an imported file may be hours long. The outline's windows are
  // read off this thread too.
  QCoro::Task<std::optional<OpenedImport>> loading = runAside([folder] { return openImport(folder); });
  const std::optional<OpenedImport> audio = co_await loading;
  if (!self || !owner) co_return;
  if (!audio) {
    MeetingRecovery::markFailed(folder, kUnreadableImport);
    self->endImportNoteWork(run->generation);
    self->finishImportRun(run->outcome, run->name, 0);
    co_return;
  }
  run->seconds = double(audio->mix->size()) / kSampleRate;

  QCoro::Task<std::optional<MeetingEngine>> choosing = self->chooseImportFinalPassEngine(run->session.meta, audio->mix);
  const std::optional<MeetingEngine> choice = co_await choosing;
  if (!self || !owner) co_return;
  if (!choice) {
    MeetingRecovery::uncountAttempt(folder);
    self->m_waitingForWhisper.insert(folder);
    WhisperLargeDownload::shared().startFetch(false);
    run->outcome.reset();
    self->endImportNoteWork(run->generation);
    self->finishImportRun(run->outcome, run->name, run->seconds);
    co_return;
  }
  MeetingEngine engine = *choice;
  const bool loaded =
      engine == MeetingEngine::parakeet ? controller.whisper().hasParakeetModels() : controller.whisper().pipe() != nullptr;
  if (!loaded) {
    BrevioModel& model = self->model();
    if (controller.session().generation() == run->generation &&
        model.transcriptionStatus() != TranscriptionStatus::Loading)
      model.setTranscriptionStatus(TranscriptionStatus::Loading);
    const FetchProgress progress = [owner](double fraction) {
      postTo(QCoreApplication::instance(), [owner, fraction] {
        if (owner) owner->model().setModelDownloadProgress(fraction);
      });
    };
    std::optional<QString> failure;
    try {
      QCoro::Task<MeetingEngine> preparing = controller.prepareEngine(engine, progress);
      engine = co_await preparing;
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
    if (!self || !owner) co_return;
    model.setModelDownloadProgress(std::nullopt);
    if (failure) {
      if (model.transcriptionStatus() != TranscriptionStatus::Error)
        model.setTranscriptionStatus(TranscriptionStatus::Error);
      model.setTranscriptionError(*failure);
      MeetingRecovery::uncountAttempt(folder);
      MeetingRecovery::markFailed(folder, kModelDidNotLoad);
      run->outcome.reset();
      self->endImportNoteWork(run->generation);
      self->finishImportRun(run->outcome, run->name, run->seconds);
      co_return;
    }
    if (model.transcriptionStatus() != TranscriptionStatus::Ready)
      model.setTranscriptionStatus(TranscriptionStatus::Ready);
  }

  ImportDropModel::shared().start(run->name, audio->wave);
  BrevioNotchController::FinalPassInput input;
  input.mix = audio->mix;
  input.started = run->session.meta.startedAt;
  input.title = run->session.meta.title;
  input.attendees = run->session.meta.attendees;
  input.sessionGeneration = run->generation;
  input.recoveredFrom = folder;
  input.engine = engine;
  input.audioStem = run->session.meta.audioId;
  input.importedFrom = run->name;
  QCoro::Task<bool> finishing = controller.runFinalPass(std::move(input));
  const bool saved = co_await finishing;
  if (!self || !owner) co_return;
  if (saved) {
    run->outcome = QStringLiteral("ok");
  } else {
    run->outcome = QStringLiteral("failed");
    ImportDropModel::shared().reset();
    if (QFileInfo::exists(folder) && !self->heldBySaveRetry(folder)) MeetingRecovery::markFailed(folder, kNothingTranscribed);
  }
  self->finishImportRun(run->outcome, run->name, run->seconds);
}

// Parakeet when the import was queued for it and its language allows; an
// import for Whisper waits for the large model only while it is being
// fetched (the drain lets it go once the fetch ends, done or not): a machine
// that cannot download it would otherwise hold its imports forever.
QCoro::Task<std::optional<MeetingEngine>> ImportQueue::chooseImportFinalPassEngine(const RecoveryMeta& meta,
                                                                                  TrackHandle mix) {
  FinalPassRouter::LanguageChoice choice{MeetingEngine::whisper, QStringLiteral("whisper_meeting")};
  const bool whisperChosen = whisperIsChosen();
  if (MeetingEngines::stored(meta.engine) == MeetingEngine::parakeet && !whisperChosen) {
    QPointer<ImportQueue> self(this);
    QCoro::Task<FinalPassRouter::LanguageChoice> judging = FinalPassRouter::chooseByLanguage(mix, BaseLanguageReader::shared());
    choice = co_await std::move(judging);
    if (!self) co_return std::nullopt;
    if (choice.reason == QStringLiteral("parakeet_no_read")) {
      QCoro::Task<std::optional<FinalPassRouter::LanguageChoice>> clip =
          FinalPassRouter::chooseShortClipByLanguage(mix, BaseLanguageReader::shared());
      const std::optional<FinalPassRouter::LanguageChoice> heard = co_await std::move(clip);
      if (!self) co_return std::nullopt;
      if (heard) choice = *heard;
    }
  }
  if (importWaitsForLargeWhisper(choice.engine, whisperModelIsComplete(QLatin1String(kWhisperLarge)),
                                 WhisperLargeDownload::shared().status().kind))
    co_return std::nullopt;
  Analytics::track(QStringLiteral("meeting_final_pass"), meetingEngineName(choice.engine) + u'/' + choice.reason);
  co_return choice.engine;
}

void ImportQueue::endImportNoteWork(int64_t generation) {
  if (generation != m_controller.session().generation()) return;
  model().setGeneratingNote(false);
  m_controller.refreshSurface();
}

void ImportQueue::finishImportRun(const std::optional<QString>& outcome, const QString& name, double seconds) {
  changeWorkInFlight(model(), -1);
  m_runningImportDir.reset();
  if (outcome) {
    const QString extension = name.contains(u'.') ? QFileInfo(name).suffix() : QString();
    Analytics::track(QStringLiteral("recording_imported"), importDetail(extension, seconds, *outcome));
  }
  drainImports();
}

}  // namespace brevio
