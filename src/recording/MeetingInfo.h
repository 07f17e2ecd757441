#pragma once

#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace brevio {

// One calendar meeting, as the calendar monitor publishes it and every other
// part of the app passes it around. A plain value: it refers to no calendar.
struct MeetingInfo {
  QString title;                // "Meeting" when the event has none
  QDateTime start;
  QDateTime end;
  std::optional<QUrl> joinURL;  // the first accepted video-call link
  QStringList attendees;        // display names of the others, the user left out
  QString eventID;              // "" when the event has none

  bool operator==(const MeetingInfo&) const = default;

  // title "|" start "|" eventID, the start as seconds since 2001-01-01 UTC in
  // its shortest form with a fractional part ("600.0"). Names the meeting in
  // the set of dismissed meetings and in the library's upcoming rows.
  QString key() const;
};

// Seconds since 2001-01-01T00:00:00Z written the way the meeting key needs.
QString referenceSecondsText(const QDateTime& instant);

}  // namespace brevio
