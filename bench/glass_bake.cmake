brevio_benchmark(glass_bake QT_MAIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlassBakeBench.cpp DEPS ui)
