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
enum class BookOutcome { Done, NotVouched, SpentDamaged, HeldRefused, SpentRefused, HeldUnreadable, SpentUnreadable };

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
    case BookOutcome::HeldUnreadable:
      throw TeamStoreError::secretUnreadable(kHeldInvitesSecret);
    case BookOutcome::SpentUnreadable:
      throw TeamStoreError::secretUnreadable(kSpentInvitesSecret);
  }
}

// The held invites, or none when the keyring holds them but would not hand
// them over: a write made from "none held" would then erase them.
std::optional<QList<HeldInvite>> readableHeldInvites(const TeamPaths& paths) {
  const TeamPaths::SecretLookup found = paths.lookupSecret(kHeldInvitesSecret);
  if (found.unreadable) return std::nullopt;
  if (!found.value) return QList<HeldInvite>();
  return decodeHeldInvites(found.value->toUtf8()).value_or(QList<HeldInvite>());
}

// The spent record with Done, or why it cannot be used: damaged, or held by
// a keyring that would not hand it over (never to be replaced by an empty one).
std::pair<BookOutcome, SpentInvites> readSpentInvites(const TeamPaths& paths) {
  const TeamPaths::SecretLookup found = paths.lookupSecret(kSpentInvitesSecret);
  if (found.unreadable) return {BookOutcome::SpentUnreadable, {}};
  if (!found.value) return {BookOutcome::Done, {}};
  const QJsonDocument document = QJsonDocument::fromJson(found.value->toUtf8());
  const auto spent = SpentInvites::fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
  if (!spent) return {BookOutcome::SpentDamaged, {}};
  return {BookOutcome::Done, *spent};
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
  QCoro::Task<BookOutcome> holding = SecretStore::whenAnswered([paths, fresh, now] {
    const std::optional<QList<HeldInvite>> stored = readableHeldInvites(paths);
    if (!stored) return BookOutcome::HeldUnreadable;
    QList<HeldInvite> held;
    for (const HeldInvite& invite : *stored)
      if (invite.expiresAt > now) held.append(invite);
    held.append(fresh);
    return storeHeldInvites(paths, held) ? BookOutcome::Done : BookOutcome::HeldRefused;
  });
  throwOn(co_await holding);
  co_return InviteToken{answer.inviteToken, secretText, answer.expiresAt};
}

QList<HeldInvite> TeamStore::heldInvitesIn(const TeamPaths& paths) {
  return readableHeldInvites(paths).value_or(QList<HeldInvite>());
}

bool TeamStore::storeHeldInvites(const TeamPaths& paths, const QList<HeldInvite>& invites) {
  if (invites.isEmpty()) return paths.deleteSecret(kHeldInvitesSecret);
  return paths.writeSecret(kHeldInvitesSecret, QString::fromUtf8(encodeHeldInvites(invites)));
}

std::optional<SpentInvites> TeamStore::spentInvitesIn(const TeamPaths& paths) {
  const auto [outcome, spent] = readSpentInvites(paths);
  if (outcome != BookOutcome::Done) return std::nullopt;
  return spent;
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
  QCoro::Task<BookOutcome> removing = SecretStore::whenAnswered([paths, tokens] {
    const std::optional<QList<HeldInvite>> held = readableHeldInvites(paths);
    if (!held) return BookOutcome::HeldUnreadable;
    return storeHeldInvites(paths, heldInvitesOtherThan(*held, tokens)) ? BookOutcome::Done : BookOutcome::HeldRefused;
  });
  throwOn(co_await removing);
}

QCoro::Task<TeamStore::InviteBook> TeamStore::inviteBookWhenAnswered() const {
  const TeamPaths paths = m_paths;
  QCoro::Task<InviteBook> reading =
      SecretStore::whenAnswered([paths] {
        const auto [outcome, spent] = readSpentInvites(paths);
        return InviteBook{heldInvitesIn(paths), outcome == BookOutcome::Done ? std::optional<SpentInvites>(spent) : std::nullopt,
                          outcome == BookOutcome::SpentUnreadable};
      });
  InviteBook book = co_await reading;
  co_return book;
}

