# The roofline runs oneDNN's matmul bare (bf16, or fp32 without bf16 units), beside the engine's encoder.
brevio_benchmark(encoder_roofline SOURCES ${CMAKE_CURRENT_LIST_DIR}/EncoderRooflineBench.cpp
  ${PROJECT_SOURCE_DIR}/tests/platform/whisper/TinyWhisperModel.cpp DEPS platform LIBS Brevio::dnnl gomp GTest::gtest)
