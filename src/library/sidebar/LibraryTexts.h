#pragma once

#include "recording/MeetingInfo.h"
#include "speech/whisper/WhisperLargeDownload.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace brevio {

// The title of the date group a note belongs to: "Undated", "Today",
// "Yesterday", "This week", "This month", else the month and year in the
// locale's words and order. Days and weeks are those of the local time
// zone and the locale's first weekday.
QString libraryGroupTitle(const std::optional<QDateTime>& date, const QDateTime& now,
                          const QLocale& locale = QLocale());
// The same for a note's local day, given today's.
QString libraryGroupTitleOfDay(const QDate& day, const QDate& today, const QLocale& locale = QLocale());

// The time line of an upcoming meeting: "now · until " and the end while it
// runs, else "Today ", "Tomorrow " or the weekday, then the start time.
QString upcomingTimeLabel(const MeetingInfo& meeting, const QDateTime& now, const QLocale& locale = QLocale());

// The locale's short time (hours and minutes), seconds left out even where
// the locale's short form carries them.
QString shortTimeText(const QTime& time, const QLocale& locale = QLocale());

// What an import waiting for the large speech model says: the sentence, whether
// the model cannot come as things stand (the row then warns), and the
// download's progress while it runs.
struct SpeechModelWaitStatus {
  QString text;
  bool isProblem = false;
  std::optional<double> progress;
  bool operator==(const SpeechModelWaitStatus&) const = default;
};
SpeechModelWaitStatus speechModelWaitStatus(const WhisperLargeDownload::Status& download);
// The same for the process's one background download.
SpeechModelWaitStatus speechModelWaitStatus();

// "1 meeting", "2 meetings".
QString meetingCountText(qsizetype count);

}  // namespace brevio
