#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace brevio {

// A note typed or an image added during a recording.
struct LiveNote {
  QUuid id = QUuid::createUuid();
  double at = 0;                     // seconds into the meeting, pauses left out
  std::optional<QString> text;       // the typed note; absent for an image
  std::optional<QString> imagePath;  // full path of the stored image; absent for a typed note

  bool operator==(const LiveNote&) const = default;
};

}  // namespace brevio
