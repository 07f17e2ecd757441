#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace brevio {

inline constexpr char kSpeakersSectionItem[] = ", '## Speakers' (Speaker N to a name)";

// The prompt paragraphs about who spoke. Each non-empty one begins with a space.

// Tells the model the user's name for "You"; with no name, keeps "You".
QString authorParagraph(const QString& selfName);
// Lists the calendar attendees for naming "Speaker N" when `namesFromCalendar`;
// otherwise, with attendees, tells the model to keep the labels; else "".
QString attendeesParagraph(const QStringList& attendees, bool namesFromCalendar);
// The names the user already gave by hand; "" when there are none.
QString knownNamesParagraph(const QHash<QString, QString>& knownNames);

// The three paragraphs, in order.
QString speakerParagraphs(const QString& selfName, const QStringList& attendees, bool namesFromCalendar,
                          const QHash<QString, QString>& knownNames);

// Reads the model's "## Speakers" section back into a map from "Speaker N" to
// an attendee's display name. Only names that match exactly one attendee count.
QHash<QString, QString> parseSpeakersSection(const QString& notes, const QStringList& attendees);

}  // namespace brevio
