#include "agent/SecretScanner.h"

#include "agent/AgentJson.h"
#include "agent/Graphemes.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace brevio::SecretScanner {

namespace {

constexpr double kEntropyThreshold = 3.3;

// `passwordLike`: a short value that still reads as a password rather than a
// word (it holds a character other than a letter, and is not one repeated
// character).
enum class EntropyMode { none, gated, gatedNoHexExemption, passwordLike };

struct Rule {
  QString id;
  QString label;
  QRegularExpression regex;
  int captureGroup = 0;
  EntropyMode entropy = EntropyMode::none;
};

// Characters an assigned secret value may hold.
const QString kValue = QStringLiteral(R"([A-Za-z0-9_\-./+=])");

// The key name may close a quote, as in JSON ("api_key": "…").
QString assignment(const QString& keyNames) {
  return QStringLiteral(R"((?i)(?:%1)['"]?\s*[:=]\s*['"]?(%2{20,}))").arg(keyNames, kValue);
}

QRegularExpression compiled(const QString& pattern,
                            QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption) {
  QRegularExpression regex(pattern, options);
  if (!regex.isValid()) qFatal("secret rule does not compile: %s", qPrintable(regex.errorString()));
  return regex;
}

QList<Rule> buildRules() {
  const QString joint = QStringLiteral("[_-]?");
  const auto words = [&](QStringList parts) { return parts.join(joint); };
  QList<Rule> rules;
  rules.append({"aws_access_key", "AWS access key", compiled(QStringLiteral("(?:AKIA|ASIA)[A-Z0-9]{16}")), 0,
                EntropyMode::none});
  rules.append({"aws_secret_key", "AWS secret key",
                compiled(assignment(QStringList{words({"aws", "secret", "access", "key"}),
                                                words({"aws", "secret", "key"}), words({"aws", "session", "token"}),
                                                words({"secret", "access", "key"})}
                                        .join(u'|'))),
                1, EntropyMode::gatedNoHexExemption});
  rules.append({"stripe_secret_key", "Stripe secret key", compiled(QStringLiteral("(?:sk|rk)_live_[A-Za-z0-9]{10,}")), 0,
                EntropyMode::none});
  rules.append({"ai_provider_key", "AI provider API key", compiled(QStringLiteral("(?:sk|xai)-[A-Za-z0-9_-]{20,}")), 0,
                EntropyMode::none});
  rules.append({"github_token", "GitHub token",
                compiled(QStringLiteral("(?:ghp|gho|ghu|ghs|ghr|github_pat)_[A-Za-z0-9_]{20,}")), 0, EntropyMode::none});
  rules.append({"slack_token", "Slack token", compiled(QStringLiteral("(?:xox[baprs]|xapp)-[A-Za-z0-9-]{10,}")), 0,
                EntropyMode::none});
  rules.append({"private_key", "Private key",
                // A block without its own END line runs to the end of the text: what
                // follows the BEGIN line is key material until shown otherwise.
                compiled(QStringLiteral(
                             "-----BEGIN ((?:[A-Z0-9]+ )*PRIVATE KEY(?: BLOCK)?)-----(?:.*?-----END \\1-----|.*)"),
                         QRegularExpression::DotMatchesEverythingOption),
                0, EntropyMode::none});
  rules.append({"jwt", "JWT", compiled(QStringLiteral("eyJ[A-Za-z0-9_-]*\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+")), 0,
                EntropyMode::none});
  rules.append({"url_credentials", "URL with credentials",
                // Any case of scheme, an empty user, and "/" or "@" inside the
                // password; a port ("host:8080/…@") is not a password.
                compiled(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.-]*://[^/\s:@]*:(?!\d*/)(?:[^\s@]|@(?=[^\s/]*@))+@)")), 0,
                EntropyMode::none});
  rules.append({"authorization_header", "Authorization header",
                compiled(QStringLiteral(R"(Authorization:\s*(?:Bearer|Basic)\s+[A-Za-z0-9._~+/=-]{8,})"),
                         QRegularExpression::CaseInsensitiveOption),
                0, EntropyMode::none});
  rules.append({"high_entropy_assignment", "High-entropy secret",
                compiled(assignment(QStringList{words({"api", "key"}), "apikey", "token", "secret", "password", "passwd"}
                                        .join(u'|'))),
                1, EntropyMode::gated});
  rules.append({"gitlab_token", "GitLab token", compiled(QStringLiteral("glpat-[A-Za-z0-9_-]{20,}")), 0,
                EntropyMode::none});
  rules.append({"npm_token", "npm token", compiled(QStringLiteral("npm_[A-Za-z0-9]{36}")), 0, EntropyMode::none});
  rules.append({"google_api_key", "Google API key", compiled(QStringLiteral("AIza[0-9A-Za-z_-]{35}")), 0,
                EntropyMode::none});
  rules.append({"sendgrid_api_key", "SendGrid API key",
                compiled(QStringLiteral("SG\\.[A-Za-z0-9_-]{22}\\.[A-Za-z0-9_-]{43}")), 0, EntropyMode::none});
  rules.append({"slack_webhook", "Slack webhook URL",
                compiled(QStringLiteral("https://hooks\\.slack\\.com/(?:services|workflows|triggers)/[A-Za-z0-9_/+-]{8,}"),
                         QRegularExpression::CaseInsensitiveOption),
                0, EntropyMode::none});
  rules.append({"azure_storage_key", "Azure storage key",
                compiled(QStringLiteral("(?i)AccountKey=([A-Za-z0-9+/]{40,}={0,2})")), 1, EntropyMode::none});
  rules.append({"password_assignment", "Password",
                // Not a marker of an earlier redaction: answers pass the scanner twice.
                compiled(QStringLiteral(R"((?i)(?:password|passwd|pwd)['"]?\s*[:=]\s*['"]?(?!\[REDACTED: )([^\s'"]{6,}))")),
                1,
                EntropyMode::passwordLike});
  return rules;
}

const QList<Rule>& rules() {
  static const QList<Rule> table = buildRules();
  return table;
}

const QRegularExpression& hexExemption() {
  static const QRegularExpression pattern = compiled(QStringLiteral("^[0-9a-f-]+$"));
  return pattern;
}

bool splitsSurrogatePair(const QString& text, qsizetype position) {
  return position > 0 && position < text.size() && text.at(position).isLowSurrogate() &&
         text.at(position - 1).isHighSurrogate();
}

bool readsAsPassword(const QString& value) {
  const bool oneCharacter = std::all_of(value.begin(), value.end(), [&](QChar c) { return c == value.front(); });
  const bool onlyLetters = std::all_of(value.begin(), value.end(), [](QChar c) { return c.isLetter(); });
  return !oneCharacter && !onlyLetters;
}

void collectMatches(const Rule& rule, const QString& text, QList<Match>& out) {
  auto iterator = rule.regex.globalMatch(text);
  while (iterator.hasNext()) {
    const QRegularExpressionMatch found = iterator.next();
    const qsizetype start = found.capturedStart(rule.captureGroup);
    if (start < 0) continue;
    const qsizetype length = found.capturedLength(rule.captureGroup);
    if (splitsSurrogatePair(text, start) || splitsSurrogatePair(text, start + length)) continue;
    const QString secret = text.mid(start, length);
    if (rule.entropy == EntropyMode::passwordLike) {
      if (!readsAsPassword(secret)) continue;
    } else {
      if (rule.entropy == EntropyMode::gated && hexExemption().match(secret).hasMatch()) continue;
      if (rule.entropy != EntropyMode::none && shannonEntropy(secret) < kEntropyThreshold) continue;
    }
    out.append({start, length, start, rule.id, rule.label, secret});
  }
}

QList<Match> resolveOverlaps(QList<Match> found) {
  std::stable_sort(found.begin(), found.end(), [](const Match& a, const Match& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.end() > b.end();
  });
  QList<Match> kept;
  for (const Match& match : found) {
    if (kept.isEmpty() || match.start >= kept.last().end()) kept.append(match);
  }
  return kept;
}

QJsonValue redactValue(const QJsonValue& value) {
  if (value.isString()) return redact(value.toString());
  if (value.isArray()) {
    QJsonArray out;
    for (const QJsonValue& element : value.toArray()) out.append(redactValue(element));
    return out;
  }
  if (value.isObject()) {
    QJsonObject out;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) out.insert(it.key(), redactValue(it.value()));
    return out;
  }
  return value;
}

}  // namespace

