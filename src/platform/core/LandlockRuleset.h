#pragma once

#include <QString>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

namespace brevio {

// What a confined child process may do: everything not granted here is
// refused, as far as the running kernel's Landlock ABI reaches. Every path is
// followed to what it names; one that does not exist gets no rule.
struct ConfinementRules {
  // Files, or folders beneath which every file, the child may execute (and
  // read, as the loader must map them).
  QStringList executables;
  // Files, or folders beneath which every file, the child may read and list.
  QStringList readable;
  // Folders beneath which the child may create, change, rename and remove
  // files and folders, or single files it may write into.
  QStringList writable;
  // Unix sockets with a path the child may connect to.
  QStringList unixSockets;
  // TCP ports the child may connect to, on any host; it may bind none.
  QList<quint16> connectPorts;
  // UDP ports the child may send to (or connect a UDP socket to), on any
  // host, from a port the kernel picks; it may bind no other.
  QList<quint16> udpPorts;
};

// A Landlock ruleset (the kernel's own confinement of a process and all it
// starts), built in the parent before the child exists, at the highest ABI
// the running kernel offers. Reading, executing and writing, (from ABI 4)
// TCP, (from ABI 9) connecting to a path socket and (from ABI 10) UDP are
// refused except where the rules allow them; (from ABI 6) signals and
// abstract unix sockets reach only processes of the same domain. A right the
// kernel's ABI does not handle is never asked for, and a rule left with no
// right at all is not added (the kernel refuses an empty rule).
class LandlockRuleset {
 public:
  // The child exits with this code, without starting its program, when the
  // kernel would not confine it.
  static constexpr int kRestrictionFailedExitCode = 125;

  // The Landlock ABI version of the running kernel, asked once; 0 when the
  // kernel has no Landlock or it is switched off. No higher than the cap.
  static int kernelAbi();

  // Makes this process build its rulesets as for a kernel of at most `abi`
  // (0: no Landlock); a negative cap lifts it. For tests: a ruleset built
  // for a lower ABI holds on a newer kernel just as it does on its own.
  static void capAbiForTesting(int abi);

  struct Built {
    std::shared_ptr<const LandlockRuleset> ruleset;  // null when it could not be built
    QString problem;                                  // why not, as a clause
  };
  // Needs kernelAbi() > 0.
  static Built build(const ConfinementRules& rules);

  // Narrows the calling process (one thread, about to start its program),
  // and all it starts, to TCP connections to `port` only, binding none, on
  // top of every domain it is in already: these add to nothing, only take
  // away. Where the kernel's Landlock handles no TCP (before ABI 4) it
  // changes nothing. Why it could not, as a clause.
  static std::optional<QString> narrowThisProcessToTcpPort(quint16 port);

  // A ruleset that takes away every TCP connection but those to `ports` and
  // every TCP bind, and nothing else: laid over a domain a process is in
  // already, it narrows that one. A null ruleset where the kernel's Landlock
  // handles no TCP (before ABI 4), which has nothing to narrow.
  static Built buildTcpOnly(const QList<quint16>& ports);

  ~LandlockRuleset();
  LandlockRuleset(const LandlockRuleset&) = delete;
  LandlockRuleset& operator=(const LandlockRuleset&) = delete;

  // Confines the calling process, which must be a freshly forked child of one
  // thread: only async-signal-safe system calls, nothing that allocates or
  // locks. Exits with kRestrictionFailedExitCode when the kernel refuses.
  void restrictThisChild() const noexcept;

 private:
  explicit LandlockRuleset(int descriptor) : m_descriptor(descriptor) {}
  int m_descriptor = -1;
};

}  // namespace brevio
