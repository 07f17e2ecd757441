#pragma once

#include "screen/ScreenFrame.h"

#include <QColor>
#include <QList>
#include <QString>

namespace brevio::test {

// A session folder of kept frames as the capture leaves it: one picture per
// frame and the index listing them, under `root`/`session`.
struct ScreenSessionFixture {
  QString root;
  QString session;
  QString folder() const { return root + u'/' + session; }

  // Writes a `size` picture filled with `color` (with a darker band so a
  // crop shows) as `file`, and returns a frame naming it.
  ScreenFrame addFrame(const QString& file, double elapsed, const QString& source, const QString& description,
                       const QColor& color);
  // Writes the index of `frames` as the store does.
  void writeIndex(const QList<ScreenFrame>& frames) const;
};

ScreenSessionFixture makeScreenSession(const QString& session = QStringLiteral("2024-05-01-0930-weekly"));

// The JSON of one index record, keys as the store writes them.
QByteArray screenIndexJson(const QList<ScreenFrame>& frames);

// Where this test run's pictures go: the shared screens folder when present.
QString screenShotPath(const QString& name);

}  // namespace brevio::test
