#pragma once

#include <QString>

#include <exception>

namespace brevio {

// What a caught failure says of itself: a standard exception's own words,
// else `unknown` (for a failure that carries none). The words go to logs and
// into the callers' own sentences, so each caller names its unknown case.
QString failureText(const std::exception_ptr& failure, const QString& unknown = QStringLiteral("unknown error"));

}  // namespace brevio
