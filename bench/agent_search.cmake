brevio_benchmark(agent_search SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AgentSearchBench.cpp DEPS agent)
