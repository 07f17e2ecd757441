#include "settings/FeedbackForm.h"

#include "settings/FeedbackSheet.h"
#include "settings/SettingsFixture.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsFields.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QLabel>
#include <QPlainTextEdit>

#include <deque>

namespace brevio {
namespace {

TEST(FeedbackHelpers, PlausibleAddresses) {
  const std::vector<std::pair<QString, bool>> cases = {
      {"ada@example.org", true},       {"  ada@example.org \n", true}, {"ada@mail..example.org", true},
      {"ada@example.o", false},        {"ada@example", false},         {"@example.org", false},
      {"ada@@example.org", false},     {"a@b@example.org", false},     {"ada lovelace@example.org", false},
      {"ada@.org", false},             {"", false},                    {"ada@example.\u00e9\u00e9", true},
  };
  for (const auto& [address, plausible] : cases)
    EXPECT_EQ(isPlausibleEmail(address), plausible) << address.toStdString();
}

TEST(FeedbackHelpers, OverLimitLine) {
  EXPECT_EQ(feedbackOverLimitText(1),
            QStringLiteral("That's 1 character longer than Tavlin can send. Shorten it and it goes."));
  EXPECT_EQ(feedbackOverLimitText(10),
            QStringLiteral("That's 10 characters longer than Tavlin can send. Shorten it and it goes."));
}

// A relay that answers each request with the next scripted status (0: no
// answer at all) and hands out numbered tokens.
struct FakeRelay {
  std::deque<int> statuses;
  std::vector<HttpRequest> requests;
  std::vector<QString> forgotten;
  int tokensIssued = 0;
  bool tokenFails = false;
  std::optional<QUrl> base = QUrl(QStringLiteral("https://relay.test/v1"));

