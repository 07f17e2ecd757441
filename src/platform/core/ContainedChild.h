#pragma once

#include "platform/core/LandlockRuleset.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace brevio {

// A file shown read-only in place of another to the contained program only.
struct ReadOnlyBind {
  QString source;  // the file whose bytes the program sees
  QString target;  // the path it sees them at
};

// How a child process is held while its program runs: under a Landlock
// ruleset, and with a reaper of its own between it and this process, so that
// nothing the program starts outlives it. Where the kernel lets this user
// make a user, mount and PID namespace, the program is the first process of
// a PID namespace of its own (the kernel ends every process left in it when
// the program ends) and sees the binds; elsewhere the reaper is a subreaper
// that ends whatever the program left behind.
class ContainedChild {
 public:
  // A program started beside the contained one, from it, just before it
  // starts: in the same namespaces and under `ruleset`, yet not under
  // `programNarrowed`, which only the contained program takes on top. It
  // ends with the contained program.
  struct Companion {
    QString program;
    QStringList arguments;    // after its own name
    QStringList environment;  // its whole environment, NAME=value
    int descriptor = -1;      // handed to it as descriptor 3, to the program not at all
  };

  struct Plan {
    std::shared_ptr<const LandlockRuleset> ruleset;
    bool ownNamespaces = false;
    QList<ReadOnlyBind> binds;  // needs ownNamespaces
    std::optional<Companion> companion;
    std::shared_ptr<const LandlockRuleset> programNarrowed;
  };

  // The child exits with this code, without starting its program, when the
  // namespaces could not be set up although the probe had set them up.
  static constexpr int kNamespaceSetUpFailedExitCode = 124;

  // The steps of the set-up in the namespaces, in their order.
  enum class Step { none, unshare, maps, privateRoot, bind, readOnlyRemount };

  // Whether this user may make the namespaces here and set up in them all a
  // run does (the maps, a private "/", a bind, its read-only remount), proven
  // once by a child doing just that; where not, the first step refused.
  struct NamespaceProbe {
    bool usable = false;
    Step refusedAt = Step::none;
  };
  static const NamespaceProbe& namespaceProbe();
  // The same proof made again now, as after a run whose set-up failed.
  static NamespaceProbe probeNamespaces();
  static bool namespacesAvailable() { return namespaceProbe().usable; }
  // What was refused, as a clause: "the kernel refused to mount in it".
  static QString refusalOf(Step step);

  // Makes every later set-up in the namespaces fail at `step`, as a kernel
  // or a security module refusing it would (Step::none: none). For tests.
  static void refuseStepForTesting(Step step);
  // Makes the first bind target of the next child made with binds missing
  // when its set-up mounts over it, as a settings file is for a moment that
  // a sync tool replaces by a removal and a new file. For tests.
  static void loseNextBindTargetForTesting();

  // Made in the process that then forks the child: the reaper ends with it.
  explicit ContainedChild(Plan plan);

  // Runs in the freshly forked child of one thread before its program
  // starts: only async-signal-safe calls. Returns in the process that goes on
  // to start the program; the process it was called in stays behind as the
  // reaper and exits as the program did. Exits with
  // LandlockRuleset::kRestrictionFailedExitCode when the kernel refuses to
  // confine it, and with kNamespaceSetUpFailedExitCode when the namespaces
  // could not be set up.
  void enterInChild() const noexcept;

 private:
  // The step that failed, or Step::none.
  Step enterNamespaces() const noexcept;
  // Forks the companion, which becomes its program; returns in the other.
  void startCompanion() const noexcept;

  Plan m_plan;
  std::string m_uidMap;
  std::string m_gidMap;
  std::vector<std::string> m_bindSources;
  std::vector<std::string> m_bindTargets;
  std::vector<unsigned long> m_bindFlags;  // each bind's locked mount flags
  std::vector<std::string> m_companionWords;
  std::vector<std::string> m_companionEnvironment;
  std::vector<char*> m_companionArgv;
  std::vector<char*> m_companionEnvp;
  pid_t m_parent;
  int m_openLimit;  // the reaper closes what it holds up to it
};

}  // namespace brevio
