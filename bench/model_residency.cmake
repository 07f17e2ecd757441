# Each case loads published weights that ./scripts/test exports (BREVIO_REAL_*); one case at a time.
brevio_benchmark(model_residency SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModelResidencyBench.cpp DEPS platform)
