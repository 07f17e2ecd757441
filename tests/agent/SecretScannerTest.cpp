// The credential rules and the two redactors agents' answers pass through.

#include "agent/SecretScanner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

using SecretScanner::redact;
using SecretScanner::redactJSON;

struct RedactionCase {
  const char* name;
  QString input;
  QString expected;
};

class Redaction : public testing::TestWithParam<RedactionCase> {};

TEST_P(Redaction, ReplacesOnlyTheSecret) { EXPECT_EQ(redact(GetParam().input), GetParam().expected); }

// Values built from pieces so no literal credential sits in the source.
QString repeated(const QString& piece, int times) { return piece.repeated(times); }

const QString kTenDistinctTwice = QStringLiteral("abcdefghij").repeated(2);     // entropy log2 10 ≈ 3.32
const QString kNineDistinctSkewed = QStringLiteral("aaaa") + QStringLiteral("bcdefghi").repeated(2);  // ≈ 3.12
const QString kLowerHex40 = QStringLiteral("0123456789abcdef").repeated(2) + QStringLiteral("01234567");

INSTANTIATE_TEST_SUITE_P(
    Rules, Redaction,
    testing::Values(
        RedactionCase{"NoMatchUnchanged", "nothing secret here: the budget is 40k", "nothing secret here: the budget is 40k"},
        RedactionCase{"Empty", "", ""},
        RedactionCase{"AwsAccessKeyFirstTwentyOnly", "id AKIA" + repeated("AB12", 4) + "XYZ",
                      "id [REDACTED: AWS access key]XYZ"},
        RedactionCase{"HighEntropyAssignment", "password=" + kTenDistinctTwice,
                      "password=[REDACTED: High-entropy secret]"},
        RedactionCase{"LowEntropyAssignmentStays", "password=" + kNineDistinctSkewed, "password=" + kNineDistinctSkewed},
        RedactionCase{"NineteenCharactersStay", "password=" + kTenDistinctTwice.left(19),
                      "password=" + kTenDistinctTwice.left(19)},
        RedactionCase{"LowerHexExempt", "token: " + kLowerHex40, "token: " + kLowerHex40},
        RedactionCase{"UpperHexNotExempt", "token: " + kLowerHex40.toUpper(), "token: [REDACTED: High-entropy secret]"},
        RedactionCase{"AwsSecretHasNoHexExemption", "aws_secret_access_key = " + kLowerHex40,
                      "aws_secret_access_key = [REDACTED: AWS secret key]"},
        RedactionCase{"AwsSessionTokenWinsTie", "AWS_SESSION_TOKEN=\"" + kTenDistinctTwice + "\"",
                      "AWS_SESSION_TOKEN=\"[REDACTED: AWS secret key]\""},
        RedactionCase{"ClientSecretThroughLastWord", "client_secret: '" + kTenDistinctTwice + "'",
                      "client_secret: '[REDACTED: High-entropy secret]'"},
        RedactionCase{"UrlCredentialsKeepHost", "clone https://bob:" + kTenDistinctTwice + "@git.example.com/repo",
                      "clone [REDACTED: URL with credentials]git.example.com/repo"},
        RedactionCase{"UpperCaseScheme", "HTTPS://bob:pw@host", "[REDACTED: URL with credentials]host"},
        RedactionCase{"UrlEmptyUser", "redis://:" + kTenDistinctTwice + "@cache:6379",
                      "[REDACTED: URL with credentials]cache:6379"},
        RedactionCase{"UrlPasswordWithSlashAndAt", "postgres://app:pa/ss@rd@db.internal/prod",
                      "[REDACTED: URL with credentials]db.internal/prod"},
        RedactionCase{"UrlPortIsNoPassword", "see https://host:8080/users/@me", "see https://host:8080/users/@me"},
        RedactionCase{"UrlWithoutPasswordStays", "https://git@github.example/x", "https://git@github.example/x"},
        RedactionCase{"AuthorizationLowerCase", "authorization: bearer abcdefgh12345678",
                      "[REDACTED: Authorization header]"},
        RedactionCase{"PrivateKeyBlock",
                      "a\n-----BEGIN RSA PRIVATE KEY-----\nMIIB\nxyz\n-----END RSA PRIVATE KEY-----\nb",
                      "a\n[REDACTED: Private key]\nb"},
        RedactionCase{"PrivateKeyMismatchedLabelRunsToTheEnd",
                      "a\n-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END EC PRIVATE KEY-----\nb",
                      "a\n[REDACTED: Private key]"},
        RedactionCase{"PrivateKeyWithoutEndRunsToTheEnd", "x -----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\nNzaC1",
                      "x [REDACTED: Private key]"},
        RedactionCase{"PublicKeyStays", "-----BEGIN PUBLIC KEY-----\nMIIB", "-----BEGIN PUBLIC KEY-----\nMIIB"},
        RedactionCase{"GithubToken", "use ghp_" + repeated("aB3", 8) + " now", "use [REDACTED: GitHub token] now"},
        RedactionCase{"GithubOauthToken", "gho_" + repeated("aB3", 12), "[REDACTED: GitHub token]"},
        RedactionCase{"GithubUserToken", "ghu_" + repeated("aB3", 12), "[REDACTED: GitHub token]"},
        RedactionCase{"GithubServerToken", "ghs_" + repeated("aB3", 12), "[REDACTED: GitHub token]"},
        RedactionCase{"GithubRefreshToken", "ghr_" + repeated("aB3", 12), "[REDACTED: GitHub token]"},
        RedactionCase{"GithubPrefixAloneStays", "the ghx_ and ghp_short names", "the ghx_ and ghp_short names"},
        RedactionCase{"AwsTemporaryKey", "ASIA" + repeated("QR78", 4), "[REDACTED: AWS access key]"},
        RedactionCase{"AsiaWordStays", "ASIAN MARKETS GREW", "ASIAN MARKETS GREW"},
        RedactionCase{"GitlabToken", "glpat-" + repeated("x1Y2", 5), "[REDACTED: GitLab token]"},
        RedactionCase{"GitlabShortStays", "glpat-abc", "glpat-abc"},
        RedactionCase{"NpmToken", "npm_" + repeated("a1B2", 9), "[REDACTED: npm token]"},
        RedactionCase{"NpmShortStays", "npm_install_hook", "npm_install_hook"},
        RedactionCase{"GoogleApiKey", "key=AIza" + repeated("Sy7_-", 7), "key=[REDACTED: Google API key]"},
        RedactionCase{"GoogleShortStays", "AIzaSy", "AIzaSy"},
        RedactionCase{"SendgridKey", "SG." + repeated("ab1_", 5) + "cd." + repeated("Ef2-", 10) + "xyz",
                      "[REDACTED: SendGrid API key]"},
        RedactionCase{"SendgridLikeStays", "SG.large.group", "SG.large.group"},
        RedactionCase{"SlackWebhook", "post to https://hooks.slack.com/services/T0000/B0000/" + repeated("XyZ1", 6) + " ok",
                      "post to [REDACTED: Slack webhook URL] ok"},
        RedactionCase{"SlackHomepageStays", "https://hooks.slack.com/", "https://hooks.slack.com/"},
        RedactionCase{"AzureAccountKey", "AccountName=a;AccountKey=" + repeated("Ab9+", 22) + "==;Endpoint",
                      "AccountName=a;AccountKey=[REDACTED: Azure storage key];Endpoint"},
        RedactionCase{"AzureShortKeyStays", "AccountKey=abc;", "AccountKey=abc;"},
        RedactionCase{"JsonQuotedPassword", R"({"password": "hunter2!"})", R"({"password": "[REDACTED: Password]"})"},
        RedactionCase{"JsonQuotedApiKey", R"({"api_key": ")" + kTenDistinctTwice + R"("})",
                      R"({"api_key": "[REDACTED: High-entropy secret]"})"},
        RedactionCase{"ShortPasswordAssignment", "db password=Tr0ub4", "db password=[REDACTED: Password]"},
        RedactionCase{"PasswordWordStays", "password: required", "password: required"},
        RedactionCase{"PasswordMaskStays", "password: ********", "password: ********"},
        RedactionCase{"MarkerIsNotRedactedAgain", "password=[REDACTED: High-entropy secret] ok",
                      "password=[REDACTED: High-entropy secret] ok"},
        RedactionCase{"SlackToken", "xoxb-" + repeated("12ab-", 3), "[REDACTED: Slack token]"},
        RedactionCase{"StripeLive", "sk_live_" + repeated("Ab1", 4), "[REDACTED: Stripe secret key]"},
        RedactionCase{"AiProviderKey", "key sk-ant-" + repeated("xY9_", 6), "key [REDACTED: AI provider API key]"},
        RedactionCase{"Jwt", "jwt eyJhbGciOi.eyJzdWIi.c2lnbmF0dXJl end", "jwt [REDACTED: JWT] end"},
        RedactionCase{"TouchingMatchesBothRedacted",
                      "AKIA" + repeated("AB12", 4) + "AKIA" + repeated("CD34", 4),
                      "[REDACTED: AWS access key][REDACTED: AWS access key]"}),
    [](const testing::TestParamInfo<RedactionCase>& param) { return std::string(param.param.name); });

