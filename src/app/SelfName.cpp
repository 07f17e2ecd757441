#include "app/SelfName.h"

#include "audio/AudioStartError.h"
#include "meeting/MeetingMonitor.h"
#include "platform/core/ControlCharacters.h"
#include "platform/core/UserDefaults.h"
#include "settings/UserName.h"

#include <pwd.h>
#include <unistd.h>

namespace brevio {
namespace {

constexpr int kCalendarNameLimit = 60;

std::optional<QString> calendarSelfName() {
  return UserDefaults::standard().string(QLatin1String(kCalendarSelfNameKey));
}

}  // namespace

bool looksLikePersonName(const QString& name) {
  if (!name.contains(QLatin1Char(' '))) return false;
  if (name.contains(QLatin1Char('@'))) return false;
  const QString lower = name.toLower();
  for (const char* device : {"macbook", "imac", "mac mini", "mac pro", "mac studio"})
    if (lower.contains(QLatin1String(device))) return false;
  return true;
}

std::optional<QString> pickSelfName(const std::optional<QString>& typed, const std::optional<QString>& calendar,
                                    const std::optional<QString>& account) {
  const QString typedName = AudioStartError::condensed(typed.value_or(QString()));
  if (!typedName.isEmpty()) return typedName;

  const QString calendarName =
      trimmedSpacesAndTabs(AudioStartError::condensed(calendar.value_or(QString())).left(kCalendarNameLimit));
  if (!calendarName.isEmpty() && !calendarName.contains(QLatin1Char('@'))) return calendarName;

  const QString accountName = AudioStartError::condensed(account.value_or(QString()));
  if (looksLikePersonName(accountName)) return accountName;
  return std::nullopt;
}

QString accountFullName() {
  const passwd* entry = ::getpwuid(::getuid());
  if (!entry || !entry->pw_gecos) return {};
  // GECOS holds "Full Name,Room,Work phone,Home phone,Other".
  return QString::fromLocal8Bit(entry->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
}

std::optional<QString> selfDisplayName() {
  return pickSelfName(storedUserName(), calendarSelfName(), accountFullName());
}

std::optional<QString> detectedSelfName() { return pickSelfName(std::nullopt, calendarSelfName(), accountFullName()); }

}  // namespace brevio
