#pragma once

#include "platform/Cancellation.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace brevio {

// The model download over HTTP from the model hub: the variant's file list
// is fetched into a staging folder beside the model folder, each file is
// checked (status 200, not a web page, complete, component headers valid),
// and the staging folder then replaces the model folder in one rename.
class ModelDownloader {
 public:
  // Files of a variant, relative to its model folder.
  static QStringList fileList(const QString& variant);

  // Throws a RecognizerError with a sentence to show; cancellation through
  // `token` aborts the transfer and leaves the model folder untouched.
  static QCoro::Task<void> download(QString variant, QString downloadBase, std::function<void(double)> progress,
                                    CancellationToken token);
};

}  // namespace brevio
