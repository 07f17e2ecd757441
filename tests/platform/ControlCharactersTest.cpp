#include "platform/core/ControlCharacters.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(ControlCharacters, TrimmingTakesSpacesAndTabsOnlyFromTheEnds) {
  struct Case {
    const char16_t* text;
    const char16_t* trimmed;
  };
  for (const Case& c : {Case{u"  llama3 \t", u"llama3"}, Case{u"\t a b \t", u"a b"}, Case{u"line\n", u"line\n"},
                        Case{u"\u00a0x ", u"\u00a0x"}, Case{u" \t ", u""}, Case{u"", u""}}) {
    EXPECT_EQ(trimmedSpacesAndTabs(QString::fromUtf16(c.text)), QString::fromUtf16(c.trimmed))
        << QString::fromUtf16(c.text).toStdString();
  }
}

}  // namespace
}  // namespace brevio