QCoro::Task<std::optional<HeldInvite>> TeamStore::heldInviteForWhenAnswered(InviteClaim device) const {
  QCoro::Task<InviteBook> reading = inviteBookWhenAnswered();
  const InviteBook book = co_await reading;
  if (book.spentUnreadable) throw TeamStoreError::secretUnreadable(kSpentInvitesSecret);
  if (!book.spent) throw damagedSpentRecord();
  co_return matchingHeldInvite(device, book.held, *book.spent, Clock::shared().now());
}

QCoro::Task<void> TeamStore::reserveInviteWhenAnswered(TeamDevice device, HeldInvite invite) {
  const TeamPaths paths = m_paths;
  const QDateTime now = Clock::shared().now();
  QCoro::Task<BookOutcome> reserving = SecretStore::whenAnswered([paths, now, device, invite] {
    auto [outcome, spent] = readSpentInvites(paths);
    if (outcome != BookOutcome::Done) return outcome;
    const auto matching = matchingHeldInvite(device.claim(), heldInvitesIn(paths), spent, now);
    if (!matching || matching->token != invite.token) return BookOutcome::NotVouched;
    spent.tokens.insert(invite.token, invite.expiresAt);
    spent.reserved.insert(invite.token, DeviceIdentity{device.deviceId, device.pubKey});
    return storeSpentInvites(paths, spent) ? BookOutcome::Done : BookOutcome::SpentRefused;
  });
  throwOn(co_await reserving);
}

QCoro::Task<void> TeamStore::settleInviteWhenAnswered(HeldInvite invite) {
  const TeamPaths paths = m_paths;
  const SpentTokens settled{{invite.token, invite.expiresAt}};
  QCoro::Task<BookOutcome> settling = SecretStore::whenAnswered([paths, invite, settled] {
    const std::optional<QList<HeldInvite>> held = readableHeldInvites(paths);
    if (!held) return BookOutcome::HeldUnreadable;
    if (!storeHeldInvites(paths, heldInvitesOtherThan(*held, settled))) return BookOutcome::HeldRefused;
    auto [outcome, spent] = readSpentInvites(paths);
    if (outcome != BookOutcome::Done) return outcome;
    spent.reserved.remove(invite.token);
    return storeSpentInvites(paths, spent) ? BookOutcome::Done : BookOutcome::SpentRefused;
  });
  throwOn(co_await settling);
}

QCoro::Task<TeamStore::SpentTokens> TeamStore::recordRefusalsWhenAnswered(QList<DeviceIdentity> refused,
                                                                          SpendingChoice spending) {
  const TeamPaths paths = m_paths;
  using Recorded = std::pair<BookOutcome, SpentTokens>;
  QCoro::Task<Recorded> recording = SecretStore::whenAnswered([paths, refused, spending] {
    const QList<HeldInvite> held = heldInvitesIn(paths);
    auto [outcome, spent] = readSpentInvites(paths);
    if (outcome != BookOutcome::Done) return Recorded{outcome, {}};
    for (const DeviceIdentity& identity : refused)
      if (!spent.refused.contains(identity)) spent.refused.append(identity);
    const SpentTokens newlySpent = spending(held);
    for (auto it = newlySpent.cbegin(); it != newlySpent.cend(); ++it) {
      if (!spent.tokens.contains(it.key())) spent.tokens.insert(it.key(), it.value());
      spent.reserved.remove(it.key());
    }
    return Recorded{storeSpentInvites(paths, spent) ? BookOutcome::Done : BookOutcome::SpentRefused, newlySpent};
  });
  const Recorded recorded = co_await recording;
  throwOn(recorded.first);
  co_return recorded.second;
}

}  // namespace brevio
