#include "agent/AgentToolDispatch.h"

#include "agent/AgentCatalogue.h"
#include "agent/AgentJson.h"
#include "agent/LiveTools.h"
#include "agent/ScreenTools.h"
#include "agent/SharedNoteTools.h"
#include "agent/VaultTools.h"
#include "platform/core/RunAside.h"
#include "screen/ScreenContextStore.h"
#include "team/TeamPaths.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>
#include <functional>

namespace brevio {

namespace {

constexpr double kSingleCallTimeout = 5.0;

std::optional<QString> textArgument(const QJsonObject& arguments, const char* name) {
  return jsonText(arguments.value(QLatin1String(name)));
}
std::optional<qint64> integerArgument(const QJsonObject& arguments, const char* name) {
  return jsonInteger(arguments.value(QLatin1String(name)));
}
std::optional<double> secondsArgument(const QJsonObject& arguments, const char* name) {
  return numberArgument(QLatin1String(name), arguments);
}

AgentToolResult runGuarded(const std::function<AgentToolResult()>& work) {
  try {
    return work();
  } catch (const VaultTools::ToolError& error) {
    return toolResult(error.message, true);
  } catch (const std::exception& error) {
    return toolResult(QString::fromLocal8Bit(error.what()), true);
  }
}

// Runs a tool that reads files on a worker thread, so a slow vault never
// holds up other requests, and turns its outcome into a result there too.
// (Callers build the work before awaiting: temporaries inside a co_await
// expression are not safe with every compiler we build on.)
QCoro::Task<AgentToolResult> offThread(std::function<AgentToolResult()> work) {
  QCoro::Task<AgentToolResult> future = runAside([work = std::move(work)] { return runGuarded(work); });
  co_return co_await future;
}

QCoro::Task<AgentToolResult> offThreadText(std::function<QString()> text) {
  std::function<AgentToolResult()> work = [text = std::move(text)] { return toolResult(text()); };
  return offThread(std::move(work));
}

AgentRequest bridgeRequest(const QString& method) {
  AgentRequest request;
  request.method = method;
  return request;
}

// The cursor of the live tools: absent, or a token this server issued.
struct CursorArgument {
  bool valid = true;
  std::optional<AgentCursor> cursor;
};

CursorArgument cursorArgument(const QJsonObject& arguments) {
  if (!arguments.contains("cursor")) return {};
  if (const auto token = jsonText(arguments.value("cursor"))) {
    if (auto cursor = LiveTools::cursorFromToken(*token)) return {true, cursor};
  }
  return {false, std::nullopt};
}

const QString kForeignCursor = QStringLiteral("cursor is not one this server issued. Drop it and call again");

QCoro::Task<AgentToolResult> recentMeetings(QJsonObject arguments, CancellationToken cancelled) {
  const auto lastMeeting = co_await LiveTools::lastMeetingFromApp();
  const auto limit = integerArgument(arguments, "limit");
  const auto before = textArgument(arguments, "before");
  QCoro::Task<AgentToolResult> listing =
      offThreadText([=] { return VaultTools::recentMeetings(limit, before, lastMeeting, cancelled); });
  co_return co_await std::move(listing);
}

QCoro::Task<AgentToolResult> getTranscript(QJsonObject arguments) {
  const QString id = textArgument(arguments, "id").value_or(QString());
  if (id.startsWith(QStringLiteral("processing/"))) {
    if (arguments.contains("start_seconds") || arguments.contains("end_seconds")) {
      co_return toolResult(QStringLiteral("This meeting is still being processed; its live transcript has no "
                                          "timestamps yet. Call again without start_seconds/end_seconds."),
                           true);
    }
    AgentRequest request = bridgeRequest(QStringLiteral("ended_transcript"));
    request.sessionId = id.mid(11);
    request.offset = integerArgument(arguments, "offset");
    request.maxChars = integerArgument(arguments, "max_chars");
    QCoro::Task<AgentToolResult> asked = LiveTools::askApp(request, kSingleCallTimeout);
    co_return co_await std::move(asked);
  }
  const auto offset = integerArgument(arguments, "offset");
  const auto maxChars = integerArgument(arguments, "max_chars");
  const auto start = secondsArgument(arguments, "start_seconds");
  const auto end = secondsArgument(arguments, "end_seconds");
  QCoro::Task<AgentToolResult> page =
      offThreadText([=] { return VaultTools::getTranscript(id, offset, maxChars, start, end); });
  co_return co_await std::move(page);
}

QCoro::Task<AgentToolResult> liveTranscript(QJsonObject arguments, bool waiting) {
  const CursorArgument cursor = cursorArgument(arguments);
  if (!cursor.valid) co_return toolResult(kForeignCursor, true);
  AgentRequest request = bridgeRequest(QStringLiteral("live_transcript"));
  request.cursor = cursor.cursor;
  request.maxChars = integerArgument(arguments, "max_chars");
  double timeout = kSingleCallTimeout;
  if (waiting) {
    const qint64 wait = std::clamp<qint64>(integerArgument(arguments, "wait_seconds").value_or(50), 0, 55);
    request.waitSeconds = wait;
    request.includeVolatile = jsonFlag(arguments.value("include_volatile")).value_or(true);
    timeout = static_cast<double>(wait) + kSingleCallTimeout;
  } else {
    request.lookbackSeconds = integerArgument(arguments, "lookback_seconds");
  }
  QCoro::Task<AgentToolResult> asked = LiveTools::askApp(request, timeout);
  co_return co_await std::move(asked);
}

QCoro::Task<AgentToolResult> getScreen(QJsonObject arguments) {
  ScreenTools::Query query;
  query.id = textArgument(arguments, "id").value_or(QString());
  query.atSeconds = secondsArgument(arguments, "at_seconds");
  query.startSeconds = secondsArgument(arguments, "start_seconds");
  query.endSeconds = secondsArgument(arguments, "end_seconds");
  query.offset = integerArgument(arguments, "offset");
  query.maxChars = integerArgument(arguments, "max_chars");
  query.recording = textArgument(arguments, "recording");
  QCoro::Task<AgentToolResult> frames = offThread([query] {
    const ScreenTools::Page page = ScreenTools::getScreen(query, ScreenContextStore::rootFolder());
    AgentToolResult result = toolResult(page.json);
    for (const QJsonValue& image : screenImageContents(page.images)) result.content.append(image);
    return result;
  });
  co_return co_await std::move(frames);
}

QCoro::Task<AgentToolResult> answered(AgentToolResult result) { co_return result; }

// Bounds on an id before any work: resolving and reporting a path cost more
// than its length, and a note id is a short path of a few folders.
constexpr qsizetype kMaxIdChars = 1024;
constexpr qsizetype kMaxIdSegments = 32;

std::optional<QString> idOutOfBounds(const QJsonObject& arguments) {
  const auto id = textArgument(arguments, "id");
  if (!id) return std::nullopt;
  if (id->size() <= kMaxIdChars && id->count(u'/') < kMaxIdSegments) return std::nullopt;
  return QStringLiteral("id is too long: ids have at most %1 characters and %2 path segments (use the ids "
                        "recent_meetings, search_meetings or shared_notes return).")
      .arg(kMaxIdChars)
      .arg(kMaxIdSegments);
}

TeamPaths teamSlot() { return TeamPaths{TeamPaths::defaultRoot(), false, QString()}; }

}  // namespace

QCoro::Task<AgentToolResult> callAgentTool(QString name, QJsonObject arguments, CancellationToken cancelled) {
  if (const auto refused = idOutOfBounds(arguments)) return answered(toolResult(*refused, true));
  if (name == QLatin1String("recent_meetings")) return recentMeetings(arguments, cancelled);
  if (name == QLatin1String("search_meetings")) {
    const QString query = textArgument(arguments, "query").value_or(QString());
    const auto limit = integerArgument(arguments, "limit");
    return offThreadText([=] { return VaultTools::searchMeetings(query, limit, cancelled); });
  }
  if (name == QLatin1String("get_note")) {
    const QString id = textArgument(arguments, "id").value_or(QString());
    const auto offset = integerArgument(arguments, "offset");
    const auto maxChars = integerArgument(arguments, "max_chars");
    return offThreadText([=] { return VaultTools::getNote(id, offset, maxChars); });
  }
  if (name == QLatin1String("get_transcript")) return getTranscript(arguments);
  if (name == QLatin1String("live_status"))
    return LiveTools::askApp(bridgeRequest(QStringLiteral("live_status")), kSingleCallTimeout);
  if (name == QLatin1String("live_transcript")) return liveTranscript(arguments, false);
  if (name == QLatin1String("live_transcript_wait")) return liveTranscript(arguments, true);
  if (name == QLatin1String("get_screen")) return getScreen(arguments);
  if (name == QLatin1String("shared_notes")) {
    const auto query = textArgument(arguments, "query");
    const auto limit = integerArgument(arguments, "limit");
    return offThreadText([=] { return SharedNoteTools::sharedNotes(query, limit, teamSlot()); });
  }
  if (name == QLatin1String("get_shared_note")) {
    const QString id = textArgument(arguments, "id").value_or(QString());
    const auto offset = integerArgument(arguments, "offset");
    const auto maxChars = integerArgument(arguments, "max_chars");
    return offThreadText([=] { return SharedNoteTools::getSharedNote(id, offset, maxChars, teamSlot()); });
  }
  return answered(toolResult(QStringLiteral("unknown tool '%1'").arg(name), true));
}

}  // namespace brevio
