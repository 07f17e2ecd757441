#include "brain/BrainError.h"
#include "platform/core/ControlCharacters.h"
#include "platform/core/Log.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

struct HttpCase {
  int status;
  QString body;
  int code;
  QString message;
  bool retryable;
  QString errorClass;
  bool opensSettings;
};

TEST(BrainHttpError, EachStatusGetsItsMessageFlagsAndClass) {
  const QString longMessage(120, QLatin1Char('x'));
  const std::vector<HttpCase> cases = {
      {401, "{}", 401, "Kimi didn't accept your API key. Check it in Settings.", false, "401", true},
      {403, "", 403, "Kimi didn't accept your API key. Check it in Settings.", false, "403", true},
      {400, R"({"error":{"message":"Incorrect API Key provided"}})", 401,
       "Kimi didn't accept your API key. Check it in Settings.", false, "401", true},
      {400, R"({"error":{"message":"bad model"}})", 400, "Kimi couldn't answer: bad model", false, "4xx", false},
      {402, "", 402, "Your Kimi account is out of credits. Add more, then try again.", false, "4xx", false},
      {429, "Insufficient BALANCE on account", 429, "Your Kimi account is out of credits. Add more, then try again.",
       false, "429", false},
      {429, "", 429, "Kimi is busy right now. Try again in a moment.", true, "429", false},
      {503, "<html>down</html>", 503, "Kimi is busy right now. Try again in a moment.", true, "5xx", false},
      {408, "", 408, "Couldn't reach Kimi. Check your connection and try again.", true, "timeout", false},
      {404, R"({"error":{"message":"  no such route  "}})", 404, "Kimi couldn't answer: no such route", false, "4xx",
       false},
      {404, R"({"error":"plain text error"})", 404, "Kimi couldn't answer: plain text error", false, "4xx", false},
      {404, QStringLiteral(R"({"error":{"message":"%1"}})").arg(longMessage), 404, "Kimi couldn't finish. Try again.",
       false, "4xx", false},
      {404, R"({"error":{"message":"line\nbreak"}})", 404, "Kimi couldn't finish. Try again.", false, "4xx", false},
      {413, "not json", 413, "Kimi couldn't finish. Try again.", false, "413", false},
  };
  for (const HttpCase& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.status).arg(c.body).toStdString());
    const BrainError error = makeBrainHTTPError(c.status, QStringLiteral("Kimi"), c.body);
    EXPECT_EQ(error.domain, QStringLiteral("Kimi"));
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.description(), c.message);
    EXPECT_EQ(isRetryableBrainError(error), c.retryable);
    EXPECT_EQ(brainErrorClass(error), c.errorClass);
    EXPECT_EQ(brainErrorOpensSettings(error), c.opensSettings);
  }
}

TEST(BrainHttpError, ProviderMessageAcceptsAtMost119Characters) {
  const QString fits(119, QLatin1Char('a'));
  EXPECT_EQ(providerErrorMessage(QStringLiteral(R"({"error":{"message":"%1"}})").arg(fits)), fits);
  EXPECT_FALSE(providerErrorMessage(QStringLiteral(R"({"error":{"message":"%1a"}})").arg(fits)));
  EXPECT_EQ(providerErrorMessage(QStringLiteral("{\"error\":{\"message\":\"tab\\there\"}}")), QStringLiteral("tab\there"));
  EXPECT_FALSE(providerErrorMessage(QStringLiteral(R"({"error":{"message":"   "}})")));
  EXPECT_FALSE(providerErrorMessage(QStringLiteral(R"([1,2])")));
  EXPECT_FALSE(providerErrorMessage(QStringLiteral(R"({"error":42})")));
}

