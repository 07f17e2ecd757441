brevio_benchmark(batched_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/BatchedDecodeBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MeetingSetsBench.cpp ${CMAKE_CURRENT_LIST_DIR}/ShortTurnsBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BatchedStepBench.cpp ${CMAKE_CURRENT_LIST_DIR}/BatchedDecodeSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FixedWindowReading.cpp ${CMAKE_CURRENT_LIST_DIR}/FasterWhisperBatched.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeerProcess.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/WordErrorRate.cpp DEPS speech_whisper LIBS Qt6::Test)
target_compile_definitions(bench_batched_decode PRIVATE BREVIO_PEER_FOLDER="${CMAKE_CURRENT_LIST_DIR}/peer")
