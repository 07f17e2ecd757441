#include "support/TestSupport.h"

#include <QDir>
#include <QUuid>

namespace brevio::test {

QString testHome() { return qEnvironmentVariable("HOME"); }

QString makeTempFolder(const QString& hint) {
  const QString path = testHome() + QStringLiteral("/tmp/") + hint + QLatin1Char('-') +
                       QUuid::createUuid().toString(QUuid::Id128).left(12);
  QDir().mkpath(path);
  return path;
}

}  // namespace brevio::test
