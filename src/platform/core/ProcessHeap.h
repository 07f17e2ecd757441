#pragma once

namespace brevio {

// The heap of a process that decodes speech for hours on a pool of threads.

// Caps the heap's arenas at two. With an arena per thread, what one pool
// thread frees is not reused by the next, and a long meeting's footprint
// creeps up by several times what it keeps. Call first thing in main(),
// before any thread starts.
void limitHeapArenas();

// Hands the pages of freed heap blocks back to the system. A decode frees
// tens of megabytes of buffers whose pages the allocator keeps otherwise:
// scattered among blocks still in use they are never given back, and each
// window's leave them somewhere else, so the process grows window by window
// with memory it does not use. Costs a few milliseconds; call after work
// that freed much, never in a tight loop.
void returnFreedHeap();

}  // namespace brevio
