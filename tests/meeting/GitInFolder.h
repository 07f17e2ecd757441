#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace brevio::test {

// Runs git in `folder` as a user with a name and address set; whether it
// ended well within half a minute.
inline bool gitInFolder(const QString& folder, const QStringList& arguments) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(QStringLiteral("git"), QStringList{"-c", "user.name=T", "-c", "user.email=t@e"} + arguments);
  return process.waitForFinished(30000) && process.exitCode() == 0;
}

}  // namespace brevio::test
