brevio_benchmark(screen_context SOURCES ${CMAKE_CURRENT_LIST_DIR}/ScreenContextBench.cpp DEPS screen LIBS Qt6::Gui)
