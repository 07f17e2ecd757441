// The team store's invites: minting, the held secrets and the record of
// spent tokens and refused devices.
#include "team/TeamStore.h"

#include "platform/core/Clock.h"
#include "platform/core/Crypto.h"
#include "platform/core/SecretStore.h"
#include "team/EnrollProof.h"
#include "team/InviteNameBox.h"

#include <QJsonDocument>

namespace brevio {

namespace {

const QString kHeldInvitesSecret = QStringLiteral("team-invite-secrets");
const QString kSpentInvitesSecret = QStringLiteral("team-invite-spent");

std::optional<QDateTime> serviceExpiry(const QString& text) {
  QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!date.isValid()) date = QDateTime::fromString(text, Qt::ISODate);
  if (!date.isValid()) return std::nullopt;
  return date.toUTC();
}

}  // namespace

QCoro::Task<InviteToken> TeamStore::createInvite(InvitePurpose purpose) {
  const auto self = shared_from_this();
  QCoro::Task<void> loading = loadWhenAnswered();
  co_await loading;
  const QByteArray secret = crypto::randomBytes(32);
  const QString secretText = inviteSecretText(secret);
  std::optional<QString> nameBox;
  if (m_state && m_state->teamNamePlaintext) nameBox = sealInviteName(*m_state->teamNamePlaintext, secret);
  const QString teamId = requireState().teamId;
  const InviteResponse answer = co_await m_api->createInvite(teamId, purpose, nameBox);
  const QDateTime now = Clock::shared().now();
  const QDateTime localExpiry = now.addSecs(heldInviteLifetimeSeconds(purpose));
  const auto granted = serviceExpiry(answer.expiresAt);
  const QDateTime expiry = granted ? std::min(*granted, localExpiry) : localExpiry;
  const HeldInvite fresh{answer.inviteToken, secretText, purpose, expiry};
  const TeamPaths paths = m_paths;
  QCoro::Task<bool> holding = SecretStore::whenAnswered([paths, fresh, now] {
    QList<HeldInvite> held;
    for (const HeldInvite& invite : heldInvitesIn(paths))
      if (invite.expiresAt > now) held.append(invite);
    held.append(fresh);
    return storeHeldInvites(paths, held);
  });
  if (!co_await holding) throw TeamStoreError::secretWriteFailed(kHeldInvitesSecret);
  co_return InviteToken{answer.inviteToken, secretText, answer.expiresAt};
}

QList<HeldInvite> TeamStore::heldInvitesIn(const TeamPaths& paths) {
  const auto text = paths.readSecret(kHeldInvitesSecret);
  if (!text) return {};
  return decodeHeldInvites(text->toUtf8()).value_or(QList<HeldInvite>());
}

bool TeamStore::storeHeldInvites(const TeamPaths& paths, const QList<HeldInvite>& invites) {
  if (invites.isEmpty()) return paths.deleteSecret(kHeldInvitesSecret);
  return paths.writeSecret(kHeldInvitesSecret, QString::fromUtf8(encodeHeldInvites(invites)));
}

QList<HeldInvite> TeamStore::loadHeldInvites() const { return heldInvitesIn(m_paths); }

void TeamStore::saveHeldInvites(const QList<HeldInvite>& invites) {
  if (!storeHeldInvites(m_paths, invites)) throw TeamStoreError::secretWriteFailed(kHeldInvitesSecret);
}

void TeamStore::pruneExpiredHeldInvites() {
  const QList<HeldInvite> held = loadHeldInvites();
  QList<HeldInvite> kept;
  for (const HeldInvite& invite : held)
    if (invite.expiresAt > Clock::shared().now()) kept.append(invite);
  if (kept.size() != held.size()) saveHeldInvites(kept);
}

void TeamStore::removeHeldInvites(const SpentTokens& tokens) {
  if (tokens.isEmpty()) return;
  QList<HeldInvite> kept;
  for (const HeldInvite& invite : loadHeldInvites())
    if (!tokens.contains(invite.token)) kept.append(invite);
  saveHeldInvites(kept);
}

SpentInvites TeamStore::loadSpentInvites() const {
  const auto text = m_paths.readSecret(kSpentInvitesSecret);
  if (!text) return {};
  const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
  const auto spent = SpentInvites::fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
  // A damaged record must not let spent tokens count as unspent.
  if (!spent) throw TeamStoreError(TeamStoreError::Kind::UnverifiedDevice, QStringLiteral("team-invite-spent is damaged"));
  return *spent;
}

void TeamStore::saveSpentInvites(const SpentInvites& spent) {
  const QString text = QString::fromUtf8(QJsonDocument(spent.toJson()).toJson(QJsonDocument::Compact));
  if (!m_paths.writeSecret(kSpentInvitesSecret, text)) throw TeamStoreError::secretWriteFailed(kSpentInvitesSecret);
}

std::optional<HeldInvite> TeamStore::heldInviteFor(const InviteClaim& device) const {
  const QList<HeldInvite> held = loadHeldInvites();
  const SpentInvites spent = loadSpentInvites();
  return matchingHeldInvite(device, held, spent, Clock::shared().now());
}

}  // namespace brevio
