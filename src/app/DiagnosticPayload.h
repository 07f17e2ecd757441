#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace brevio {

// What every diagnostic says about the build and system it came from, and the
// stack it caught, as JSON bytes (empty when none was caught).
struct DiagnosticOrigin {
  QString applicationVersion;
  QString buildVersion;
  QString osVersion;
  QByteArray callStackTree;
};

struct CrashDiagnostic {
  DiagnosticOrigin origin;
  std::optional<int> exceptionType;
  std::optional<qint64> exceptionCode;
  std::optional<int> signal;
  std::optional<QString> terminationReason;
};

struct HangDiagnostic {
  DiagnosticOrigin origin;
  double hangDurationSeconds = 0;
};

// One delivery of diagnostics, covering the period that ends at `timeStampEnd`.
struct DiagnosticPayload {
  QDateTime timeStampEnd;
  QList<CrashDiagnostic> crashDiagnostics;
  QList<HangDiagnostic> hangDiagnostics;
};

}  // namespace brevio
