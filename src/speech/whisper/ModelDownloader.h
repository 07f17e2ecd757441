#pragma once

#include "platform/core/Cancellation.h"
#include "speech/whisper/ModelHubAnswers.h"

#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;

#include <qcoro/qcorotask.h>

#include <functional>

namespace brevio {

// The model download over HTTP from the model hub: the variant's published
// files are fetched into a staging folder beside the model folder, each
// checked (status 200, not a web page, complete, within its size cap), the
// whole checked as a checkpoint (parseable, dimensions matching the
// tensors), and the staging folder then replaces the model folder in one
// rename. A transfer that broke off leaves its part in the staging folder
// and the next download resumes it with a range request; a damaged
// download leaves nothing behind, and a cancelled one nothing but the whole
// files it held, back in the model folder.
// Said of any model download that stopped receiving bytes.
inline constexpr char kModelDownloadStopped[] = "The speech model download stopped. Check your connection and try again.";

// The version of a file as the hub served it: its strong ETag (else its
// Last-Modified) and its size in bytes. Either may be unknown.
struct HubFileVersion {
  QByteArray validator;
  qint64 size = -1;
};

class ModelDownloader {
 public:
  // Files of a variant, relative to its model folder.
  static QStringList fileList(const QString& variant);
  // Where a download of the variant gathers its files before they replace the model folder.
  static QString stagingFolder(const QString& variant);

  // Throws a RecognizerError with a sentence to show; cancellation through
  // `token` aborts the transfer and leaves the model folder untouched.
  // Fetches `url` into `part`, resuming from the bytes already there, and
  // renames the part to `target` once whole; refuses web pages, short
  // transfers and files past `cap` bytes. A part resumes only when its
  // version is named: by `listed` where that names one, else by the
  // validator the hub gave. A file of a listed version is checked whole
  // against it (a resumed one that fails is fetched whole again), unless
  // `check` leaves that to the caller, which checks it its own way.
  // Throws a RecognizerError.
  enum class WholeCheck { here, byCaller };
  static QCoro::Task<HubFileVersion> downloadFile(QNetworkAccessManager& network, QUrl url, QString part,
                                                  QString target, qint64 cap, std::function<void(qint64, qint64)> onBytes,
                                                  CancellationToken token, ListedVersion listed = {},
                                                  WholeCheck check = WholeCheck::here);

  // Fetches what the staging folder lacks and installs the whole; what the
  // hub served is recorded beside the files (`hub-files.json`). A cancelled
  // download (a stall) drops its parts and puts the whole files it held
  // back where the model folder lacks them.
  static QCoro::Task<void> download(QString variant, QString downloadBase, std::function<void(double)> progress,
                                    CancellationToken token);

  // Asks the hub, one HEAD request a file, for the version of each file it
  // serves now, and names those that differ from what the model folder
  // holds (its record, else its files' sizes). Throws a RecognizerError when
  // the hub cannot be asked.
  static QCoro::Task<QStringList> filesChangedOnHub(QString variant);
  // Puts the model folder's files that are not in `changed` into the
  // staging folder as second names of the same files (copies where the
  // file system has none), so a download fetches only the changed ones and
  // the model folder stays whole whatever becomes of the download.
  static void stageUnchangedFiles(const QString& variant, const QStringList& changed);
  // The record of what the hub served, kept in the model folder.
  static constexpr char kRecordFile[] = "hub-files.json";
};

}  // namespace brevio
