brevio_benchmark(live_speaker_lines SOURCES ${CMAKE_CURRENT_LIST_DIR}/LiveSpeakerLinesBench.cpp DEPS speech_whisper)
