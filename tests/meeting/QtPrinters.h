#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

// Readable gtest failure output for Qt strings (found by argument lookup).
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '[' << list.join(QStringLiteral("\", \"")).prepend(QLatin1Char('"')).append(QLatin1Char('"')).toStdString()
      << ']';
}
