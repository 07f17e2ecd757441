brevio_benchmark(diarization SOURCES ${CMAKE_CURRENT_LIST_DIR}/DiarizationBench.cpp DEPS platform LIBS Qt6::Core)
