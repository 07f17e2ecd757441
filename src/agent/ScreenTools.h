#pragma once

#include "screen/ScreenFrame.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace brevio {

// get_screen: what was on the owner's screen during a meeting, read from the
// frames screen context keeps per recording session. Throws
// VaultTools::ToolError for what the agent can fix or should know.
namespace ScreenTools {

struct Query {
  QString id;  // a note id, "processing/<session>" or "live"
  std::optional<double> atSeconds;
  std::optional<double> startSeconds;
  std::optional<double> endSeconds;
  std::optional<qint64> offset;
  std::optional<qint64> maxChars;
  std::optional<QString> recording;  // the session of the previous page
};

struct Page {
  QString json;
  QList<QByteArray> images;  // JPEG, at most six
};

Page getScreen(const Query& query, const QString& screensRoot);

QString resolveSession(const QString& id, const QString& screensRoot);
QList<ScreenFrame> selectFrames(QList<ScreenFrame> frames, std::optional<double> at, std::optional<double> start,
                                std::optional<double> end);

}  // namespace ScreenTools
}  // namespace brevio
