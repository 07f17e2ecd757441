#include "platform/core/LandlockRuleset.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brevio {
namespace {

// The kernel's Landlock interface as its user-space documentation gives it.
// The system's own header is older than the kernels it runs on (it knows
// only the first two ABIs' rights), so the values are spelled out here.
constexpr std::uint32_t kCreateRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;
constexpr int kRuleNetPort = 2;  // ABI 4

// A kernel that knows fewer fields takes the larger struct as long as the
// fields it does not know are zero.
struct RulesetAttributes {
  std::uint64_t handledAccessFs;
  std::uint64_t handledAccessNet;  // ABI 4
  std::uint64_t scoped;            // ABI 6
};

struct __attribute__((packed)) PathBeneathAttributes {
  std::uint64_t allowedAccess;
  std::int32_t parentFd;
};

struct NetPortAttributes {
  std::uint64_t allowedAccess;
  std::uint64_t port;
};

// Filesystem rights, with the ABI version that brought each.
constexpr std::uint64_t kExecute = 1ULL << 0;
constexpr std::uint64_t kWriteFile = 1ULL << 1;
constexpr std::uint64_t kReadFile = 1ULL << 2;
constexpr std::uint64_t kReadDir = 1ULL << 3;
constexpr std::uint64_t kRemoveDir = 1ULL << 4;
constexpr std::uint64_t kRemoveFile = 1ULL << 5;
constexpr std::uint64_t kMakeChar = 1ULL << 6;
constexpr std::uint64_t kMakeDir = 1ULL << 7;
constexpr std::uint64_t kMakeReg = 1ULL << 8;
constexpr std::uint64_t kMakeSock = 1ULL << 9;
constexpr std::uint64_t kMakeFifo = 1ULL << 10;
constexpr std::uint64_t kMakeBlock = 1ULL << 11;
constexpr std::uint64_t kMakeSym = 1ULL << 12;
constexpr std::uint64_t kRefer = 1ULL << 13;        // ABI 2
constexpr std::uint64_t kTruncate = 1ULL << 14;     // ABI 3
constexpr std::uint64_t kIoctlDev = 1ULL << 15;     // ABI 5
constexpr std::uint64_t kResolveUnix = 1ULL << 16;  // ABI 9

// Network rights (TCP from ABI 4, UDP from ABI 10) and scopes (ABI 6).
constexpr std::uint64_t kBindTcp = 1ULL << 0;
constexpr std::uint64_t kConnectTcp = 1ULL << 1;
constexpr std::uint64_t kBindUdp = 1ULL << 2;
constexpr std::uint64_t kConnectSendUdp = 1ULL << 3;
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;
constexpr std::uint64_t kScopeSignal = 1ULL << 1;

constexpr std::uint64_t kAbiOneRights = kExecute | kWriteFile | kReadFile | kReadDir | kRemoveDir | kRemoveFile |
                                        kMakeChar | kMakeDir | kMakeReg | kMakeSock | kMakeFifo | kMakeBlock |
                                        kMakeSym;

// The rights a rule on a file (not a folder) may carry.
constexpr std::uint64_t kFileRights = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev | kResolveUnix;

constexpr std::uint64_t kReadRights = kReadFile | kReadDir;
constexpr std::uint64_t kExecuteRights = kExecute | kReadRights;
// Writing: no device, socket or pipe nodes, and no ioctl on devices (a
// terminal's TIOCSTI would type commands into the user's shell), except on
// /dev/null, which takes the rights of a plain file.
constexpr std::uint64_t kWriteRights =
    kWriteFile | kReadRights | kRemoveDir | kRemoveFile | kMakeDir | kMakeReg | kMakeSym | kRefer | kTruncate;

// -1: no cap.
std::atomic<int> g_abiCap{-1};

std::uint64_t netRightsOfAbi(int abi) {
  std::uint64_t rights = 0;
  if (abi >= 4) rights |= kBindTcp | kConnectTcp;
  if (abi >= 10) rights |= kBindUdp | kConnectSendUdp;
  return rights;
}

std::uint64_t rightsOfAbi(int abi) {
  std::uint64_t rights = kAbiOneRights;
  if (abi >= 2) rights |= kRefer;
  if (abi >= 3) rights |= kTruncate;
  if (abi >= 5) rights |= kIoctlDev;
  if (abi >= 9) rights |= kResolveUnix;
  return rights;
}

long createRuleset(const RulesetAttributes* attributes, std::size_t size, std::uint32_t flags) {
  return ::syscall(SYS_landlock_create_ruleset, attributes, size, flags);
}

// Adds one rule for `path`; a path that does not exist gets none, nor one
// whose rights the kernel's ABI does not handle at all.
QString addRule(int ruleset, const QString& path, std::uint64_t rights, std::uint64_t handled) {
  if ((rights & handled) == 0) return {};
  const int descriptor = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return QStringLiteral("%1 cannot be opened (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
  }
  struct stat info {};
  ::fstat(descriptor, &info);
  PathBeneathAttributes rule{rights & handled, descriptor};
  if (!S_ISDIR(info.st_mode)) rule.allowedAccess &= kFileRights;
  if (rule.allowedAccess == 0) {
    ::close(descriptor);
    return {};
  }
  const long added = ::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0);
  const int error = errno;
  ::close(descriptor);
  if (added != 0) {
    return QStringLiteral("the kernel took no rule for %1 (%2)").arg(path, QString::fromLocal8Bit(std::strerror(error)));
  }
  return {};
}

