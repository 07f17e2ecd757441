brevio_benchmark(team_seal SOURCES ${CMAKE_CURRENT_LIST_DIR}/TeamSealBench.cpp DEPS team LIBS Qt6::Core)
