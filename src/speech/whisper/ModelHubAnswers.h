#pragma once

#include "platform/core/Cancellation.h"
#include "platform/speech/Recognizer.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

namespace brevio {

// What the model hub is called in a sentence: its host (and port), as the
// model hub setting names it.
QString modelHubName();

// The sentence for a hub that answered `status` (not 200) for `item`
// (a repository, or a repository's file).
QString hubStatusText(int status, const QString& item);
// A file the hub answered with a status other than 200; `what()` is the sentence.
class HubStatusError : public RecognizerError {
 public:
  HubStatusError(int status, const QString& sentence) : RecognizerError(sentence.toStdString()), m_status(status) {}
  int status() const { return m_status; }

 private:
  int m_status;
};

// The sentence for a hub that sent more for `item` than it can be.
QString hubOverflowText(const QString& item);

// The largest a model hub's file can be, by its kind: a tokenizer a few MB,
// a configuration some KB, the weights a few GB. Nothing a hub sends is
// held or written past this.
qint64 hubFileCap(const QString& file);

// A whole small answer of the hub, read as it arrives and never held past
// `cap` bytes; throws a RecognizerError whose sentence names the hub.
struct HubBody {
  int status = 0;  // 0: no HTTP answer
  QByteArray body;
  QString transportError;
};
QCoro::Task<HubBody> fetchHubBody(QNetworkAccessManager& network, QUrl url, QString item, qint64 cap,
                                  CancellationToken token);

// The files a model repository publishes, each with its size in bytes
// (the weights' stored size, not their pointer's), as the hub lists them
// at `<hub>/api/models/<repository>/tree/main`. Nothing when the hub does not
// answer the question (an older or a plain file host): the files' own
// answers then tell.
QCoro::Task<std::optional<QHash<QString, qint64>>> publishedFiles(QNetworkAccessManager& network, QString repository,
                                                                  CancellationToken token);

// One file of a repository's listing: its size in bytes (the weights'
// stored size) and its digest as the hub gives it: the SHA-256 of a file
// stored as an LFS object, else the git blob id of a file kept in git
// (empty when the hub gives none).
struct ListedFile {
  qint64 size = -1;
  QString lfsSha256;
  QString blobId;
};
// The files a repository publishes at `revision`, as the hub lists them at
// `<hub>/api/models/<repository>/tree/<revision>`. Nothing when the hub does
// not answer the question (an older or a plain file host, or none at that
// revision): the files' own answers then tell.
QCoro::Task<std::optional<QHash<QString, ListedFile>>> listedFiles(QNetworkAccessManager& network, QString repository,
                                                                   QString revision, CancellationToken token);

}  // namespace brevio
