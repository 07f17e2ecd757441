#pragma once

#include "support/TestSupport.h"

#include <QDir>
#include <QString>

namespace brevio {

// Where the pill tests save the pictures a person looks at.
inline QString pillShotFolder() {
  if (QDir(QStringLiteral("/work/screens")).exists()) {
    const QString folder = QStringLiteral("/work/screens/pill");
    QDir().mkpath(folder);
    return folder;
  }
  return test::makeTempFolder(QStringLiteral("pill-shots"));
}

}  // namespace brevio