QList<Match> matches(const QString& text) {
  QList<Match> found;
  for (const Rule& rule : rules()) collectMatches(rule, text, found);
  return resolveOverlaps(std::move(found));
}

QString redact(const QString& text) {
  const QList<Match> found = matches(text);
  if (found.isEmpty()) return text;
  QString out;
  out.reserve(text.size());
  qsizetype previousEnd = 0;
  for (const Match& match : found) {
    out.append(QStringView(text).mid(previousEnd, match.start - previousEnd));
    out.append(QStringLiteral("[REDACTED: ")).append(match.ruleLabel).append(u']');
    previousEnd = match.end();
  }
  out.append(QStringView(text).mid(previousEnd));
  return out;
}

bool occursInRedactionMarks(const QString& loweredWord) {
  static const QString marks = [] {
    QString all;
    for (const Rule& rule : rules()) all += QStringLiteral("[redacted: ") + rule.label.toLower() + QStringLiteral("]\n");
    return all;
  }();
  return marks.contains(loweredWord);
}

QString redactJSON(const QString& text) {
  const std::optional<QJsonValue> parsed = parseJsonValue(text.toUtf8());
  if (!parsed) return redact(text);
  return QString::fromUtf8(prettyJson(redactValue(*parsed)));
}

double shannonEntropy(const QString& text) {
  const GraphemeText characters(text);
  const qsizetype n = characters.count();
  if (n == 0) return 0;
  QHash<QString, qsizetype> counts;
  for (qsizetype i = 0; i < n; ++i) ++counts[characters.at(i)];
  double entropy = 0;
  for (const qsizetype count : std::as_const(counts)) {
    const double p = static_cast<double>(count) / static_cast<double>(n);
    entropy -= p * std::log2(p);
  }
  return entropy;
}

}  // namespace brevio::SecretScanner
