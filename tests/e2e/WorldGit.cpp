#include "e2e/WorldGit.h"

#include "e2e/World.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace brevio::e2e {

bool writeWorldFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

int gitIn(World& world, const QString& folder, const QStringList& arguments) {
  return world.run(QStringLiteral("git"), QStringList{QStringLiteral("-C"), folder, QStringLiteral("-c"),
                                                      QStringLiteral("user.name=t"), QStringLiteral("-c"),
                                                      QStringLiteral("user.email=t@e")} +
                                              arguments);
}

QString gitOutputIn(World& world, const QString& folder, const QStringList& arguments) {
  QByteArray output;
  world.run(QStringLiteral("git"), QStringList{QStringLiteral("-C"), folder} + arguments, &output);
  return QString::fromUtf8(output).trimmed();
}

}  // namespace brevio::e2e
