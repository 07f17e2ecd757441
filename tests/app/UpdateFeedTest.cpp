#include "app/UpdateFeed.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

QByteArray feed(const QByteArray& items) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<rss version=\"2.0\" xmlns:t=\"https://corvellan.in/xmlns/tavlin-update\">"
         "<channel><title>Tavlin</title><link>https://example.invalid/</link>" +
         items + "</channel></rss>";
}

TEST(UpdateFeedTest, ReadsItemsAndSkipsThoseItCannotInstall) {
  struct Case {
    const char* what;
    QByteArray items;
    QList<UpdateItem> expected;
  };
  const Case cases[] = {
      {"a complete item",
       "<item><title>Tavlin 1.5</title><t:version>1.5.0</t:version><t:shortVersionString>1.5</t:shortVersionString>"
       "<pubDate>Mon, 02 Mar 2026 09:00:00 +0000</pubDate>"
       "<enclosure url=\"https://downloads.example.invalid/tavlin-1.5.0\" length=\"2048\" "
       "type=\"application/octet-stream\" t:edSignature=\"c2lnbmF0dXJl\"/></item>",
       {{"Tavlin 1.5", "1.5.0", "1.5", QUrl("https://downloads.example.invalid/tavlin-1.5.0"), 2048,
         "c2lnbmF0dXJl"}}},
      {"no display version: the version is shown",
       "<item><t:version>2.0.1</t:version><enclosure url=\"https://d.example.invalid/a\"/></item>",
       {{"", "2.0.1", "2.0.1", QUrl("https://d.example.invalid/a"), 0, ""}}},
      {"an unreadable length counts as unknown",
       "<item><t:version>2.0</t:version><enclosure url=\"https://d.example.invalid/a\" length=\"lots\"/></item>",
       {{"", "2.0", "2.0", QUrl("https://d.example.invalid/a"), 0, ""}}},
      {"a signature outside our namespace is not ours",
       "<item><t:version>2.0</t:version><enclosure url=\"https://d.example.invalid/a\" edSignature=\"eA==\"/></item>",
       {{"", "2.0", "2.0", QUrl("https://d.example.invalid/a"), 0, ""}}},
      {"a version outside our namespace is not ours",
       "<item><version>2.0</version><enclosure url=\"https://d.example.invalid/a\"/></item>", {}},
      {"no download", "<item><t:version>2.0</t:version></item>", {}},
      {"a relative download address",
       "<item><t:version>2.0</t:version><enclosure url=\"tavlin-2.0\"/></item>", {}},
      {"no items", "", {}},
      {"several items in feed order",
       "<item><t:version>1.0</t:version><enclosure url=\"https://d.example.invalid/1\"/></item>"
       "<item><t:version>1.1</t:version><enclosure url=\"https://d.example.invalid/2\"/></item>",
       {{"", "1.0", "1.0", QUrl("https://d.example.invalid/1"), 0, ""},
        {"", "1.1", "1.1", QUrl("https://d.example.invalid/2"), 0, ""}}},
  };
  for (const Case& c : cases) {
    const auto parsed = parseUpdateFeed(feed(c.items));
    ASSERT_TRUE(std::holds_alternative<QList<UpdateItem>>(parsed)) << c.what;
    const QList<UpdateItem>& items = std::get<QList<UpdateItem>>(parsed);
    ASSERT_EQ(items.size(), c.expected.size()) << c.what;
    for (qsizetype i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items.at(i).title, c.expected.at(i).title) << c.what;
      EXPECT_EQ(items.at(i).version, c.expected.at(i).version) << c.what;
      EXPECT_EQ(items.at(i).displayVersion, c.expected.at(i).displayVersion) << c.what;
      EXPECT_EQ(items.at(i).downloadUrl, c.expected.at(i).downloadUrl) << c.what;
      EXPECT_EQ(items.at(i).length, c.expected.at(i).length) << c.what;
      EXPECT_EQ(items.at(i).edSignature, c.expected.at(i).edSignature) << c.what;
    }
  }
}

TEST(UpdateFeedTest, RejectsDocumentsThatAreNoFeed) {
  const QByteArray documents[] = {
      "",
      "<html><body>Not found</body></html>",
      "<rss version=\"2.0\"></rss>",
      "<rss version=\"2.0\"><channel><item><t:version>1.0",
      "<rss version=\"2.0\" xmlns:t=\"https://corvellan.in/xmlns/tavlin-update\"><channel><item>"
      "<t:version>1.0</t:version><enclosure url=\"https://d.example.invalid/1\"/></item></channel>",
  };
  for (const QByteArray& document : documents) {
    const auto parsed = parseUpdateFeed(document);
    ASSERT_TRUE(std::holds_alternative<UpdateFeedError>(parsed)) << document.constData();
    EXPECT_FALSE(std::get<UpdateFeedError>(parsed).message.isEmpty());
  }
}

TEST(UpdateFeedTest, ComparesVersions) {
  struct Case {
    const char* left;
    const char* right;
    int order;
  };
  const Case cases[] = {
      {"1.4.0", "1.4.0", 0},
      {"1.4", "1.4.0", 0},
      {"1.4.0.0", "1.4", 0},
      {"1.10.0", "1.9.9", 1},
      {"2.0", "1.99.99", 1},
      {"1.4.1", "1.4", 1},
      {"1.4.01", "1.4.1", 0},
      {"1.4.0-beta2", "1.4.0", -1},
      {"1.4.0-beta2", "1.4.0-beta10", -1},
      {"1.4.0-beta2", "1.4.0-rc1", -1},
      {"1.4.0-RC1", "1.4.0-rc1", 0},
      {"1.4.0-beta1", "1.3.9", 1},
      {"1.4.1", "1.4.0-beta1", 1},
      {"1.4.0.1", "1.4.0-beta", 1},
      {"100000000000000000000001", "100000000000000000000000", 1},
      {"", "0.1", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareVersions(QString::fromLatin1(c.left), QString::fromLatin1(c.right)), c.order)
        << c.left << " vs " << c.right;
    EXPECT_EQ(compareVersions(QString::fromLatin1(c.right), QString::fromLatin1(c.left)), -c.order)
        << c.right << " vs " << c.left;
  }
}

TEST(UpdateFeedTest, PicksTheNewestItemAboveTheRunningVersion) {
  auto item = [](const char* version) {
    return UpdateItem{QString(), QString::fromLatin1(version), QString::fromLatin1(version),
                      QUrl(QStringLiteral("https://d.example.invalid/") + QLatin1String(version)), 0, {}};
  };
  const QList<UpdateItem> items = {item("1.3.0"), item("1.10.0"), item("1.9.0"), item("1.4.0")};
  ASSERT_TRUE(newestUpdate(items, QStringLiteral("1.4.0")).has_value());
  EXPECT_EQ(newestUpdate(items, QStringLiteral("1.4.0"))->version, QStringLiteral("1.10.0"));
  EXPECT_FALSE(newestUpdate(items, QStringLiteral("1.10.0")).has_value());
  EXPECT_FALSE(newestUpdate(items, QStringLiteral("2.0")).has_value());
  EXPECT_FALSE(newestUpdate({}, QStringLiteral("1.0")).has_value());
}

}  // namespace
}  // namespace brevio
