brevio_benchmark(final_pass_accuracy SOURCES ${CMAKE_CURRENT_LIST_DIR}/FinalPassAccuracyBench.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/WordErrorRate.cpp DEPS speech_whisper LIBS Qt6::Test)
