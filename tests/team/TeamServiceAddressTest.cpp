#include "team/TeamServiceAddress.h"

#include "platform/core/CoReturnCopy.h"
#include "support/AwaitTask.h"
#include "support/FakeTeamService.h"
#include "team/TeamSyncError.h"

#include <gtest/gtest.h>

using namespace brevio;

namespace {

// Answers every request the same way: some other web server, or none.
class ScriptedTransport final : public TeamTransport {
 public:
  explicit ScriptedTransport(std::optional<TeamHttpAnswer> answer) : m_answer(std::move(answer)) {}
  QCoro::Task<TeamHttpAnswer> exchange(TeamHttpRequest) override {
    if (!m_answer) throw TeamSyncError::transport(QStringLiteral("connection refused"));
    co_return copyOf(*m_answer);
  }

 private:
  std::optional<TeamHttpAnswer> m_answer;
};

std::optional<QString> checked(std::shared_ptr<TeamTransport> transport) {
  return test::awaitTask(checkTeamService(QUrl(QStringLiteral("https://team.example.com")), std::move(transport)));
}

}  // namespace

TEST(TeamServiceAddress, WhatIsTypedIsTakenOrToldWhatToChange) {
  const struct {
    const char* typed;
    const char* url;      // the address taken, or empty
    const char* problem;  // a piece of the sentence shown, or empty
  } cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {"https://team.example.com", "https://team.example.com", ""},
      {"  https://team.example.com/  ", "https://team.example.com/", ""},
      {"HTTPS://Team.Example.com:8443", "https://team.example.com:8443", ""},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080", ""},
      {"http://localhost:8080", "http://localhost:8080", ""},
      {"http://[::1]:8080", "http://[::1]:8080", ""},
      {"team.example.com", "", "Start the address with https://"},
      {"http://team.example.com", "", "Use https:// for a service on another computer"},
      {"ftp://team.example.com", "", "starts with https://"},
      {"https://", "", "Add the service's host name after https://"},
      {"https://team.example.com/v1/teams", "", "Give only the service's host"},
      {"https://team.example.com/?x=1", "", "Give only the service's host"},
      {"https://ada:secret@team.example.com", "", "Give only the service's host"},
      {"https://team example.com", "", "That isn't a web address"},
  };
  for (const auto& item : cases) {
    const TeamServiceAddress address = readTeamServiceAddress(QString::fromUtf8(item.typed));
    if (*item.url) {
      ASSERT_TRUE(address.url) << item.typed << ": " << address.problem.value_or("").toStdString();
      EXPECT_EQ(address.url->toString(), QString::fromUtf8(item.url)) << item.typed;
      EXPECT_FALSE(address.problem) << item.typed;
    } else {
      EXPECT_FALSE(address.url) << item.typed;
    }
    if (*item.problem) {
      ASSERT_TRUE(address.problem) << item.typed;
      EXPECT_TRUE(address.problem->contains(QString::fromUtf8(item.problem))) << address.problem->toStdString();
      EXPECT_TRUE(address.problem->endsWith(u'.')) << "a full sentence: " << address.problem->toStdString();
    } else {
      EXPECT_FALSE(address.problem) << item.typed << ": " << address.problem.value_or("").toStdString();
    }
  }
}

TEST(TeamServiceAddress, TheCheckTellsATeamServiceFromAnotherServerAndFromNone) {
  EXPECT_EQ(checked(std::make_shared<test::FakeTeamService>()), std::nullopt);
  const auto notAService = checked(std::make_shared<ScriptedTransport>(TeamHttpAnswer{404, "<html>Not Found</html>"}));
  ASSERT_TRUE(notAService);
  EXPECT_TRUE(notAService->contains(QStringLiteral("team.example.com answers, but not as a team service")));
  const auto webPage = checked(std::make_shared<ScriptedTransport>(TeamHttpAnswer{200, "<html>Welcome</html>"}));
  ASSERT_TRUE(webPage);
  EXPECT_TRUE(webPage->contains(QStringLiteral("not as a team service")));
  const auto unreachable = checked(std::make_shared<ScriptedTransport>(std::nullopt));
  ASSERT_TRUE(unreachable);
  EXPECT_TRUE(unreachable->contains(QStringLiteral("Tavlin can't reach a team service at team.example.com")));
  const auto failing = checked(std::make_shared<ScriptedTransport>(
      TeamHttpAnswer{503, R"({"error": "unavailable", "message": "maintenance"})"}));
  ASSERT_TRUE(failing);
  EXPECT_TRUE(failing->contains(QStringLiteral("has a problem right now")));
}
