#include "platform/core/ProcessHeap.h"

#include <malloc.h>

namespace brevio {

void limitHeapArenas() { mallopt(M_ARENA_MAX, 2); }

void returnFreedHeap() { malloc_trim(0); }

}  // namespace brevio
