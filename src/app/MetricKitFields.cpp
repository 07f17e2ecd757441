#include "app/MetricKitFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTextBoundaryFinder>

namespace brevio {
namespace {

// Cut at a character boundary, so an accent or an emoji is never split.
QString leadingCharacters(const QString& text, qsizetype count) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype taken = 0;
  while (taken < count && finder.toNextBoundary() > 0) ++taken;
  if (taken < count) return text;
  return text.left(finder.position());
}

MetricKitFields fieldsOf(const QString& type, const DiagnosticOrigin& origin, const QDateTime& end) {
  MetricKitFields fields;
  fields.type = type;
  fields.appVersion = origin.applicationVersion;
  fields.buildVersion = origin.buildVersion;
  fields.osVersion = origin.osVersion;
  fields.timestamp = end;
  fields.callStackTree = origin.callStackTree;
  return fields;
}

}  // namespace

QList<MetricKitFields> MetricKitFields::fromPayloads(const QList<DiagnosticPayload>& payloads) {
  QList<MetricKitFields> all;
  for (const DiagnosticPayload& payload : payloads) {
    for (const CrashDiagnostic& crash : payload.crashDiagnostics) {
      MetricKitFields fields = fieldsOf(QStringLiteral("crash"), crash.origin, payload.timeStampEnd);
      fields.exceptionType = crash.exceptionType;
      fields.exceptionCode = crash.exceptionCode;
      fields.signal = crash.signal;
      fields.terminationReason = crash.terminationReason;
      all.append(fields);
    }
    for (const HangDiagnostic& hang : payload.hangDiagnostics) {
      MetricKitFields fields = fieldsOf(QStringLiteral("hang"), hang.origin, payload.timeStampEnd);
      fields.hangDurationSeconds = hang.hangDurationSeconds;
      all.append(fields);
    }
  }
  return all;
}

std::optional<QByteArray> MetricKitFields::reportData(qsizetype maxBytes) const {
  QJsonObject diagnostic;
  if (exceptionType) diagnostic.insert(QStringLiteral("exceptionType"), *exceptionType);
  if (exceptionCode) diagnostic.insert(QStringLiteral("exceptionCode"), *exceptionCode);
  if (signal) diagnostic.insert(QStringLiteral("signal"), *signal);
  if (terminationReason)
    diagnostic.insert(QStringLiteral("terminationReason"),
                      leadingCharacters(*terminationReason, kMaxTerminationReasonLength));
  if (hangDurationSeconds) diagnostic.insert(QStringLiteral("hangDurationSeconds"), *hangDurationSeconds);

  QJsonParseError error{};
  const QJsonDocument stack = QJsonDocument::fromJson(callStackTree, &error);
  if (error.error == QJsonParseError::NoError && !stack.isNull()) {
    const QJsonValue tree = stack.isObject() ? QJsonValue(stack.object()) : QJsonValue(stack.array());
    if (auto bytes = encodeReport(tree, diagnostic); bytes && bytes->size() <= maxBytes) return bytes;
  }
  if (auto bytes = encodeReport(std::nullopt, diagnostic); bytes && bytes->size() <= maxBytes) return bytes;
  return std::nullopt;
}

std::optional<QByteArray> MetricKitFields::encodeReport(const std::optional<QJsonValue>& callStack,
                                                        const QJsonObject& diagnostic) const {
  QJsonObject details = diagnostic;
  if (callStack) details.insert(QStringLiteral("callStackTree"), *callStack);
  QJsonObject report{
      {QStringLiteral("kind"), QStringLiteral("metrickit")},
      {QStringLiteral("type"), type},
      {QStringLiteral("app_version"), appVersion},
      {QStringLiteral("build_version"), buildVersion},
      {QStringLiteral("os_version"), osVersion},
      {QStringLiteral("timestamp"), timestamp.toUTC().toString(Qt::ISODate)},
      {QStringLiteral("diagnostic"), details},
  };
  if (!callStack) report.insert(QStringLiteral("trimmed"), true);
  // QJsonObject keeps its keys sorted at every level, as the service expects.
  const QByteArray bytes = QJsonDocument(report).toJson(QJsonDocument::Compact);
  if (bytes.isEmpty()) return std::nullopt;
  return bytes;
}

}  // namespace brevio
