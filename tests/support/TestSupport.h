#pragma once

#include <QString>

namespace brevio::test {

// The private temporary HOME every test process runs in.
QString testHome();

// A fresh empty folder below the test home, unique per call.
QString makeTempFolder(const QString& hint = QStringLiteral("dir"));

}  // namespace brevio::test
