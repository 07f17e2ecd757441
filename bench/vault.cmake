brevio_benchmark(vault QT_MAIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/VaultBench.cpp DEPS vault LIBS Qt6::Core)
