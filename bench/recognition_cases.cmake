brevio_benchmark(recognition_cases SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecognitionCasesBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FasterWhisperPeer.cpp ${CMAKE_CURRENT_LIST_DIR}/PeerProcess.cpp
  ${PROJECT_SOURCE_DIR}/tests/speech/whisper/RecognitionCases.cpp
  ${PROJECT_SOURCE_DIR}/tests/speech/whisper/NonSpeechSounds.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/WordErrorRate.cpp DEPS speech_whisper LIBS Qt6::Test)
target_compile_definitions(bench_recognition_cases PRIVATE BREVIO_PEER_FOLDER="${CMAKE_CURRENT_LIST_DIR}/peer")
