#include "settings/FeedbackForm.h"

#include "brain/NetworkHosts.h"
#include "brain/RelayCredential.h"
#include "platform/core/Analytics.h"
#include "platform/core/AppPaths.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTextBoundaryFinder>

namespace brevio {

namespace {

const QString kUnreachable = QStringLiteral("Couldn't reach Tavlin just now. Your message is still here, try again.");
const QString kNotThrough = QStringLiteral("That didn't go through. Your message is still here, try again.");
const QString kTooMany = QStringLiteral("Too many messages just now. Try again in a few minutes.");

qsizetype graphemeCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  while (finder.toNextBoundary() >= 0) ++count;
  return count;
}

}  // namespace

QString feedbackSurfaceRawValue(FeedbackSurface surface) {
  switch (surface) {
    case FeedbackSurface::dictation: return QStringLiteral("dictation");
    case FeedbackSurface::meetings: return QStringLiteral("meetings");
    case FeedbackSurface::general: break;
  }
  return QStringLiteral("general");
}

QJsonObject FeedbackClientInfo::json() const {
  return {{QStringLiteral("version"), version}, {QStringLiteral("build"), build}, {QStringLiteral("os"), os}};
}

FeedbackClientInfo feedbackClientInfo() {
  const QString version = appVersion();
  const int build = appBuildNumber();
  return {version.isEmpty() ? QStringLiteral("?") : version,
          build > 0 ? QString::number(build) : QStringLiteral("?"), Analytics::systemVersionText()};
}

bool isPlausibleEmail(const QString& address) {
  const QString trimmed = address.trimmed();
  for (const QChar c : trimmed)
    if (c.isSpace()) return false;
  const QStringList pieces = trimmed.split(QLatin1Char('@'));
  if (pieces.size() != 2 || pieces[0].isEmpty()) return false;
  const QString& domain = pieces[1];
  const qsizetype dot = domain.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) return false;
  return graphemeCount(domain.mid(dot + 1)) >= 2;
}

QString feedbackOverLimitText(qsizetype excess) {
  return QStringLiteral("That's ") + QString::number(excess) + QStringLiteral(" character") +
         (excess == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" longer than Tavlin can send. Shorten it and it goes.");
}

FeedbackForm::Services FeedbackForm::Services::system() {
  Services services;
  services.endpoint = [] { return RelayCredential::relayBaseURL(); };
  services.token = []() -> QCoro::Task<std::optional<QString>> {
    const RelayCredential::TokenResult result = co_await RelayCredential::resolvePin();
    if (const QString* token = std::get_if<QString>(&result)) co_return *token;
    co_return std::nullopt;
  };
  services.forgetToken = [](const QString& token) { RelayCredential::forgetToken(token); };
  services.send = [](HttpRequest request) { return sendHttpRequest(std::move(request)); };
  return services;
}

FeedbackForm::FeedbackForm(FeedbackSurface surface, QString email, Services services, QObject* parent)
    : QObject(parent), m_surface(surface), m_email(std::move(email)), m_services(std::move(services)) {}

void FeedbackForm::setMessage(const QString& message) {
  if (m_message == message) return;
  m_message = message;
  Q_EMIT changed();
}

void FeedbackForm::setEmail(const QString& email) {
  if (m_email == email) return;
  m_email = email;
  Q_EMIT changed();
}

void FeedbackForm::setPhase(Phase phase) {
  m_phase = std::move(phase);
  Q_EMIT changed();
}

std::optional<QUrl> FeedbackForm::endpoint() const {
  const std::optional<QUrl> base = m_services.endpoint ? m_services.endpoint() : std::nullopt;
  if (!base || !base->isValid() || !mayCarryCredential(*base)) return std::nullopt;
  QUrl url = *base;
  QString path = url.path();
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  url.setPath(path + QStringLiteral("feedback"));
  return url;
}

bool FeedbackForm::canSend() const {
  const qsizetype messageLength = m_message.trimmed().size();
  const QString email = m_email.trimmed();
  return messageLength > 0 && messageLength <= kMessageLimit && isPlausibleEmail(email) &&
         email.size() <= kEmailLimit && !std::holds_alternative<Sending>(m_phase) && endpoint().has_value();
}

std::optional<QString> FeedbackForm::messageOverLimit() const {
  const qsizetype length = m_message.trimmed().size();
  if (length <= kMessageLimit) return std::nullopt;
  return feedbackOverLimitText(length - kMessageLimit);
}

FeedbackForm::EmailNote FeedbackForm::emailNote() const {
  const QString email = m_email.trimmed();
  const QString needed = QStringLiteral("Needed so the developer can reply.");
  if (email.isEmpty()) return {needed, false};
  if (email.size() > kEmailLimit) return {QStringLiteral("That address is too long for a reply to reach."), true};
  if (!isPlausibleEmail(email)) return {QStringLiteral("That doesn't look like an address a reply can reach."), true};
  return {needed, false};
}

QJsonObject FeedbackForm::body() const {
  return {{QStringLiteral("message"), m_message.trimmed()},
          {QStringLiteral("email"), m_email.trimmed()},
          {QStringLiteral("surface"), feedbackSurfaceRawValue(m_surface)},
          {QStringLiteral("app"), feedbackClientInfo().json()}};
}

QCoro::Task<std::optional<int>> FeedbackForm::post(QString token) {
  const std::optional<QUrl> url = endpoint();
  if (!url) co_return std::nullopt;
  HttpRequest request;
  request.url = *url;
  request.method = "POST";
  request.headers = {{"Authorization", "Bearer " + token.toUtf8()}, {"content-type", "application/json"}};
  request.body = QJsonDocument(body()).toJson(QJsonDocument::Compact);
  request.timeouts = {Milliseconds(20000), Milliseconds(20000)};
  auto send = m_services.send;
  const HttpResult result = co_await send(std::move(request));
  if (result.failure || result.status == 0) co_return std::nullopt;
  co_return result.status;
}

QCoro::Task<void> FeedbackForm::send() {
  if (!canSend()) co_return;
  QPointer<FeedbackForm> self(this);
  setPhase(Sending{});
  auto tokenSource = m_services.token;
  std::optional<QString> token = co_await tokenSource();
  if (!self) co_return;
  if (!token) {
    setPhase(Failed{kUnreachable});
    co_return;
  }
  std::optional<int> status = co_await post(*token);
  if (!self) co_return;
  if (status && *status == 401) {
    m_services.forgetToken(*token);
    token = co_await tokenSource();
    if (!self) co_return;
    if (!token) {
      setPhase(Failed{kNotThrough});
      co_return;
    }
    status = co_await post(*token);
    if (!self) co_return;
  }
  if (!status) setPhase(Failed{kUnreachable});
  else if (*status == 200) setPhase(Sent{});
  else if (*status == 429) setPhase(Failed{kTooMany});
  else setPhase(Failed{kNotThrough});
}

}  // namespace brevio
