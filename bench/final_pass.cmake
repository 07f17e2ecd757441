brevio_benchmark(final_pass SOURCES ${CMAKE_CURRENT_LIST_DIR}/FinalPassBenchmark.cpp DEPS speech_whisper LIBS Qt6::Test)
