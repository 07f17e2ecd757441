#pragma once

#include "meeting/CalendarStore.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <mutex>
#include <optional>

namespace brevio {

class ICalendar;

// The user default listing the calendars to read: paths of .ics files or of
// folders holding them, and subscribed https:// or webcal:// addresses.
inline constexpr char kCalendarSourcesKey[] = "calendarSources";
// The user default listing the user's own calendar addresses; the attendee
// with one of them is the user.
inline constexpr char kCalendarOwnAddressesKey[] = "calendarOwnAddresses";

// The calendars of this machine read as iCalendar: the files and folders the
// user listed, the desktop's local calendar where it exists, and subscribed
// addresses (through their cached copies). Parsed files are kept until they
// change on disk.
class ICalendarStore final : public CalendarStore {
 public:
  ICalendarStore() = default;

  CalendarAuthorization authorizationStatus() const override;
  QCoro::Task<void> refresh() override;
  QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to) override;
  void reset() override;

  // The listed sources plus the desktop's local calendar when it exists.
  static QStringList sources();
  // The sources the user listed (the setting), without the desktop's own.
  static QStringList listedSources();
  // Lists an .ics file, a folder of them, or a subscribed https:// or
  // webcal:// address; a file is kept as its absolute path. Answers the
  // sentence to show when the source cannot be a calendar. Listing one
  // already listed changes nothing.
  static std::optional<QString> addSource(const QString& source);
  static void removeSource(const QString& source);
  // The local calendar file of the desktop's own calendar application.
  static QString desktopCalendarPath();
  // Files of a source; a folder gives its .ics files, a subscription its cached copy.
  static QStringList filesOf(const QString& source);

  // A file larger than this is not read (and said so in the log).
  static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;
  static constexpr int kMaxFilesPerFolder = 256;

 private:
  struct Parsed {
    QDateTime modified;
    qint64 size = -1;
    std::shared_ptr<ICalendar> calendar;
  };
  std::shared_ptr<ICalendar> calendarAt(const QString& path);

  std::mutex m_mutex;
  QHash<QString, Parsed> m_parsed;
};

}  // namespace brevio
