brevio_benchmark(model_file_hold SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModelFileHoldBench.cpp DEPS platform
  LIBS PkgConfig::OPENBLAS Brevio::dnnl gomp)
