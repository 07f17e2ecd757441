#include "meeting/ICalendarStore.h"

#include "meeting/CalendarSubscription.h"
#include "platform/calendar/ICalendar.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace brevio {

BREVIO_LOG_CATEGORY(lcCalendarStore, "Calendar")

namespace {

std::mutex g_sharedLock;
std::shared_ptr<CalendarStore> g_shared;
std::shared_ptr<CalendarStore> g_override;

QString localPath(const QString& source) {
  const QString trimmed = source.trimmed();
  if (trimmed.startsWith(QLatin1String("file:"))) return QUrl(trimmed).toLocalFile();
  if (trimmed.startsWith(QLatin1String("~/"))) return QDir::homePath() + trimmed.mid(1);
  return trimmed;
}

bool isReadable(const QString& source) {
  if (CalendarSubscription::isSubscription(source)) return CalendarSubscription::fetchURL(source).has_value();
  const QFileInfo info(localPath(source));
  return info.exists() && info.isReadable();
}

}  // namespace

QCoro::Task<void> CalendarStore::refresh() { co_return; }

std::shared_ptr<CalendarStore> CalendarStore::shared() {
  std::scoped_lock lock(g_sharedLock);
  if (g_override) return g_override;
  if (!g_shared) g_shared = std::make_shared<ICalendarStore>();
  return g_shared;
}

void CalendarStore::overrideShared(std::shared_ptr<CalendarStore> store) {
  std::scoped_lock lock(g_sharedLock);
  g_override = std::move(store);
}

QString ICalendarStore::desktopCalendarPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/evolution/calendar/system/calendar.ics");
}

QStringList ICalendarStore::sources() {
  QStringList list = listedSources();
  const QString desktop = desktopCalendarPath();
  if (QFileInfo::exists(desktop) && !list.contains(desktop)) list.append(desktop);
  return list;
}

QStringList ICalendarStore::listedSources() {
  QStringList list;
  for (const QString& source : UserDefaults::standard().stringList(QLatin1String(kCalendarSourcesKey)))
    if (!source.trimmed().isEmpty() && !list.contains(source.trimmed())) list.append(source.trimmed());
  return list;
}

std::optional<QString> ICalendarStore::addSource(const QString& typed) {
  QString source = typed.trimmed();
  if (source.isEmpty()) return QStringLiteral("Choose an .ics file or a folder of them, or type a calendar address.");
  if (CalendarSubscription::isSubscription(source)) {
    if (!CalendarSubscription::fetchURL(source))
      return QStringLiteral("Tavlin subscribes to calendars at https:// or webcal:// addresses. Check the address.");
  } else {
    const QFileInfo info(localPath(source));
    const bool calendarFile = info.isFile() && info.suffix().compare(QLatin1String("ics"), Qt::CaseInsensitive) == 0;
    if (!info.exists() || !info.isReadable() || !(calendarFile || info.isDir()))
      return QStringLiteral("Tavlin can't read a calendar there. Choose an .ics file or a folder of them.");
    source = info.absoluteFilePath();
  }
  QStringList list = listedSources();
  if (list.contains(source)) return std::nullopt;
  list.append(source);
  UserDefaults::standard().set(QLatin1String(kCalendarSourcesKey), list);
  qCInfo(lcCalendarStore) << "calendar source added";
  return std::nullopt;
}

void ICalendarStore::removeSource(const QString& source) {
  QStringList list = listedSources();
  if (!list.removeAll(source.trimmed())) return;
  UserDefaults::standard().set(QLatin1String(kCalendarSourcesKey), list);
  if (const auto store = std::dynamic_pointer_cast<ICalendarStore>(CalendarStore::shared())) store->reset();
}

QStringList ICalendarStore::filesOf(const QString& source) {
  if (CalendarSubscription::isSubscription(source)) {
    const std::optional<QUrl> url = CalendarSubscription::fetchURL(source);
    if (!url) return {};
    const QString cached = CalendarSubscription::cachePath(*url);
    return QFileInfo::exists(cached) ? QStringList{cached} : QStringList{};
  }
  const QString path = localPath(source);
  const QFileInfo info(path);
  if (info.isFile()) return {info.absoluteFilePath()};
  if (!info.isDir()) return {};
  QStringList files;
  QDirIterator found(path, {QStringLiteral("*.ics")}, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
  while (found.hasNext() && files.size() < kMaxFilesPerFolder) files.append(found.next());
  files.sort();
  return files;
}

CalendarAuthorization ICalendarStore::authorizationStatus() const {
  const QStringList list = sources();
  if (list.isEmpty()) return CalendarAuthorization::notDetermined;
  for (const QString& source : list)
    if (isReadable(source)) return CalendarAuthorization::fullAccess;
  return CalendarAuthorization::denied;
}

QCoro::Task<void> ICalendarStore::refresh() {
  for (const QString& source : sources()) {
    const std::optional<QUrl> url = CalendarSubscription::fetchURL(source);
    if (!url || !CalendarSubscription::isSubscription(source)) continue;
    co_await CalendarSubscription::refresh(*url);
  }
}

void ICalendarStore::reset() {
  std::scoped_lock lock(m_mutex);
  m_parsed.clear();
}

std::shared_ptr<ICalendar> ICalendarStore::calendarAt(const QString& path) {
  const QFileInfo info(path);
  const QDateTime modified = info.lastModified();
  const qint64 size = info.size();
  {
    std::scoped_lock lock(m_mutex);
    const auto known = m_parsed.constFind(path);
    if (known != m_parsed.constEnd() && known->modified == modified && known->size == size) return known->calendar;
  }
  std::shared_ptr<ICalendar> calendar;
  if (size > kMaxFileBytes) {
    qCWarning(lcCalendarStore).noquote() << "calendar: a file of" << size / (1024 * 1024)
                                         << "MB is too large to read:" << Private(path);
  } else if (QFile file(path); file.open(QIODevice::ReadOnly)) {
    calendar = ICalendar::parse(file.read(kMaxFileBytes));
    if (!calendar) qCInfo(lcCalendarStore).noquote() << "calendar: no calendar could be read from" << Private(path);
  }
  std::scoped_lock lock(m_mutex);
  m_parsed.insert(path, Parsed{modified, size, calendar});
  return calendar;
}

QList<CalendarEvent> ICalendarStore::events(const QDateTime& from, const QDateTime& to) {
  const QStringList own = UserDefaults::standard().stringList(QLatin1String(kCalendarOwnAddressesKey));
  QList<CalendarEvent> found;
  QSet<QString> read;  // a file listed itself and inside a listed folder counts once
  for (const QString& source : sources()) {
    for (const QString& file : filesOf(source)) {
      if (read.contains(file)) continue;
      read.insert(file);
      if (const std::shared_ptr<ICalendar> calendar = calendarAt(file)) found += calendar->events(from, to, own);
    }
  }
  return found;
}

}  // namespace brevio
