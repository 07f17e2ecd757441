#pragma once

#include "platform/core/Cancellation.h"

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
// and the next download resumes it with a range request; a damaged or
// cancelled download leaves nothing behind.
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
  // transfers and files past `cap` bytes. Throws a RecognizerError.
  static QCoro::Task<void> downloadFile(QNetworkAccessManager& network, QUrl url, QString part, QString target,
                                        qint64 cap, std::function<void(qint64, qint64)> onBytes,
                                        CancellationToken token);

  static QCoro::Task<void> download(QString variant, QString downloadBase, std::function<void(double)> progress,
                                    CancellationToken token);
};

}  // namespace brevio
