brevio_benchmark(meeting_soak QT_MAIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/MeetingSoakBench.cpp
  DEPS audio recording speech_whisper speech_speakers LIBS Qt6::Test)
