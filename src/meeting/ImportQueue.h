#pragma once

#include "audio/TrackSource.h"
#include "panel/PanelRecords.h"
#include "platform/core/SharedTask.h"
#include "recording/AudioImport.h"
#include "recording/MeetingEngine.h"
#include "recording/MeetingRecovery.h"
#include "speech/whisper/WhisperLargeDownload.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace brevio {

class BrevioModel;
class BrevioNotchController;

// The name an imported file is shown under: its name without the extension,
// trimmed; "Imported recording" when nothing is left.
QString importDisplayName(const std::optional<QString>& fileName);

// "mp3/5-15min/ok": the file's kind, a length bucket and how the import ended.
QString importDetail(const QString& extension, double seconds, const QString& result);

// Whether an import for `engine` is held for the large Whisper model: only
// while that model is missing and its download runs.
bool importWaitsForLargeWhisper(MeetingEngine engine, bool largeComplete, WhisperLargeDownload::Kind download);

// Audio and video files dropped on the app become meetings here: each batch
// of files is checked against earlier imports, decoded into an import
// session of the recovery store, and the sessions are turned into notes one
// at a time, after any other note work, by the controller's final pass.
// Sessions survive restarts, so a queue cut off by a quit or a crash goes on
// at the next launch. Main thread only.
class ImportQueue : public QObject {
  Q_OBJECT

 public:
  // The question for a file imported before: true imports it again.
  using ReimportQuestion = std::function<bool(const QString& file, const QDateTime& importedOn)>;

  explicit ImportQueue(BrevioNotchController& controller);
  ~ImportQueue() override;

  // ---- Requests ----
  void importRecordings(const QList<QUrl>& files);
  void noteWorkEnded();
  // Starts the next queued session when nothing else runs.
  void drainImports();
  void retryImport(const ImportRow& row);
  void removeImport(const ImportRow& row);

  // ---- Rows of the library's import list ----
  void refreshImportRows();
  std::optional<ImportRow> importRow(const MeetingRecovery::Session& session) const;
  // From any thread: the decoding's progress of a file being prepared.
  void reportPreparingProgress(const QString& id, double progress);
  void setPreparingProgress(const QString& id, double progress);

  // ---- Earlier imports ----
  static std::optional<QDateTime> importedDate(const QString& fingerprint);
  static void rememberImported(const QString& fingerprint);
  // A note in the vault names this audio file already.
  static bool vaultHasNote(const QString& audioName);
  // The modal question; tests answer it themselves.
  void setReimportQuestion(ReimportQuestion question) { m_confirmReimport = std::move(question); }
  static bool confirmReimport(const QString& file, const QDateTime& importedOn);

  const std::optional<QString>& runningImportDir() const { return m_runningImportDir; }
  const QSet<QString>& importsWaitingForWhisper() const { return m_waitingForWhisper; }
  // Completes once every batch and retry requested so far has run.
  QCoro::Task<void> waitForChain() const;

 private:
  struct Run;

  BrevioModel& model() const;
  bool heldBySaveRetry(const QString& folder) const;
  bool dictationBusy() const;
  void scheduleDrainRetry();
  SharedTask<Unit> chainAfter(std::function<QCoro::Task<void>(QPointer<ImportQueue>)> step);
  static QCoro::Task<void> runBatch(QPointer<ImportQueue> self, QList<QUrl> files);
  static QCoro::Task<void> prepareImport(QPointer<ImportQueue> self, QString file);
  void refuse(const ImportRow& row, const QString& extension, AudioImport::Failure failure);
  void resumeImport(const MeetingRecovery::Session& session);
  static QCoro::Task<void> transcribeImport(QPointer<ImportQueue> self, std::shared_ptr<Run> run);
  QCoro::Task<std::optional<MeetingEngine>> chooseImportFinalPassEngine(const RecoveryMeta& meta, TrackHandle mix);
  void endImportNoteWork(int64_t generation);
  void finishImportRun(const std::optional<QString>& outcome, const QString& name, double seconds);

  BrevioNotchController& m_controller;
  QList<ImportRow> m_preparingImports;
  QList<ImportRow> m_refusedImports;
  std::optional<QString> m_runningImportDir;
  QSet<QString> m_waitingForWhisper;
  SharedTask<Unit> m_importChain;
  SharedTask<Unit> m_importDrainRetry;
  ReimportQuestion m_confirmReimport;
};

}  // namespace brevio
