#include "platform/core/ReferenceDate.h"

#include <QTimeZone>

#include <cmath>

namespace brevio {

namespace {

const QDateTime& referenceDate() {
  static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
  return reference;
}

}  // namespace

double referenceSeconds(const QDateTime& date) { return double(referenceDate().msecsTo(date)) / 1000.0; }

// Rounded, not truncated: 4.35 s is 4349.999… ms in binary.
QDateTime dateFromReferenceSeconds(double seconds) { return referenceDate().addMSecs(std::llround(seconds * 1000.0)); }

}  // namespace brevio
