#include "platform/core/JsonMembers.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace brevio {
namespace {

QJsonObject parsed(const char* json) { return QJsonDocument::fromJson(json).object(); }

// A record of every kind the reader knows, as the slot's state and the wire
// use them; ok() says whether all of it read.
bool readsWhole(const QJsonObject& object) {
  JsonMembers m(object);
  m.text("name");
  m.integer("count");
  m.flag("on");
  m.textList("tags");
  m.textMap("versions");
  m.textListMap("shares");
  m.optionalText("note");
  m.optionalTextMap("deferred");
  return m.ok();
}

TEST(JsonMembers, ARecordReadsOnlyWhenEveryMemberIsOfItsKind) {
  const char* whole =
      R"({"name":"a","count":3,"on":true,"tags":["x"],"versions":{"n1":"v1"},"shares":{"n1":["d1","d2"]}})";
  ASSERT_TRUE(readsWhole(parsed(whole)));

  struct Case {
    const char* what;
    const char* key;
    QJsonValue value;
    bool reads;
  };
  const Case cases[] = {
      {"optional text null", "note", QJsonValue::Null, true},
      {"optional map present", "deferred", QJsonObject{{"n1", "v"}}, true},
      {"required text missing", "name", QJsonValue::Undefined, false},
      {"required text null", "name", QJsonValue::Null, false},
      {"count as text", "count", "3", false},
      {"count with a fraction", "count", 3.5, false},
      {"flag as number", "on", 1, false},
      {"list with a number", "tags", QJsonArray{"x", 2}, false},
      {"map with a number", "versions", QJsonObject{{"n1", 1}}, false},
      {"list map with a text", "shares", QJsonObject{{"n1", "d1"}}, false},
      {"optional text a number", "note", 7, false},
      {"optional map a list", "deferred", QJsonArray{}, false},
  };
  for (const Case& c : cases) {
    QJsonObject object = parsed(whole);
    if (c.value.isUndefined())
      object.remove(QLatin1String(c.key));
    else
      object.insert(QLatin1String(c.key), c.value);
    EXPECT_EQ(readsWhole(object), c.reads) << c.what;
  }
}

TEST(JsonMembers, ValuesComeBackAsStored) {
  JsonMembers m(parsed(R"({"count":9007199254740993,"shares":{"b":["d2"],"a":[]}})"));
  EXPECT_EQ(m.integer("count"), 9007199254740993);
  const QMap<QString, QStringList> shares = m.textListMap("shares");
  EXPECT_EQ(shares.value("b"), QStringList{"d2"});
  EXPECT_TRUE(shares.contains("a"));
  EXPECT_FALSE(m.optionalText("absent").has_value());
  EXPECT_TRUE(m.ok());
  JsonMembers notARecord(QJsonValue(QJsonArray{}));
  EXPECT_FALSE(notARecord.ok());
}

}  // namespace
}  // namespace brevio
