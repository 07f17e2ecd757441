brevio_benchmark(agent_search QT_MAIN SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AgentSearchBench.cpp DEPS agent)
