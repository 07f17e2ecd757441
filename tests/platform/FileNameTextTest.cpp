// A name's text gives back exactly its bytes, whatever the bytes are: a name
// that is not UTF-8 is shown escaped, never dropped nor taken for another.
#include "platform/core/FileNameText.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

struct NameRow {
  QByteArray bytes;
  QString text;
};

const NameRow kRows[] = {
    {"2026-03-04-standup.md", QStringLiteral("2026-03-04-standup.md")},
    {"caf\xc3\xa9 \xe2\x80\x94 notes.md", QStringLiteral("café — notes.md")},
    {"\xf0\x9f\x8e\x89 party.md", QStringLiteral("🎉 party.md")},
    {"a\\b.md", QStringLiteral("a\\b.md")},  // a backslash alone is plain
    {"caf\xe9.md", QStringLiteral("caf\\xE9.md")},  // Latin-1, not UTF-8
    {"\xff\xfe", QStringLiteral("\\xFF\\xFE")},
    {"cut\xc3", QStringLiteral("cut\\xC3")},                        // a sequence cut short
    {"over\xc0\xaflong", QStringLiteral("over\\xC0\\xAFlong")},       // an overlong "/"
    {"sur\xed\xa0\x80", QStringLiteral("sur\\xED\\xA0\\x80")},        // a surrogate
    {"caf\\xE9.md", QStringLiteral("caf\\\\xE9.md")},                 // what an escape looks like, typed
    {"\\\xe9", QStringLiteral("\\\\\\xE9")},
};

TEST(FileNameText, EachNameHasOneTextAndItsTextGivesBackItsBytes) {
  for (const NameRow& row : kRows) {
    EXPECT_EQ(fileNameText(row.bytes), row.text) << row.bytes.toHex().toStdString();
    EXPECT_EQ(fileNameBytes(row.text), row.bytes) << row.text.toStdString();
  }
}

TEST(FileNameText, TwoNamesNeverShareATextNotEvenOneThatLooksLikeTheOthersEscape) {
  // The byte é and the four characters "\xE9" are two files side by side.
  const QByteArray latin = "caf\xe9.md";
  const QByteArray typed = "caf\\xE9.md";
  EXPECT_NE(fileNameText(latin), fileNameText(typed));
  EXPECT_EQ(fileNameBytes(fileNameText(latin)), latin);
  EXPECT_EQ(fileNameBytes(fileNameText(typed)), typed);
}

TEST(FileNameText, EveryByteAloneAndBesidePlainTextComesBack) {
  for (int value = 1; value < 256; ++value) {
    if (value == '/') continue;
    for (const QByteArray& name : {QByteArray(1, char(value)), "x" + QByteArray(1, char(value)) + "\xc3\xa9y"}) {
      EXPECT_EQ(fileNameBytes(fileNameText(name)), name) << name.toHex().toStdString();
    }
  }
}

TEST(FileNameText, PathsAreTakenOneComponentAtATime) {
  const QByteArray path = "meetings/2026/caf\xe9/a\\\\b.md";
  EXPECT_EQ(filePathText(path), QStringLiteral("meetings/2026/caf\\xE9/a\\\\b.md"));
  EXPECT_EQ(filePathBytes(filePathText(path)), path);
}

}  // namespace
}  // namespace brevio
