#pragma once

#include <QString>
#include <QList>
#include <QStringList>

#include <memory>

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
};

// A Landlock ruleset (the kernel's own confinement of a process and all it
// starts), built in the parent before the child exists, at the highest ABI
// the running kernel offers. Reading, executing, writing, connecting to a
// path socket and (from ABI 4) TCP are refused except where the rules allow
// them; (from ABI 6) signals and abstract unix sockets reach only processes
// of the same domain.
class LandlockRuleset {
 public:
  // The child exits with this code, without starting its program, when the
  // kernel would not confine it.
  static constexpr int kRestrictionFailedExitCode = 125;

  // The Landlock ABI version of the running kernel, asked once; 0 when the
  // kernel has no Landlock or it is switched off.
  static int kernelAbi();

  struct Built {
    std::shared_ptr<const LandlockRuleset> ruleset;  // null when it could not be built
    QString problem;                                  // why not, as a clause
  };
  // Needs kernelAbi() > 0.
  static Built build(const ConfinementRules& rules);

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
