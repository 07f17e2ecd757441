// The team store's invites: minting, the held secrets and the record of
// spent tokens and refused devices.
#include "team/TeamStore.h"

#include "platform/core/Clock.h"
#include "platform/core/Crypto.h"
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
  loadIfNeeded();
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
  QList<HeldInvite> held;
  for (const HeldInvite& invite : loadHeldInvites())
    if (invite.expiresAt > now) held.append(invite);
  held.append(HeldInvite{answer.inviteToken, secretText, purpose, expiry});
  saveHeldInvites(held);
  co_return InviteToken{answer.inviteToken, secretText, answer.expiresAt};
}

QList<HeldInvite> TeamStore::loadHeldInvites() const {
  const auto text = m_paths.readSecret(kHeldInvitesSecret);
  if (!text) return {};
  return decodeHeldInvites(text->toUtf8()).value_or(QList<HeldInvite>());
}

void TeamStore::saveHeldInvites(const QList<HeldInvite>& invites) {
  if (invites.isEmpty()) {
    if (!m_paths.deleteSecret(kHeldInvitesSecret)) throw TeamStoreError::secretWriteFailed(kHeldInvitesSecret);
    return;
  }
  if (!m_paths.writeSecret(kHeldInvitesSecret, QString::fromUtf8(encodeHeldInvites(invites))))
    throw TeamStoreError::secretWriteFailed(kHeldInvitesSecret);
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
