brevio_benchmark(library SOURCES ${CMAKE_CURRENT_LIST_DIR}/LibraryBench.cpp DEPS library LIBS Qt6::Widgets)
