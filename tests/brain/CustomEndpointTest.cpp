#include "brain/CustomEndpoint.h"
#include "brain/NetworkHosts.h"
#include "brain/BrainTestSupport.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::BrainTest;

QString text(const std::optional<QUrl>& url) { return url ? url->toString() : QStringLiteral("<none>"); }

TEST(CustomEndpoint, TypedAddressesReduceToOneBase) {
  struct Case {
    QString typed;
    QString chat;
    QString models;
  };
  const std::vector<Case> cases = {
      {"  http://127.0.0.1:1234/v1/chat/completions/ ", "http://127.0.0.1:1234/v1/chat/completions",
       "http://127.0.0.1:1234/v1/models"},
      {"localhost:1234", "http://localhost:1234/chat/completions", "http://localhost:1234/models"},
      {"https://Gateway.example/V1/CHAT/COMPLETIONS", "https://gateway.example/V1/chat/completions",
       "https://gateway.example/V1/models"},
      {"https://host.example/v1/completions", "https://host.example/v1/chat/completions",
       "https://host.example/v1/models"},
      {"https://host.example/v1/chat", "https://host.example/v1/chat/chat/completions",
       "https://host.example/v1/chat/models"},
      {"https://host.example/v1//chat/completions", "https://host.example/v1/chat/completions",
       "https://host.example/v1/models"},
      // Without a scheme: plain http stays on this machine and the local network.
      {"192.168.1.20:8080/v1", "http://192.168.1.20:8080/v1/chat/completions", "http://192.168.1.20:8080/v1/models"},
      {"modelbox:8080", "http://modelbox:8080/chat/completions", "http://modelbox:8080/models"},
      {"api.example.com/v1", "https://api.example.com/v1/chat/completions", "https://api.example.com/v1/models"},
      {"ftp://host.example/v1", "<none>", "<none>"},
      {"http://", "<none>", "<none>"},
      {"", "<none>", "<none>"},
      {"   ", "<none>", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    EXPECT_EQ(text(customChatCompletionsURL(c.typed)), c.chat);
    EXPECT_EQ(text(customModelsURL(c.typed)), c.models);
  }
}

TEST_F(BrainTest, CustomSettingsAreStoredTrimmedOfSpacesAndTabs) {
  setCustomBrainBaseURL(QStringLiteral(" \thttp://localhost:1234/v1  "));
  EXPECT_EQ(defaults().string(QStringLiteral("customBrainBaseURL")), QStringLiteral("http://localhost:1234/v1"));
  setCustomBrainBaseURL(QStringLiteral("   "));
  EXPECT_EQ(defaults().string(QStringLiteral("customBrainBaseURL")), QString());
  EXPECT_TRUE(defaults().hasStoredValue(QStringLiteral("customBrainBaseURL")));
  setCustomBrainModel(QStringLiteral("  qwen2.5 \t"));
  EXPECT_EQ(defaults().string(QStringLiteral("customBrainModel")), QStringLiteral("qwen2.5"));
}

TEST(NetworkHosts, LocalNetworkHostsAreTold) {
  struct Case {
    QString host;
    bool local;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", false},   {"localhost", false},   {"::1", false},         {"172.15.0.1", false},
      {"172.16.0.1", true},   {"172.31.255.1", true}, {"10.1.2.3", true},     {"169.254.9.9", true},
      {"192.168.1.20", true}, {"8.8.8.8", false},     {"fd12:3456::1", true}, {"fe80::1", true},
      {"2001:db8::1", false}, {"nas", true},          {"printer.local", true}, {"box.home.arpa", true},
      {"router.fritz.box", true}, {"api.openai.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isLocalNetworkHost(c.host), c.local) << c.host.toStdString();
}

TEST(NetworkHosts, ParsesOnlyFourOctets) {
  EXPECT_EQ(parseIPv4(QStringLiteral("192.168.001.20")), (std::array<int, 4>{192, 168, 1, 20}));
  EXPECT_FALSE(parseIPv4(QStringLiteral("1.2.3")));
  EXPECT_FALSE(parseIPv4(QStringLiteral("1.2.3.256")));
  EXPECT_FALSE(parseIPv4(QStringLiteral("1..3.4")));
  EXPECT_FALSE(parseIPv4(QStringLiteral("1.2.3.x")));
}

TEST(NetworkHosts, KeysTravelOnlyEncryptedOrToThisMachine) {
  EXPECT_TRUE(mayCarryCredential(QUrl(QStringLiteral("https://api.example.com/v1"))));
  EXPECT_TRUE(mayCarryCredential(QUrl(QStringLiteral("http://127.0.0.1:8080/v1"))));
  EXPECT_TRUE(mayCarryCredential(QUrl(QStringLiteral("http://localhost/v1"))));
  EXPECT_TRUE(mayCarryCredential(QUrl(QStringLiteral("http://[::1]:8080/v1"))));
  EXPECT_FALSE(mayCarryCredential(QUrl(QStringLiteral("http://192.168.1.20/v1"))));
  EXPECT_FALSE(mayCarryCredential(QUrl(QStringLiteral("http://api.example.com/v1"))));
}

}  // namespace
}  // namespace brevio
