#include "meeting/CalendarSubscription.h"

#include "brain/BrainHttp.h"
#include "brain/NetworkHosts.h"
#include "platform/core/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace brevio {

BREVIO_LOG_CATEGORY(lcCalendar, "Calendar")

namespace {

using namespace std::chrono_literals;

// A calendar server has a few seconds to start answering and a minute for
// the whole file; the tick simply tries again later.
HttpTimeouts subscriptionSession() { return {15s, 60s}; }

QString validatorsPath(const QUrl& url) {
  QString path = CalendarSubscription::cachePath(url);
  path.chop(4);
  return path + QStringLiteral(".json");
}

bool looksLikeCalendar(const QByteArray& body) {
  QByteArray start = body.left(64);
  if (start.startsWith("\xEF\xBB\xBF")) start = start.mid(3);
  return start.trimmed().toUpper().startsWith("BEGIN:VCALENDAR");
}

bool writePrivately(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(bytes);
  return file.commit();
}

}  // namespace

bool CalendarSubscription::isSubscription(const QString& source) {
  const QString scheme = QUrl(source.trimmed()).scheme().toLower();
  return scheme == QLatin1String("https") || scheme == QLatin1String("webcal") || scheme == QLatin1String("http") ||
         scheme == QLatin1String("webcals");
}

std::optional<QUrl> CalendarSubscription::fetchURL(const QString& source) {
  QUrl url(source.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("webcal") || scheme == QLatin1String("webcals")) url.setScheme(QStringLiteral("https"));
  else if (scheme == QLatin1String("https")) url.setScheme(scheme);
  else if (scheme != QLatin1String("http") || !isLoopbackHost(url.host())) return std::nullopt;
  return url;
}

QString CalendarSubscription::cachePath(const QUrl& url) {
  const QByteArray digest =
      QCryptographicHash::hash(url.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Brevio/calendars/") +
         QString::fromLatin1(digest) + QStringLiteral(".ics");
}

QCoro::Task<CalendarSubscription::Outcome> CalendarSubscription::refresh(QUrl url) {
  const QString masked = maskedHash(url.toString());
  HttpRequest request;
  request.url = url;
  request.timeouts = subscriptionSession();
  request.headers.push_back({"Accept", "text/calendar, */*;q=0.5"});
  const bool cached = QFile::exists(cachePath(url));
  QJsonObject validators;
  if (QFile file(validatorsPath(url)); cached && file.open(QIODevice::ReadOnly))
    validators = QJsonDocument::fromJson(file.readAll()).object();
  if (const QString tag = validators.value(QStringLiteral("etag")).toString(); !tag.isEmpty())
    request.headers.push_back({"If-None-Match", tag.toUtf8()});
  if (const QString modified = validators.value(QStringLiteral("lastModified")).toString(); !modified.isEmpty())
    request.headers.push_back({"If-Modified-Since", modified.toUtf8()});

  HttpExchange exchange(request);
  const bool headed = co_await exchange.waitForHead();
  if (!headed) {
    qCInfo(lcCalendar).noquote() << "calendar: subscription" << masked << "unreachable; keeping the cached copy";
    co_return Outcome::failed;
  }
  const int status = exchange.status();
  if (status == 304) co_return Outcome::unchanged;
  if (status != 200) {
    exchange.close();
    qCInfo(lcCalendar).noquote() << "calendar: subscription" << masked << "answered" << status;
    co_return Outcome::failed;
  }
  QByteArray body;
  while (true) {
    std::optional<QByteArray> line = co_await exchange.nextLine();
    if (!line) break;
    body += *line;
    body += "\r\n";
    if (body.size() > kMaxBytes) {
      exchange.close();
      qCWarning(lcCalendar).noquote() << "calendar: subscription" << masked << "is larger than"
                                      << kMaxBytes / (1024 * 1024) << "MB; not taken";
      co_return Outcome::failed;
    }
  }
  if (exchange.failure()) {
    qCInfo(lcCalendar).noquote() << "calendar: subscription" << masked << "broke off; keeping the cached copy";
    co_return Outcome::failed;
  }
  if (!looksLikeCalendar(body)) {
    qCInfo(lcCalendar).noquote() << "calendar: subscription" << masked << "did not answer with a calendar";
    co_return Outcome::failed;
  }
  if (!writePrivately(cachePath(url), body)) co_return Outcome::failed;
  QJsonObject fresh;
  if (const QByteArray tag = exchange.header("ETag"); !tag.isEmpty()) fresh.insert(QStringLiteral("etag"), QString::fromUtf8(tag));
  if (const QByteArray modified = exchange.header("Last-Modified"); !modified.isEmpty())
    fresh.insert(QStringLiteral("lastModified"), QString::fromUtf8(modified));
  writePrivately(validatorsPath(url), QJsonDocument(fresh).toJson(QJsonDocument::Compact));
  co_return Outcome::updated;
}

}  // namespace brevio
