# The roofline runs oneDNN's matmul bare, beside the engine's own use of it; the
# tests' relative error judges the bf16 encoder where no unit times it.
brevio_benchmark(whisper_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/WhisperEngineBench.cpp
  ${PROJECT_SOURCE_DIR}/tests/platform/whisper/TinyWhisperModel.cpp DEPS platform LIBS PkgConfig::OPENBLAS Brevio::dnnl gomp GTest::gtest)
