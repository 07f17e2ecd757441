brevio_benchmark(final_pass_accuracy SOURCES ${CMAKE_CURRENT_LIST_DIR}/FinalPassAccuracyBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FasterWhisperPeer.cpp ${CMAKE_CURRENT_LIST_DIR}/PeerProcess.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/WordErrorRate.cpp DEPS speech_whisper LIBS Qt6::Test)
target_compile_definitions(bench_final_pass_accuracy PRIVATE BREVIO_PEER_FOLDER="${CMAKE_CURRENT_LIST_DIR}/peer")
