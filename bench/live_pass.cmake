brevio_benchmark(live_pass QT_MAIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/LivePassBench.cpp DEPS speech_whisper)
