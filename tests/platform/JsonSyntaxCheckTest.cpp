// The streamed JSON check against Qt's own parser: what one takes for a
// whole object the other does too, fed whole or a byte at a time.
#include "platform/core/JsonSyntaxCheck.h"

#include <QBuffer>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace brevio {
namespace {

bool qtSaysObject(const QByteArray& text) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  return error.error == QJsonParseError::NoError && document.isObject();
}

bool streamedSaysObject(const QByteArray& text, bool byteByByte) {
  JsonSyntaxCheck check;
  if (byteByByte) {
    for (const char c : text) check.feed(&c, 1);
  } else {
    check.feed(text.constData(), static_cast<size_t>(text.size()));
  }
  return check.isWholeObject();
}

TEST(JsonSyntaxCheck, AgreesWithQtOnObjectsAndDamage) {
  const QList<QByteArray> texts = {
      R"({})",
      R"( { "a" : 1 } )",
      R"({"model": {"type": "BPE", "vocab": {"a": 0, "\u00e9\"\\/\b\f\n\r\t": 1}, "merges": ["a b"]}})",
      R"({"n": [0, -0, 1.5, -2e10, 3E+2, 4e-3, 12345678901234567890], "t": true, "f": false, "z": null})",
      "{\"utf8\": \"caf\xc3\xa9 \xe6\x9d\xb1 \xf0\x9f\x8e\x89\"}",
      R"({"nested": [[[{"deep": [{}]}]], []]})",
      // Damage a download or a login page leaves.
      R"({"a": 1)",
      R"({"a": 1,})",
      R"({"a" 1})",
      R"({a: 1})",
      R"({"a": 01})",
      R"({"a": 1.})",
      R"({"a": .5})",
      R"({"a": -})",
      R"({"a": -.5, "b": 1.e5, "c": 0.})",
      R"({"a": .})",
      R"({"a": -.})",
      R"({"a": .e5})",
      R"({"a": 1e+})",
      R"({"a": 1e})",
      R"({"a": tru})",
      R"({"a": truth})",
      R"({"a": "open)",
      R"({"a": "\x"})",
      R"({"a": "\u12G4"})",
      "{\"a\": \"tab\there\"}",
      "{\"a\": \"\xc3\"}",
      "{\"a\": \"\xff\"}",
      R"({"a": [1, 2})",
      R"({"a": [1, 2]]})",
      R"({} {})",
      R"({}x)",
      R"([1, 2])",
      R"("text")",
      R"(42)",
      "",
      "   ",
      "<!DOCTYPE html><html><body>Sign in</body></html>",
  };
  for (const QByteArray& text : texts) {
    const bool expected = qtSaysObject(text);
    EXPECT_EQ(streamedSaysObject(text, false), expected) << text.toStdString();
    EXPECT_EQ(streamedSaysObject(text, true), expected) << text.toStdString();
  }
}

TEST(JsonSyntaxCheck, RefusesNestingPastItsDepth) {
  const auto nested = [](size_t depth) {
    return "{\"a\":" + QByteArray(static_cast<qsizetype>(depth), '[') + QByteArray(static_cast<qsizetype>(depth), ']') + "}";
  };
  EXPECT_TRUE(streamedSaysObject(nested(JsonSyntaxCheck::kMaxDepth - 1), false));
  EXPECT_FALSE(streamedSaysObject(nested(JsonSyntaxCheck::kMaxDepth), false));
}

TEST(JsonSyntaxCheck, ReadsADeviceToItsEnd) {
  QByteArray text = R"({"vocab": {)";
  for (int i = 0; i < 50000; ++i) text += "\"piece" + QByteArray::number(i) + "\": " + QByteArray::number(i) + ',';
  text += R"("last": 0}})";
  QBuffer whole(&text);
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  EXPECT_TRUE(isWholeJsonObject(whole));
  QByteArray cut = text.left(text.size() - 1);
  QBuffer cutShort(&cut);
  ASSERT_TRUE(cutShort.open(QIODevice::ReadOnly));
  EXPECT_FALSE(isWholeJsonObject(cutShort));
}

}  // namespace
}  // namespace brevio
