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

// How a strand call over the invite secrets ended. It becomes the store's
// error back on the caller's thread: a throw on the strand would resume the
// caller there.
enum class BookOutcome { Done, NotVouched, SpentDamaged, HeldRefused, SpentRefused };

TeamStoreError damagedSpentRecord() {
  // A damaged record must not let spent tokens count as unspent.
  return TeamStoreError(TeamStoreError::Kind::UnverifiedDevice, QStringLiteral("team-invite-spent is damaged"));
}

void throwOn(BookOutcome outcome) {
  switch (outcome) {
    case BookOutcome::Done:
      return;
    case BookOutcome::NotVouched:
      throw TeamStoreError(TeamStoreError::Kind::UnverifiedDevice);
    case BookOutcome::SpentDamaged:
      throw damagedSpentRecord();
    case BookOutcome::HeldRefused:
      throw TeamStoreError::secretWriteFailed(kHeldInvitesSecret);
    case BookOutcome::SpentRefused:
      throw TeamStoreError::secretWriteFailed(kSpentInvitesSecret);
  }
}

QList<HeldInvite> heldInvitesOtherThan(const QList<HeldInvite>& held, const TeamStore::SpentTokens& tokens) {
  QList<HeldInvite> kept;
  for (const HeldInvite& invite : held)
    if (!tokens.contains(invite.token)) kept.append(invite);
  return kept;
}

bool storeSpentInvites(const TeamPaths& paths, const SpentInvites& spent) {
  return paths.writeSecret(kSpentInvitesSecret, QString::fromUtf8(QJsonDocument(spent.toJson()).toJson(QJsonDocument::Compact)));
}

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

std::optional<SpentInvites> TeamStore::spentInvitesIn(const TeamPaths& paths) {
  const auto text = paths.readSecret(kSpentInvitesSecret);
  if (!text) return SpentInvites{};
  const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
  return SpentInvites::fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
}

QCoro::Task<QList<HeldInvite>> TeamStore::pruneExpiredHeldInvitesWhenAnswered() {
  const TeamPaths paths = m_paths;
  const QDateTime now = Clock::shared().now();
  QCoro::Task<std::optional<QList<HeldInvite>>> pruning = SecretStore::whenAnswered([paths, now] {
    const QList<HeldInvite> held = heldInvitesIn(paths);
    QList<HeldInvite> kept;
    for (const HeldInvite& invite : held)
      if (invite.expiresAt > now) kept.append(invite);
    if (kept.size() != held.size() && !storeHeldInvites(paths, kept)) return std::optional<QList<HeldInvite>>();
    return std::optional<QList<HeldInvite>>(kept);
  });
  const std::optional<QList<HeldInvite>> kept = co_await pruning;
  if (!kept) throw TeamStoreError::secretWriteFailed(kHeldInvitesSecret);
  co_return *kept;
}

QCoro::Task<void> TeamStore::removeHeldInvitesWhenAnswered(SpentTokens tokens) {
  if (tokens.isEmpty()) co_return;
  const TeamPaths paths = m_paths;
  QCoro::Task<bool> removing = SecretStore::whenAnswered(
      [paths, tokens] { return storeHeldInvites(paths, heldInvitesOtherThan(heldInvitesIn(paths), tokens)); });
  if (!co_await removing) throw TeamStoreError::secretWriteFailed(kHeldInvitesSecret);
}

QCoro::Task<TeamStore::InviteBook> TeamStore::inviteBookWhenAnswered() const {
  const TeamPaths paths = m_paths;
  QCoro::Task<InviteBook> reading =
      SecretStore::whenAnswered([paths] { return InviteBook{heldInvitesIn(paths), spentInvitesIn(paths)}; });
  InviteBook book = co_await reading;
  co_return book;
}

QCoro::Task<std::optional<HeldInvite>> TeamStore::heldInviteForWhenAnswered(InviteClaim device) const {
  QCoro::Task<InviteBook> reading = inviteBookWhenAnswered();
  const InviteBook book = co_await reading;
  if (!book.spent) throw damagedSpentRecord();
  co_return matchingHeldInvite(device, book.held, *book.spent, Clock::shared().now());
}

QCoro::Task<void> TeamStore::reserveInviteWhenAnswered(TeamDevice device, HeldInvite invite) {
  const TeamPaths paths = m_paths;
  const QDateTime now = Clock::shared().now();
  QCoro::Task<BookOutcome> reserving = SecretStore::whenAnswered([paths, now, device, invite] {
    std::optional<SpentInvites> spent = spentInvitesIn(paths);
    if (!spent) return BookOutcome::SpentDamaged;
    const auto matching = matchingHeldInvite(device.claim(), heldInvitesIn(paths), *spent, now);
    if (!matching || matching->token != invite.token) return BookOutcome::NotVouched;
    spent->tokens.insert(invite.token, invite.expiresAt);
    spent->reserved.insert(invite.token, DeviceIdentity{device.deviceId, device.pubKey});
    return storeSpentInvites(paths, *spent) ? BookOutcome::Done : BookOutcome::SpentRefused;
  });
  throwOn(co_await reserving);
}

QCoro::Task<void> TeamStore::settleInviteWhenAnswered(HeldInvite invite) {
  const TeamPaths paths = m_paths;
  const SpentTokens settled{{invite.token, invite.expiresAt}};
  QCoro::Task<BookOutcome> settling = SecretStore::whenAnswered([paths, invite, settled] {
    if (!storeHeldInvites(paths, heldInvitesOtherThan(heldInvitesIn(paths), settled))) return BookOutcome::HeldRefused;
    std::optional<SpentInvites> spent = spentInvitesIn(paths);
    if (!spent) return BookOutcome::SpentDamaged;
    spent->reserved.remove(invite.token);
    return storeSpentInvites(paths, *spent) ? BookOutcome::Done : BookOutcome::SpentRefused;
  });
  throwOn(co_await settling);
}

QCoro::Task<TeamStore::SpentTokens> TeamStore::recordRefusalsWhenAnswered(QList<DeviceIdentity> refused,
                                                                          SpendingChoice spending) {
  const TeamPaths paths = m_paths;
  using Recorded = std::pair<BookOutcome, SpentTokens>;
  QCoro::Task<Recorded> recording = SecretStore::whenAnswered([paths, refused, spending] {
    const QList<HeldInvite> held = heldInvitesIn(paths);
    std::optional<SpentInvites> spent = spentInvitesIn(paths);
    if (!spent) return Recorded{BookOutcome::SpentDamaged, {}};
    for (const DeviceIdentity& identity : refused)
      if (!spent->refused.contains(identity)) spent->refused.append(identity);
    const SpentTokens newlySpent = spending(held);
    for (auto it = newlySpent.cbegin(); it != newlySpent.cend(); ++it) {
      if (!spent->tokens.contains(it.key())) spent->tokens.insert(it.key(), it.value());
      spent->reserved.remove(it.key());
    }
    return Recorded{storeSpentInvites(paths, *spent) ? BookOutcome::Done : BookOutcome::SpentRefused, newlySpent};
  });
  const Recorded recorded = co_await recording;
  throwOn(recorded.first);
  co_return recorded.second;
}

}  // namespace brevio
