#include "meeting/MeetingMonitor.h"

#include "audio/AudioStartError.h"
#include "meeting/TextRules.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QRegularExpression>

namespace brevio {
namespace {

// Punctuation written right after a link in prose belongs to the sentence,
// not to the link: "join at https://zoom.us/j/1." must not keep the period.
QString withoutTrailingPunctuation(QString link) {
  const auto unbalanced = [&](QChar open, QChar close) { return link.count(close) > link.count(open); };
  while (!link.isEmpty()) {
    const QChar last = link.back();
    const bool sentencePunctuation = QStringLiteral(".,;:!?'\"").contains(last);
    const bool strayClose = (last == QLatin1Char(')') && unbalanced(QLatin1Char('('), last)) ||
                            (last == QLatin1Char(']') && unbalanced(QLatin1Char('['), last)) ||
                            (last == QLatin1Char('}') && unbalanced(QLatin1Char('{'), last));
    if (!sentencePunctuation && !strayClose) break;
    link.chop(1);
  }
  return link;
}

bool hostAccepted(const QString& host) {
  const QString lower = host.toLower();
  for (const QString& entry : MeetingMonitor::joinLinkHosts())
    if (lower == entry || lower.endsWith(QLatin1Char('.') + entry)) return true;
  return false;
}

std::optional<QUrl> acceptedLink(const QString& candidate) {
  const QUrl url(withoutTrailingPunctuation(candidate), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  if (url.scheme().toLower() != QLatin1String("https")) return std::nullopt;
  if (url.host().isEmpty() || !hostAccepted(url.host())) return std::nullopt;
  return url;
}

QString cleanedSelfName(const QString& name) {
  return text::trimSpacesAndTabs(text::firstCharacters(AudioStartError::condensed(name), 60));
}

}  // namespace

void MeetingMonitor::start() { m_started = true; }

const QStringList& MeetingMonitor::joinLinkHosts() {
  static const QStringList hosts = {
      QStringLiteral("zoom.us"),         QStringLiteral("meet.google.com"), QStringLiteral("teams.microsoft.com"),
      QStringLiteral("teams.live.com"),  QStringLiteral("webex.com"),       QStringLiteral("whereby.com"),
  };
  return hosts;
}

std::optional<QUrl> MeetingMonitor::joinURL(const CalendarEvent& event) {
  QStringList texts;
  if (event.url) texts.append(event.url->toString(QUrl::FullyEncoded));
  if (event.location) texts.append(*event.location);
  if (event.notes) texts.append(*event.notes);

  // Case-sensitive like the link itself: "HTTPS://" is not taken.
  static const QRegularExpression link(QStringLiteral("https://[^\\s<>]+"),
                                       QRegularExpression::UseUnicodePropertiesOption);
  for (const QString& textToSearch : texts) {
    auto matches = link.globalMatch(textToSearch);
    while (matches.hasNext()) {
      if (auto url = acceptedLink(matches.next().captured())) return url;
    }
  }
  return std::nullopt;
}

void MeetingMonitor::learnSelfName(const CalendarEvent& event, const QList<CalendarParticipant>& attendees) {
  if (!event.organizer || !event.organizer->isCurrentUser) return;
  const CalendarParticipant* own = &*event.organizer;
  for (const CalendarParticipant& participant : attendees) {
    if (participant.isCurrentUser) {
      own = &participant;
      break;
    }
  }
  if (!own->name) return;
  const QString name = cleanedSelfName(*own->name);
  UserDefaults& defaults = UserDefaults::standard();
  if (name.isEmpty() || defaults.string(QLatin1String(kCalendarSelfNameKey)) == name) return;
  defaults.set(QLatin1String(kCalendarSelfNameKey), name);
}

QStringList MeetingMonitor::attendeeNames(const CalendarEvent& event) {
  if (!event.attendees) return {};
  learnSelfName(event, *event.attendees);
  QStringList names;
  for (const CalendarParticipant& participant : *event.attendees) {
    if (participant.isCurrentUser) continue;
    QString name;
    if (participant.name && !participant.name->isEmpty()) {
      name = *participant.name;
    } else {
      const QString address = participant.url.toString().remove(QStringLiteral("mailto:"));
      const QStringList pieces = address.split(QLatin1Char('@'), Qt::SkipEmptyParts);
      name = pieces.isEmpty() ? address : pieces.constFirst();
    }
    if (!name.isEmpty()) names.append(name);
  }
  return names;
}

MeetingInfo MeetingMonitor::meetingInfo(const CalendarEvent& event) {
  MeetingInfo info;
  info.title = event.title.value_or(QStringLiteral("Meeting"));
  info.start = event.startDate;
  info.end = event.endDate;
  info.joinURL = joinURL(event);
  info.attendees = attendeeNames(event);
  info.eventID = event.eventIdentifier.value_or(QString());
  return info;
}

QVariantMap MeetingMonitor::dismissedMeetings() {
  return UserDefaults::standard().dictionary(QStringLiteral("dismissedMeetings"));
}

void MeetingMonitor::dismiss(const MeetingInfo& meeting) {
  QVariantMap dismissed = dismissedMeetings();
  const QDateTime now = Clock::shared().now();
  for (auto it = dismissed.begin(); it != dismissed.end();) {
    if (it.value().toDateTime() < now)
      it = dismissed.erase(it);
    else
      ++it;
  }
  dismissed.insert(meeting.key(), meeting.end);
  UserDefaults::standard().set(QStringLiteral("dismissedMeetings"), dismissed);
}

}  // namespace brevio
