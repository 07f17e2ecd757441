#pragma once

#include "platform/core/Cancellation.h"

#include <QtGlobal>

#include <functional>

namespace brevio {

// Runs `work(i)` for every i below `count` on several threads and returns
// when all are done; indexes not yet started are skipped once `cancelled`.
// Meant for many independent file reads, where one thread waits on each in
// turn; a thread starts for every `perThread` indexes (costly items take 1).
void forEachInParallel(qsizetype count, const std::function<void(qsizetype)>& work,
                       const CancellationToken& cancelled = {}, qsizetype perThread = 8);

}  // namespace brevio
