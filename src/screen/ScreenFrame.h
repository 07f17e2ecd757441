#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace brevio {

// One kept screen frame of a recording, as listed in its session's index.json.
struct ScreenFrame {
  QString id;
  double elapsed = 0;  // seconds since the recording started
  QDateTime observedAt;
  QString source;
  QString ocr;
  QString description;
  QString describedBy;
  QString file;  // the image file name in the session folder

  static std::optional<ScreenFrame> fromJson(const QJsonValue& value);
  QJsonValue toJson() const;

  bool operator==(const ScreenFrame&) const = default;
};

// The frames of an index.json; nothing when it is not a list of frames.
std::optional<QList<ScreenFrame>> decodeScreenFrames(const QByteArray& json);
// An index.json: pretty-printed, keys sorted, dates in ISO 8601 to the second.
QByteArray encodeScreenFrames(const QList<ScreenFrame>& frames);

// The newest capture time of the frames; none for an empty list.
std::optional<QDateTime> latestObservation(const QList<ScreenFrame>& frames);

}  // namespace brevio