TEST(BrainTransportError, MapsNetworkCodesToProviderSentences) {
  struct Case {
    int code;
    QString message;
    QString errorClass;
  };
  const std::vector<Case> cases = {
      {UrlErrorCode::notConnectedToInternet, "Couldn't reach xAI. Check your connection and try again.", "offline"},
      {UrlErrorCode::cannotConnectToHost, "Couldn't reach xAI. Check your connection and try again.", "offline"},
      {UrlErrorCode::cannotFindHost, "Couldn't reach xAI. Check your connection and try again.", "offline"},
      {UrlErrorCode::dnsLookupFailed, "Couldn't reach xAI. Check your connection and try again.", "offline"},
      {UrlErrorCode::networkConnectionLost, "Couldn't reach xAI. Check your connection and try again.",
       "stream_broken"},
      {UrlErrorCode::timedOut, "xAI is busy right now. Try again in a moment.", "timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const BrainError mapped = mapBrainTransportError(makeTransportError(c.code), QStringLiteral("xAI"));
    EXPECT_EQ(mapped.domain, QStringLiteral("xAI"));
    EXPECT_EQ(mapped.code, c.code);
    EXPECT_EQ(mapped.description(), c.message);
    EXPECT_TRUE(isRetryableBrainError(mapped));
    EXPECT_EQ(brainErrorClass(mapped), c.errorClass);
    EXPECT_FALSE(brainErrorOpensSettings(mapped));
  }
}

TEST(BrainTransportError, OtherErrorsPassUnchanged) {
  const BrainError cancelled = makeTransportError(UrlErrorCode::cancelled);
  const BrainError mapped = mapBrainTransportError(cancelled, QStringLiteral("GLM"));
  EXPECT_EQ(mapped.domain, cancelled.domain);
  EXPECT_EQ(mapped.code, UrlErrorCode::cancelled);
  EXPECT_FALSE(isRetryableBrainError(mapped));

  const BrainError http = makeBrainHTTPError(503, QStringLiteral("GLM"), QString());
  EXPECT_EQ(mapBrainTransportError(http, QStringLiteral("Other")).domain, QStringLiteral("GLM"));

  // An unmapped transport code still counts as retryable when it is transient.
  EXPECT_TRUE(isRetryableBrainError(makeTransportError(UrlErrorCode::secureConnectionFailed)));
  EXPECT_EQ(brainErrorClass(makeTransportError(UrlErrorCode::secureConnectionFailed)), QStringLiteral("other"));
}

TEST(BrainStreamBroken, HasItsClassAndIsNotRetryable) {
  const BrainError error = makeStreamBrokenError(QStringLiteral("OpenAI"));
  EXPECT_EQ(error.code, -2);
  EXPECT_EQ(error.description(), QStringLiteral("OpenAI couldn't finish. Try again."));
  EXPECT_EQ(brainErrorClass(error), QStringLiteral("stream_broken"));
  EXPECT_FALSE(isRetryableBrainError(error));
  EXPECT_FALSE(brainErrorOpensSettings(error));
}

TEST(BrainFailureMessage, KeepsPlainSentencesAndHidesTechnicalOnes) {
  LogCapture log;
  const auto withText = [](const QString& text) {
    BrainError error;
    error.domain = QStringLiteral("Ollama");
    error.code = -2;
    error.message = text;
    return error;
  };
  const QString generic = QStringLiteral("The model couldn't finish. Try again.");
  EXPECT_EQ(brainFailureMessage(withText(QStringLiteral("  Kimi is busy right now.\n"))),
            QStringLiteral("Kimi is busy right now."));
  EXPECT_EQ(brainFailureMessage(withText(QStringLiteral("model not at http://127.0.0.1:11434/api/chat"))), generic);
  EXPECT_EQ(brainFailureMessage(withText(QStringLiteral("run `ollama serve`"))), generic);
  EXPECT_EQ(brainFailureMessage(withText(QStringLiteral("LOCALHOST refused"))), generic);
  EXPECT_EQ(brainFailureMessage(withText(QString(101, QLatin1Char('a')))), generic);
  EXPECT_EQ(brainFailureMessage(withText(QString(100, QLatin1Char('a')))), QString(100, QLatin1Char('a')));
  EXPECT_EQ(brainFailureMessage(withText(QString())), generic);
  EXPECT_TRUE(log.contains(QStringLiteral("summary failed: Ollama -2")));
}

TEST(BrainErrorReaders, AnErrorWithoutFlagsIsDerivedFromItsCode) {
  BrainError error;
  error.domain = QStringLiteral("Somewhere");
  error.code = 7;
  error.message = QStringLiteral("Something.");
  EXPECT_FALSE(isRetryableBrainError(error));
  EXPECT_EQ(brainErrorClass(error), QStringLiteral("other"));
  EXPECT_FALSE(brainErrorOpensSettings(error));
  error.code = 429;
  EXPECT_EQ(brainErrorClass(error), QStringLiteral("429"));
}

TEST(ControlCharacters, FindsScalarsBelow32ExceptTab) {
  EXPECT_FALSE(containsControlCharacter(QString()));
  EXPECT_FALSE(containsControlCharacter(QStringLiteral("tab\tonly")));
  EXPECT_TRUE(containsControlCharacter(QStringLiteral("line\nbreak")));
  EXPECT_TRUE(containsControlCharacter(QStringLiteral("bell\x07")));
  EXPECT_FALSE(containsControlCharacter(QStringLiteral("caf\u00e9 \U0001F600")));
}

}  // namespace
}  // namespace brevio
