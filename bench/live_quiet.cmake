brevio_benchmark(live_quiet QT_MAIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/LiveQuietBench.cpp DEPS speech_whisper)
