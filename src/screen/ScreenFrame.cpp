#include "screen/ScreenFrame.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace brevio {

std::optional<ScreenFrame> ScreenFrame::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const auto text = [&](const char* key) -> std::optional<QString> {
    const QJsonValue member = object.value(QLatin1String(key));
    if (!member.isString()) return std::nullopt;
    return member.toString();
  };
  const QJsonValue elapsed = object.value("elapsed");
  const auto observed = text("observedAt");
  ScreenFrame frame;
  if (!elapsed.isDouble() || !observed) return std::nullopt;
  frame.elapsed = elapsed.toDouble();
  frame.observedAt = QDateTime::fromString(*observed, Qt::ISODate);
  if (!frame.observedAt.isValid()) return std::nullopt;
  const auto id = text("id");
  const auto source = text("source");
  const auto ocr = text("ocr");
  const auto description = text("description");
  const auto describedBy = text("describedBy");
  const auto file = text("file");
  if (!id || !source || !ocr || !description || !describedBy || !file) return std::nullopt;
  frame.id = *id;
  frame.source = *source;
  frame.ocr = *ocr;
  frame.description = *description;
  frame.describedBy = *describedBy;
  frame.file = *file;
  return frame;
}

QJsonValue ScreenFrame::toJson() const {
  return QJsonObject{
      {QStringLiteral("id"), id},
      {QStringLiteral("elapsed"), elapsed},
      {QStringLiteral("observedAt"), observedAt.toUTC().toString(Qt::ISODate)},
      {QStringLiteral("source"), source},
      {QStringLiteral("ocr"), ocr},
      {QStringLiteral("description"), description},
      {QStringLiteral("describedBy"), describedBy},
      {QStringLiteral("file"), file},
  };
}

QByteArray encodeScreenFrames(const QList<ScreenFrame>& frames) {
  QJsonArray array;
  for (const ScreenFrame& frame : frames) array.append(frame.toJson());
  return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

std::optional<QDateTime> latestObservation(const QList<ScreenFrame>& frames) {
  std::optional<QDateTime> latest;
  for (const ScreenFrame& frame : frames)
    if (!latest || frame.observedAt > *latest) latest = frame.observedAt;
  return latest;
}

std::optional<QList<ScreenFrame>> decodeScreenFrames(const QByteArray& json) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
  QList<ScreenFrame> frames;
  for (const QJsonValue& value : document.array()) {
    auto frame = ScreenFrame::fromJson(value);
    if (!frame) return std::nullopt;
    frames.append(std::move(*frame));
  }
  return frames;
}

}  // namespace brevio
