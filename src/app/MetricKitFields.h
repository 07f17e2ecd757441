#pragma once

#include "app/DiagnosticPayload.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace brevio {

// One crash or hang diagnostic, flattened into the fields its compact JSON
// report carries to the crash-report service.
struct MetricKitFields {
  static constexpr qsizetype kMaxReportBytes = 350'000;
  static constexpr qsizetype kMaxTerminationReasonLength = 500;

  QString type;  // "crash" or "hang"
  QString appVersion;
  QString buildVersion;
  QString osVersion;
  QDateTime timestamp;
  QByteArray callStackTree;
  std::optional<int> exceptionType;
  std::optional<qint64> exceptionCode;
  std::optional<int> signal;
  std::optional<QString> terminationReason;
  std::optional<double> hangDurationSeconds;

  bool operator==(const MetricKitFields&) const = default;

  // Every crash of every payload, then its hangs, payload by payload.
  static QList<MetricKitFields> fromPayloads(const QList<DiagnosticPayload>& payloads);

  // The report, with its call stack when that fits in `maxBytes`, else
  // without it and marked trimmed; nothing when even that is too large.
  std::optional<QByteArray> reportData(qsizetype maxBytes = kMaxReportBytes) const;
  std::optional<QByteArray> encodeReport(const std::optional<QJsonValue>& callStack,
                                         const QJsonObject& diagnostic) const;

  // The pending-report kind: "metrickit_crash" or "metrickit_hang".
  QString pendingKind() const { return QStringLiteral("metrickit_") + type; }
};

}  // namespace brevio
