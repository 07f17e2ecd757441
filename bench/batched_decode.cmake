brevio_benchmark(batched_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/BatchedDecodeBench.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/WordErrorRate.cpp DEPS speech_whisper LIBS Qt6::Test)
