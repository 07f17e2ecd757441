#pragma once

#include "agent/AgentWire.h"
#include "platform/core/Cancellation.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

struct MeetingNote;

// The agent tools that read the vault directly, inside the agent server
// process: list, search, and page through notes and transcripts. Each
// answers JSON text (pretty, keys sorted) or throws ToolError.
namespace VaultTools {

// Bad input an agent can fix; the message is shown to it unchanged.
struct ToolError {
  QString message;
};

struct MeetingSummaryOut {
  QString id;
  QString title;
  std::optional<QString> date;
  std::optional<QString> summary;
  std::optional<QStringList> attendees;
  std::optional<QStringList> tags;
  std::optional<QString> excerpt;
  std::optional<bool> processing;

  QJsonObject toJson() const;
};

// Both stop (throwing ToolError) once `cancelled` fires.
QString recentMeetings(std::optional<qint64> limit, std::optional<QString> before,
                       std::optional<AgentLastMeeting> lastMeeting, const CancellationToken& cancelled = {});
QString searchMeetings(const QString& query, std::optional<qint64> limit, const CancellationToken& cancelled = {});
QString getNote(const QString& id, std::optional<qint64> offset, std::optional<qint64> maxChars);
QString getTranscript(const QString& id, std::optional<qint64> offset, std::optional<qint64> maxChars,
                      std::optional<double> startSeconds, std::optional<double> endSeconds);

// Building blocks, shared with the screen and shared-note tools.
MeetingSummaryOut summary(const MeetingNote& note, std::optional<QString> excerpt);
QString relativeId(const QString& notePath);
// Cut from the redacted text.
std::optional<QString> excerpt(const QString& text, const QStringList& terms);
// A vault-relative path below "meetings/" ending in ".md", with no empty,
// "." or ".." segment.
bool isNoteId(const QString& id);
QStringList searchTerms(const QString& query);

struct ResolvedNote {
  QString path;  // symbolic links resolved
  QString text;  // as stored
};
ResolvedNote resolveNote(const QString& id);
std::optional<QString> noteTitle(const QString& text);
std::optional<QString> companionNotice(const QString& id, const QString& noteText);
QString screenSessionId(const QString& id, const QString& noteText, const QString& screensRoot);
std::optional<qint64> screenFrameCount(const QString& id, const QString& noteText, const QString& screensRoot);

// Pretty-printed JSON with sorted keys, as every tool answers.
QString encodeAnswer(const QJsonValue& value);

}  // namespace VaultTools
}  // namespace brevio
