#pragma once

#include "dictation/DictationTarget.h"

#include <QSet>
#include <QString>

#include <optional>

namespace brevio {

// When one of our own windows is in front, its focused widget answers for
// itself: asking our own accessibility adaptor over the bus from the thread
// that serves it would only time out. The element stands for whatever
// widget has the focus when asked.
namespace OwnWindowFocus {

AccessibleRef element();
bool isOwn(const AccessibleRef& element);
// The focused widget, or nothing focused.
FocusLookup lookUp();
std::optional<int> role();
QSet<QString> interfaces();
std::optional<qint64> characterCount();
std::optional<QString> text();

}  // namespace OwnWindowFocus
}  // namespace brevio
