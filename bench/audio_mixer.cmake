brevio_benchmark(audio_mixer SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioMixerBench.cpp DEPS audio)
