brevio_benchmark(final_pass_accuracy SOURCES ${CMAKE_CURRENT_LIST_DIR}/FinalPassAccuracyBench.cpp DEPS speech_whisper LIBS Qt6::Test)