  FeedbackForm::Services services() {
    FeedbackForm::Services services;
    services.endpoint = [this] { return base; };
    services.token = [this]() -> QCoro::Task<std::optional<QString>> {
      if (tokenFails) co_return std::nullopt;
      co_return QStringLiteral("token-") + QString::number(++tokensIssued);
    };
    services.forgetToken = [this](const QString& token) { forgotten.push_back(token); };
    services.send = [this](HttpRequest request) -> QCoro::Task<HttpResult> {
      requests.push_back(request);
      HttpResult result;
      result.status = statuses.empty() ? 500 : statuses.front();
      if (!statuses.empty()) statuses.pop_front();
      if (result.status == 0) result.failure = BrainError{};
      co_return result;
    };
    return services;
  }
};

void fillIn(FeedbackForm& form) {
  form.setMessage(QStringLiteral("  The summary missed the decision.\n"));
  form.setEmail(QStringLiteral(" ada@example.org "));
}

TEST(FeedbackForm, LimitsCountUtf16UnitsOfTheTrimmedTexts) {
  FakeRelay relay;
  FeedbackForm form(FeedbackSurface::general, {}, relay.services());
  form.setEmail(QStringLiteral("ada@example.org"));
  form.setMessage(QString(4000, QLatin1Char('a')) + QStringLiteral("   \n"));
  EXPECT_TRUE(form.canSend());
  EXPECT_EQ(form.messageOverLimit(), std::nullopt);
  form.setMessage(QString(3999, QLatin1Char('a')) + QStringLiteral("\U0001F600"));
  EXPECT_FALSE(form.canSend());
  EXPECT_EQ(form.messageOverLimit(), feedbackOverLimitText(1));
  form.setMessage(QStringLiteral(" \n\t "));
  EXPECT_FALSE(form.canSend());

  form.setMessage(QStringLiteral("Hello"));
  form.setEmail(QString(243, QLatin1Char('a')) + QStringLiteral("@example.org"));  // 255 units
  EXPECT_FALSE(form.canSend());
  EXPECT_EQ(form.emailNote().line, QStringLiteral("That address is too long for a reply to reach."));
  EXPECT_TRUE(form.emailNote().problem);
  form.setEmail(QStringLiteral("ada@example"));
  EXPECT_EQ(form.emailNote().line, QStringLiteral("That doesn't look like an address a reply can reach."));
  form.setEmail(QString());
  EXPECT_EQ(form.emailNote().line, QStringLiteral("Needed so the developer can reply."));
  EXPECT_FALSE(form.emailNote().problem);
}

TEST(FeedbackForm, SendsTheTrimmedFieldsWithTheSurfaceAndVersion) {
  FakeRelay relay;
  relay.statuses = {200};
  FeedbackForm form(FeedbackSurface::dictation, {}, relay.services());
  fillIn(form);
  form.send();
  ASSERT_EQ(relay.requests.size(), 1u);
  const HttpRequest& request = relay.requests.front();
  EXPECT_EQ(request.url.toString(), QStringLiteral("https://relay.test/v1/feedback"));
  EXPECT_EQ(request.method, QByteArray("POST"));
  const QJsonObject body = QJsonDocument::fromJson(request.body).object();
  EXPECT_EQ(body.value(QStringLiteral("message")).toString(), QStringLiteral("The summary missed the decision."));
  EXPECT_EQ(body.value(QStringLiteral("email")).toString(), QStringLiteral("ada@example.org"));
  EXPECT_EQ(body.value(QStringLiteral("surface")).toString(), QStringLiteral("dictation"));
  const QJsonObject app = body.value(QStringLiteral("app")).toObject();
  EXPECT_EQ(app.keys(), (QStringList{"build", "os", "version"}));
  EXPECT_EQ(body.keys().size(), 4);
  bool bearer = false;
  for (const auto& [name, value] : request.headers) bearer |= name == "Authorization" && value == "Bearer token-1";
  EXPECT_TRUE(bearer);
  EXPECT_TRUE(std::holds_alternative<FeedbackForm::Sent>(form.phase()));
}

TEST(FeedbackForm, AnswersBecomeOneSentenceAndKeepTheText) {
  struct Case {
    std::deque<int> statuses;
    bool tokenFails;
    std::optional<QString> failure;  // none: sent
    size_t requests;
  };
  const QString unreachable = QStringLiteral("Couldn't reach Tavlin just now. Your message is still here, try again.");
  const QString notThrough = QStringLiteral("That didn't go through. Your message is still here, try again.");
  const std::vector<Case> cases = {
      {{201}, false, notThrough, 1},
      {{429}, false, QStringLiteral("Too many messages just now. Try again in a few minutes."), 1},
      {{0}, false, unreachable, 1},
      {{}, true, unreachable, 0},
      {{401, 200}, false, std::nullopt, 2},
      {{401, 401}, false, notThrough, 2},
  };
  for (const Case& c : cases) {
    FakeRelay relay;
    relay.statuses = c.statuses;
    relay.tokenFails = c.tokenFails;
    FeedbackForm form(FeedbackSurface::meetings, {}, relay.services());
    fillIn(form);
    form.send();
    EXPECT_EQ(relay.requests.size(), c.requests);
    if (c.failure) {
      const auto* failed = std::get_if<FeedbackForm::Failed>(&form.phase());
      ASSERT_NE(failed, nullptr);
      EXPECT_EQ(failed->line, *c.failure);
      EXPECT_TRUE(form.canSend());
    } else {
      EXPECT_TRUE(std::holds_alternative<FeedbackForm::Sent>(form.phase()));
    }
    EXPECT_EQ(form.message(), QStringLiteral("  The summary missed the decision.\n"));
    if (c.statuses.size() == 2) {
      ASSERT_EQ(relay.forgotten.size(), 1u);
      EXPECT_EQ(relay.forgotten.front(), QStringLiteral("token-1"));
    }
  }
}

TEST(FeedbackForm, NothingIsSentWithoutASecureRelayAddress) {
  FakeRelay relay;
  for (const std::optional<QUrl>& base :
       {std::optional<QUrl>(), std::optional<QUrl>(QUrl(QStringLiteral("http://relay.example.org")))}) {
    relay.base = base;
    FeedbackForm form(FeedbackSurface::general, {}, relay.services());
    fillIn(form);
    EXPECT_FALSE(form.canSend());
    form.send();
    EXPECT_TRUE(relay.requests.empty());
    FeedbackSheet sheet(&form, [] {});
    EXPECT_EQ(sheet.sendButton()->text(), QStringLiteral("No feedback address set"));
    EXPECT_FALSE(sheet.sendButton()->isEnabled());
    form.setParent(nullptr);
  }
}

TEST(FeedbackSheet, ShowsWhatIsWrongAndThanksAfterSending) {
  FakeRelay relay;
  relay.statuses = {200};
  auto* form = new FeedbackForm(FeedbackSurface::general, {}, relay.services());
  FeedbackSheet sheet(form, [] {});
  sheet.resize(FeedbackSheet::kSize);
  EXPECT_FALSE(sheet.sendButton()->isEnabled());
  sheet.messageEditor()->setPlainText(QStringLiteral("Notes are great."));
  sheet.emailField()->lineEdit()->setText(QStringLiteral("ada@example"));
  EXPECT_EQ(sheet.emailCaption()->tone(), SettingCaption::Tone::warning);
  EXPECT_FALSE(sheet.sendButton()->isEnabled());
  test::saveScreenshot(&sheet, QStringLiteral("feedback-invalid-address"));
  sheet.emailField()->lineEdit()->setText(QStringLiteral("ada@example.org"));
  ASSERT_TRUE(sheet.sendButton()->isEnabled());
  sheet.sendButton()->click();
  EXPECT_TRUE(sheet.showsThanks());
  EXPECT_EQ(sheet.thanksAddress()->text(), QStringLiteral("An answer goes to ada@example.org."));
  test::saveScreenshot(&sheet, QStringLiteral("feedback-sent"));
}

}  // namespace
}  // namespace brevio
