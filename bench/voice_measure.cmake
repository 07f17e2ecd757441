brevio_benchmark(voice_measure SOURCES ${CMAKE_CURRENT_LIST_DIR}/VoiceMeasureBench.cpp
  ${PROJECT_SOURCE_DIR}/tests/speech/whisper/NonSpeechSounds.cpp DEPS platform)
