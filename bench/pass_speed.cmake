brevio_benchmark(pass_speed SOURCES ${CMAKE_CURRENT_LIST_DIR}/PassSpeedBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FasterWhisperSpeed.cpp ${CMAKE_CURRENT_LIST_DIR}/PeerProcess.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/WordErrorRate.cpp DEPS speech_whisper LIBS Qt6::Test)
target_compile_definitions(bench_pass_speed PRIVATE BREVIO_PEER_FOLDER="${CMAKE_CURRENT_LIST_DIR}/peer")
