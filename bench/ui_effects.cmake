brevio_benchmark(ui_effects SOURCES ${CMAKE_CURRENT_LIST_DIR}/UiEffectsBench.cpp DEPS ui)