TEST(SecretScanner, MatchesAreOrderedWithoutOverlapAndCarryUtf16Offsets) {
  const QString text = QStringLiteral("é🙂 token=") + kTenDistinctTwice;
  const auto found = SecretScanner::matches(text);
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].ruleID, QStringLiteral("high_entropy_assignment"));
  EXPECT_EQ(found[0].utf16Offset, text.indexOf(kTenDistinctTwice));
  EXPECT_EQ(found[0].secret, kTenDistinctTwice);
}

TEST(SecretScanner, MatchInsideAKeptOneIsNotRedactedSeparately) {
  // A token-shaped password inside URL credentials: one match, the longer one.
  const QString text = QStringLiteral("https://u:eyJa.bb.cc@host");
  const auto found = SecretScanner::matches(text);
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].ruleID, QStringLiteral("url_credentials"));
  EXPECT_EQ(redact(text), QStringLiteral("[REDACTED: URL with credentials]host"));
}

TEST(SecretScanner, EntropyCountsUserPerceivedCharacters) {
  EXPECT_EQ(SecretScanner::shannonEntropy(QString()), 0.0);
  EXPECT_NEAR(SecretScanner::shannonEntropy(kTenDistinctTwice), std::log2(10.0), 1e-9);
  EXPECT_NEAR(SecretScanner::shannonEntropy(QStringLiteral("🙂🙂ab")), 1.5, 1e-9);
}

