#pragma once

#include "platform/desktop/AccessibilityBus.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

class DictationDesktop;

// One reading of the focused text element, just before or after a paste.
struct InsertionSnapshot {
  bool sawElement = false;
  std::optional<qint64> length;  // the character count, else the value's length
  std::optional<QString> value;
  bool valueSkipped = false;     // the count was over 20,000, so the value was not read
  std::optional<qint64> caret;   // characters before the caret, when the element says
  bool operator==(const InsertionSnapshot&) const = default;
};

enum class InsertionVerdict { landed, unchanged, unproven };

// The readings of one element (none: the take had no focused element).
class InsertionVerifier {
 public:
  static constexpr qint64 kValueLimit = 20000;

  InsertionVerifier(DictationDesktop& desktop, std::optional<AccessibleRef> element)
      : m_desktop(&desktop), m_element(std::move(element)) {}
  InsertionSnapshot snapshot() const;
  const std::optional<AccessibleRef>& element() const { return m_element; }

 private:
  DictationDesktop* m_desktop;
  std::optional<AccessibleRef> m_element;
};

// Whether the paste arrived, from the readings before and after it.
InsertionVerdict insertionVerdict(const InsertionSnapshot& before, const InsertionSnapshot& after, const QString& text);
// Whether the field still shows the inserted text before Return is sent.
bool fieldShowsInsertedText(const std::optional<QString>& value, const QString& text,
                            const std::optional<QString>& before);
// The text cut for typing: chunks of 16 or more UTF-16 units, never
// splitting a character.
QStringList typingChunks(const QString& text);

QString verdictLogWord(InsertionVerdict verdict);

}  // namespace brevio
