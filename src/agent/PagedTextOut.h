#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace brevio {

// One page of a long text handed to an agent (a note, a transcript, an ended
// meeting's live text, a shared note). Offsets and counts are user-perceived
// characters.
struct PagedTextOut {
  QString id;
  QString title;
  qint64 totalChars = 0;
  qint64 offset = 0;
  std::optional<qint64> nextOffset;  // absent on the last page
  bool truncated = false;
  QString text;

  QJsonObject toJson() const;
  // Nothing when a required key is missing or of the wrong kind.
  static std::optional<PagedTextOut> fromJson(const QJsonValue& value);
  bool operator==(const PagedTextOut&) const = default;
};

struct PageLimits {
  qint64 defaultSize = 50000;
  qint64 minimumSize = 100;
  qint64 maximumSize = 200000;
};

// Cuts the page that starts at `offset` (absent or below 1: the start; past
// the end: the end) and holds at most `maxChars` characters (absent: the
// default; otherwise clamped to the limits).
PagedTextOut pageOf(const QString& id, const QString& title, const QString& text, std::optional<qint64> offset,
                    std::optional<qint64> maxChars, PageLimits limits = {});

}  // namespace brevio