TEST(SecretScanner, JsonRedactionWalksStringsAndKeepsKeys) {
  const QString secretKey = QStringLiteral("password=") + kTenDistinctTwice;
  const QString input = QStringLiteral(R"({"z":1,"a":{"note":"%1","list":["%1",true,null]},"%1":"k"})").arg(secretKey);
  const QString output = redactJSON(input);
  const QJsonObject object = QJsonDocument::fromJson(output.toUtf8()).object();
  EXPECT_EQ(object.value("a").toObject().value("note").toString(), QStringLiteral("password=[REDACTED: High-entropy secret]"));
  EXPECT_EQ(object.value("a").toObject().value("list").toArray().at(0).toString(),
            QStringLiteral("password=[REDACTED: High-entropy secret]"));
  EXPECT_TRUE(object.contains(secretKey));  // keys are never redacted
  EXPECT_LT(output.indexOf("\"a\""), output.indexOf("\"z\""));
  EXPECT_TRUE(output.contains('\n'));
}

TEST(SecretScanner, JsonRedactionRewritesEvenWithoutSecretsAndFallsBackForText) {
  EXPECT_EQ(redactJSON(QStringLiteral(R"({"b":"x/y","a":2})")), QStringLiteral("{\n    \"a\": 2,\n    \"b\": \"x/y\"\n}"));
  const QString plain = QStringLiteral("not json password=") + kTenDistinctTwice;
  EXPECT_EQ(redactJSON(plain), redact(plain));
  EXPECT_EQ(redactJSON(QStringLiteral("\"password=%1\"").arg(kTenDistinctTwice)),
            QStringLiteral("\"password=[REDACTED: High-entropy secret]\""));
  EXPECT_EQ(redactJSON(QString()), QString());
}

}  // namespace
}  // namespace brevio
