brevio_benchmark(peer_table SOURCES ${CMAKE_CURRENT_LIST_DIR}/PeerTableBench.cpp ${CMAKE_CURRENT_LIST_DIR}/PeerProcess.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/WordErrorRate.cpp DEPS speech_whisper LIBS Qt6::Test)
target_compile_definitions(bench_peer_table PRIVATE BREVIO_PEER_FOLDER="${CMAKE_CURRENT_LIST_DIR}/peer")
