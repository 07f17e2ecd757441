#include "vault/SshJudgement.h"

#include "vault/FarSideFolder.h"
#include "vault/VaultGitShared.h"

namespace brevio {

namespace {

const QString kProxyCommandRefusal = QStringLiteral(
    "ssh reaches it through a ProxyCommand, a program of which Tavlin cannot tell where it connects");
const QString kJumpHereRefusal = QStringLiteral(
    "ssh reaches it through a jump host on this computer (ProxyJump), from where Tavlin cannot tell where it goes");
const QString kNestedJumpRefusal = QStringLiteral(
    "ssh reaches it through a jump host that your ssh settings send through another program or jump host, which "
    "Tavlin cannot follow");
const QString kPinnedOtherwise = QStringLiteral(
    "your ssh settings give the connection to %1 another port, jump host or program once its address is named "
    "(a Match block for the address), so where ssh goes is not where Tavlin judged it");

// A command line ssh runs as a ProxyCommand: ssh expands its %-sequences
// once (%% to %) before its shell reads it.
QString escapedPercents(QString line) { return line.replace(u'%', QStringLiteral("%%")); }

QString pinnedOption(const char* name, const QString& value) {
  return QStringLiteral("-o") + QLatin1String(name) + u'=' + value;
}

// The connection from here to `first`, pinned: ssh takes the first value
// it is given, so these come before anything of the user's.
QStringList pinsOf(const PinnedHost& first) {
  return {pinnedOption("HostName", sshAddressWritten(first.address)),
          pinnedOption("Port", QString::number(first.target.port)), pinnedOption("ProxyJump", QStringLiteral("none")),
          pinnedOption("HostKeyAlias", hostKeyNameOf(first.target))};
}

// The ProxyCommand that reaches `hops[last]` (through the hops before it),
// the first hop pinned; for the ssh that runs it, "%h:%p" is its own next host.
QString jumpCommand(const SshCommand& command, const PinnedHost& first, const QList<JumpHop>& hops, qsizetype last) {
  QStringList words{command.program};
  if (last == 0) words << pinsOf(first);
  else words << pinnedOption("ProxyCommand", jumpCommand(command, first, hops, last - 1));
  words << command.options;
  QStringList quoted;
  for (const QString& word : words) quoted << shellWord(escapedPercents(word));
  quoted << QStringLiteral("-W") << shellWord(QStringLiteral("[%h]:%p"));
  for (const QString& word : hops[last].sshArguments()) quoted << shellWord(escapedPercents(word));
  return quoted.join(u' ');
}

SshJudgement notJudged(SshJudgement::Verdict verdict, const QString& why) {
  SshJudgement judgement;
  judgement.verdict = verdict;
  judgement.why = why;
  return judgement;
}

SshJudgement::Verdict verdictOf(bool unanswered) {
  return unanswered ? SshJudgement::Verdict::unanswered : SshJudgement::Verdict::untold;
}

}  // namespace

QString sshAddressWritten(const QHostAddress& address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4).toString() : address.toString();
}

QStringList pinnedSshArguments(const SshCommand& command, const PinnedHost& first, const QList<JumpHop>& hops,
                               const QStringList& gitArguments) {
  const QStringList pins = hops.isEmpty() ? pinsOf(first)
                                          : QStringList{pinnedOption("ProxyCommand",
                                                                     jumpCommand(command, first, hops, hops.size() - 1))};
  return pins + command.options + gitArguments;
}

SshJudgement judgedSsh(const SshCommand& command, const QStringList& sshArguments) {
  QString why;
  bool unanswered = false;
  const std::optional<SshTarget> target = sshTargetOf(command, sshArguments, &why, &unanswered);
  if (!target) return notJudged(verdictOf(unanswered), why);
  if (!target->proxyCommand.isEmpty()) return notJudged(SshJudgement::Verdict::untold, kProxyCommandRefusal);
  SshJudgement judgement;
  judgement.target = *target;
  judgement.hops = jumpHopsOf(target->proxyJump);
  // ssh connects from here to the first hop only; each hop is what ssh's
  // settings make of it, asked of ssh as it asks them.
  QStringList firstArguments = sshArguments;
  SshTarget first = *target;
  for (qsizetype i = 0; i < judgement.hops.size(); ++i) {
    const QStringList hopArguments = judgement.hops[i].sshArguments();
    const std::optional<SshTarget> hop = sshTargetOf(command, hopArguments, &why, &unanswered);
    if (!hop) return notJudged(verdictOf(unanswered), why);
    if (!hop->proxyCommand.isEmpty() || !hop->proxyJump.isEmpty()) {
      return notJudged(SshJudgement::Verdict::untold, kNestedJumpRefusal);
    }
    if (i > 0 && isThisComputer(hop->hostname, resolvedAddresses(hop->hostname))) {
      return notJudged(SshJudgement::Verdict::untold, kJumpHereRefusal);
    }
    if (i == 0) {
      first = *hop;
      firstArguments = hopArguments;
    }
  }
  judgement.first.target = first;
  const std::optional<QHostAddress> address = resolvedOnce(first.hostname, first.addressFamily);
  if (!address) {
    // One of this computer's own names is this computer, reached or not.
    judgement.verdict = SshJudgement::Verdict::noAddress;
    judgement.thisComputer = judgement.hops.isEmpty() && isThisComputer(first.hostname, {});
    return judgement;
  }
  judgement.first.address = *address;
  judgement.thisComputer = isThisComputer(first.hostname, {*address});
  if (judgement.thisComputer && !judgement.hops.isEmpty()) {
    return notJudged(SshJudgement::Verdict::untold, kJumpHereRefusal);
  }
  // ssh reads its settings again for the name the pin gives it: what it
  // then makes of the connection is what runs.
  const std::optional<SshTarget> pinned = sshTargetOf(command, pinsOf(judgement.first) + firstArguments, &why, &unanswered);
  if (!pinned) return notJudged(verdictOf(unanswered), why);
  if (pinned->hostname != sshAddressWritten(*address) || pinned->port != first.port || !pinned->proxyCommand.isEmpty() ||
      !pinned->proxyJump.isEmpty()) {
    return notJudged(SshJudgement::Verdict::untold, kPinnedOtherwise.arg(first.hostname));
  }
  judgement.verdict = SshJudgement::Verdict::judged;
  return judgement;
}

}  // namespace brevio
