# Each case loads the published weights a meeting holds, which ./scripts/test exports (BREVIO_REAL_*); one case at a time.
brevio_benchmark(meeting_memory QT_MAIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/MeetingMemoryBench.cpp DEPS platform)
