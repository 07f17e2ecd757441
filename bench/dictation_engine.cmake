brevio_benchmark(dictation_engine QT_MAIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/DictationEngineBench.cpp
  ${PROJECT_SOURCE_DIR}/tests/platform/whisper/TinyWhisperModel.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/WordErrorRate.cpp DEPS dictation)
