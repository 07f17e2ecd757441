brevio_benchmark(first_launch_stall QT_MAIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/FirstLaunchStallBench.cpp
  ${PROJECT_SOURCE_DIR}/tests/e2e/ModelHub.cpp DEPS speech_parakeet speech_whisper LIBS Qt6::Network)
