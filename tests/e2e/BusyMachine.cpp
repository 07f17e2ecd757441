#include "e2e/BusyMachine.h"

#include "e2e/World.h"

#include <QThread>

#include <algorithm>

namespace brevio::e2e {

BusyMachine::BusyMachine(World& world, int seconds, unsigned perProcessor) {
  const unsigned spinners = unsigned(std::max(1, QThread::idealThreadCount())) * perProcessor;
  for (unsigned i = 0; i < spinners; ++i) {
    // `timeout` bounds the spin even where this process is killed before it
    // can stop it.
    auto spinner = world.startProgram(QStringLiteral("busy-%1").arg(i), QStringLiteral("timeout"),
                                      {QString::number(seconds), QStringLiteral("sh"), QStringLiteral("-c"),
                                       QStringLiteral("while :; do :; done")});
    if (!spinner) m_busy = false;
    if (spinner) m_spinners.push_back(std::move(spinner));
  }
}

}  // namespace brevio::e2e
