#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace brevio {

// A subscribed calendar address, fetched over the network into a cached copy
// that the calendar store reads. Addresses go out only over https (webcal://
// is https), or in plain http to this machine; redirects are not followed.
// Subscription addresses often carry a private token: logs show them masked.
class CalendarSubscription {
 public:
  // The address to fetch for a listed source; nothing when it is not a
  // subscription or may not be fetched.
  static std::optional<QUrl> fetchURL(const QString& source);
  static bool isSubscription(const QString& source);

  // Where the cached copy of an address lives (owner-only).
  static QString cachePath(const QUrl& url);

  enum class Outcome { updated, unchanged, failed };
  // One conditional fetch; a failure keeps the cached copy as it was.
  static QCoro::Task<Outcome> refresh(QUrl url);

  // A subscription answer larger than this is not taken.
  static constexpr qint64 kMaxBytes = 32 * 1024 * 1024;
};

}  // namespace brevio
