#pragma once

#include <map>

namespace brevio::engine {

// The threads for a piece of work run many times over, one short run after
// another (a decoded token's step), chosen by how fast each count ran it
// lately. Such a run is a chain of small jobs, each waiting for its slowest
// thread: on a quiet machine more threads read the weights sooner, while
// beside busy programs a thread the kernel takes away in the middle of its
// slice holds up the job, and the run, for as long as it waits for a core;
// the fewest threads are then the fastest. Which it is changes as the
// machine's other work comes and goes, so the counts go on being tried now
// and then. Where each run gives the same result on any count, the choice
// changes only the time.
class TimedThreadChoice {
 public:
  // The count for the next run, of 1 and `most` halved down to it (at least 1).
  int next(int most);
  // How long a run on `threads` took, per unit of its work (for a token's
  // step: per byte it reads, as steps of more windows read more).
  void took(int threads, double secondsPerUnit);

  // Runs between two tries of a count other than the fastest.
  static constexpr int kTryEvery = 16;

 private:
  std::map<int, double> m_seconds;  // by count: recent time per unit, most recent weighing most
  int m_runs = 0;
  int m_fastest = 0;    // the count chosen as the fastest, 0 before every count was timed
  int m_lastTried = 0;  // the other count tried last
};

}  // namespace brevio::engine
