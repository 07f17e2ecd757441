#include "agent/PagedTextOut.h"

#include "agent/AgentJson.h"
#include "agent/Graphemes.h"

#include <algorithm>

namespace brevio {

QJsonObject PagedTextOut::toJson() const {
  QJsonObject object{{"id", id},
                     {"title", title},
                     {"total_chars", totalChars},
                     {"offset", offset},
                     {"truncated", truncated},
                     {"text", text}};
  if (nextOffset) object.insert("next_offset", *nextOffset);
  return object;
}

std::optional<PagedTextOut> PagedTextOut::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const auto id = jsonText(object.value("id"));
  const auto title = jsonText(object.value("title"));
  const auto total = jsonInteger(object.value("total_chars"));
  const auto offset = jsonInteger(object.value("offset"));
  const auto truncated = jsonFlag(object.value("truncated"));
  const auto text = jsonText(object.value("text"));
  if (!id || !title || !total || !offset || !truncated || !text) return std::nullopt;
  PagedTextOut page{*id, *title, *total, *offset, std::nullopt, *truncated, *text};
  const QJsonValue next = object.value("next_offset");
  if (!next.isUndefined() && !next.isNull()) {
    page.nextOffset = jsonInteger(next);
    if (!page.nextOffset) return std::nullopt;
  }
  return page;
}

PagedTextOut pageOf(const QString& id, const QString& title, const QString& text, std::optional<qint64> offset,
                    std::optional<qint64> maxChars, PageLimits limits) {
  const GraphemeText characters(text);
  const qint64 total = characters.count();
  const qint64 start = (!offset || *offset < 1) ? 0 : std::min(*offset, total);
  const qint64 size =
      maxChars ? std::clamp(*maxChars, limits.minimumSize, limits.maximumSize) : limits.defaultSize;
  const qint64 end = std::min(total, start + size);
  PagedTextOut page{id, title, total, start, std::nullopt, end < total, characters.mid(start, end - start)};
  if (page.truncated) page.nextOffset = end;
  return page;
}

}  // namespace brevio