QString addPortRule(int ruleset, std::uint64_t rights, quint16 port, const char* protocol) {
  const NetPortAttributes rule{rights, port};
  if (::syscall(SYS_landlock_add_rule, ruleset, kRuleNetPort, &rule, 0) == 0) return {};
  return QStringLiteral("the kernel took no rule for %1 port %2 (%3)")
      .arg(QLatin1String(protocol))
      .arg(port)
      .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

int LandlockRuleset::kernelAbi() {
  static const int abi = [] {
    const long version = createRuleset(nullptr, 0, kCreateRulesetVersion);
    return version > 0 ? static_cast<int>(version) : 0;
  }();
  const int cap = g_abiCap.load();
  return cap < 0 ? abi : std::min(abi, cap);
}

void LandlockRuleset::capAbiForTesting(int abi) { g_abiCap.store(abi); }

LandlockRuleset::Built LandlockRuleset::build(const ConfinementRules& rules) {
  const int abi = kernelAbi();
  if (abi <= 0) return {nullptr, QStringLiteral("the kernel offers no Landlock")};
  const std::uint64_t handled = rightsOfAbi(abi);
  std::uint64_t handledNet = netRightsOfAbi(abi);
  RulesetAttributes attributes{handled, handledNet, abi >= 6 ? kScopeAbstractUnixSocket | kScopeSignal : 0};
  long created = createRuleset(&attributes, sizeof attributes, 0);
  if (created < 0 && errno == EINVAL && (handledNet & (kBindUdp | kConnectSendUdp)) != 0) {
    // A kernel that answers a version with UDP rights yet refuses them keeps
    // every other right: a confinement without UDP beats no git at all.
    handledNet &= ~(kBindUdp | kConnectSendUdp);
    attributes.handledAccessNet = handledNet;
    created = createRuleset(&attributes, sizeof attributes, 0);
  }
  if (created < 0) {
    return {nullptr, QStringLiteral("the kernel made no Landlock ruleset (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)))};
  }
  std::shared_ptr<const LandlockRuleset> ruleset(new LandlockRuleset(static_cast<int>(created)));
  const int descriptor = ruleset->m_descriptor;
  QString problem;
  const auto grant = [&](const QStringList& paths, std::uint64_t rights) {
    for (const QString& path : paths) {
      if (problem.isEmpty()) problem = addRule(descriptor, path, rights, handled);
    }
  };
  grant(rules.readable, kReadRights);
  grant(rules.executables, kExecuteRights);
  grant(rules.writable, kWriteRights);
  grant(rules.unixSockets, kResolveUnix);
  grant({QStringLiteral("/dev/null")}, kReadFile | kWriteFile | kTruncate | kIoctlDev);
  if ((handledNet & kConnectTcp) != 0) {
    for (const quint16 port : rules.connectPorts) {
      if (problem.isEmpty()) problem = addPortRule(descriptor, kConnectTcp, port, "TCP");
    }
  }
  if ((handledNet & kConnectSendUdp) != 0 && !rules.udpPorts.isEmpty()) {
    // A UDP socket that sends before it is bound is bound by the kernel to a
    // port of its choosing, which Landlock allows only as binding port 0.
    if (problem.isEmpty()) problem = addPortRule(descriptor, kBindUdp, 0, "UDP");
    for (const quint16 port : rules.udpPorts) {
      if (problem.isEmpty()) problem = addPortRule(descriptor, kConnectSendUdp, port, "UDP");
    }
  }
  if (!problem.isEmpty()) return {nullptr, problem};
  return {std::move(ruleset), {}};
}

LandlockRuleset::Built LandlockRuleset::buildTcpOnly(const QList<quint16>& ports) {
  if (kernelAbi() < 4) return {nullptr, {}};
  const RulesetAttributes attributes{0, kBindTcp | kConnectTcp, 0};
  const long created = createRuleset(&attributes, sizeof attributes, 0);
  if (created < 0) {
    return {nullptr, QStringLiteral("the kernel made no Landlock ruleset (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)))};
  }
  std::shared_ptr<const LandlockRuleset> ruleset(new LandlockRuleset(static_cast<int>(created)));
  for (const quint16 port : ports) {
    if (const QString problem = addPortRule(ruleset->m_descriptor, kConnectTcp, port, "TCP"); !problem.isEmpty())
      return {nullptr, problem};
  }
  return {std::move(ruleset), {}};
}

LandlockRuleset::~LandlockRuleset() {
  if (m_descriptor >= 0) ::close(m_descriptor);
}

std::optional<QString> LandlockRuleset::narrowThisProcessToTcpPort(quint16 port) {
  const int abi = kernelAbi();
  if (abi < 4) return std::nullopt;
  const RulesetAttributes attributes{0, kBindTcp | kConnectTcp, 0};
  const int descriptor = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof(attributes), 0));
  if (descriptor < 0) return QStringLiteral("the kernel made no ruleset: ") + QString::fromLocal8Bit(std::strerror(errno));
  const QString problem = addPortRule(descriptor, kConnectTcp, port, "TCP");
  std::optional<QString> refused;
  if (!problem.isEmpty()) refused = problem;
  else if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::syscall(SYS_landlock_restrict_self, descriptor, 0) != 0)
    refused = QStringLiteral("the kernel refused the ruleset: ") + QString::fromLocal8Bit(std::strerror(errno));
  ::close(descriptor);
  return refused;
}

void LandlockRuleset::restrictThisChild() const noexcept {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) ::_exit(kRestrictionFailedExitCode);
  if (::syscall(SYS_landlock_restrict_self, m_descriptor, 0) != 0) ::_exit(kRestrictionFailedExitCode);
}

}  // namespace brevio
