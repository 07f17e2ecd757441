#pragma once

#include "platform/core/Cancellation.h"
#include "platform/speech/Recognizer.h"
#include "speech/whisper/FileDigest.h"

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

// The sentence for a hub that has sent nothing for a while during a download.
QString hubSilentText();

// The sentence for a hub that sent for `item` other bytes than its listing names.
QString hubMismatchText(const QString& item);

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

// Said of a model download that `token` or the app's quit ended.
inline constexpr char kModelDownloadCancelled[] = "The speech model download was cancelled.";
// Throws kModelDownloadCancelled where `token` or the quit ended the download.
void throwIfDownloadCancelled(const CancellationToken& token);

// One version of a file, as a listing names it: its size in bytes and the
// digest of its bytes. It names the version only when both are known.
struct ListedVersion {
  qint64 size = -1;
  FileDigest digest;
  bool namesVersion() const { return size >= 0 && !digest.hex.isEmpty(); }
};

// The files a model repository publishes, each with its size in bytes
// (the weights' stored size, not their pointer's) and digest (a stored
// file's SHA-256, a small file's git blob id), as the hub lists them at
// `<hub>/api/models/<repository>/tree/main`. Nothing when the hub does not
// answer the question (an older or a plain file host): the files' own
// answers then tell.
QCoro::Task<std::optional<QHash<QString, ListedVersion>>> publishedFiles(QNetworkAccessManager& network,
                                                                         QString repository, CancellationToken token);

// The same at `revision`, as the hub lists them at
// `<hub>/api/models/<repository>/tree/<revision>`; nothing also where the
// hub has no such revision. A question cancelled by `token` or by the quit
// is no answer at all: it throws kModelDownloadCancelled.
QCoro::Task<std::optional<QHash<QString, ListedVersion>>> listedFiles(QNetworkAccessManager& network,
                                                                      QString repository, QString revision,
                                                                      CancellationToken token);

}  // namespace brevio
