# The real-shape random checkpoint is written once by the tiny-model script (torch under Debian's python);
# BREVIO_REAL_PARAKEET, set by ./scripts/test, names the published weights to load instead.
brevio_benchmark(parakeet_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/ParakeetEngineBench.cpp
  ${PROJECT_SOURCE_DIR}/tests/platform/whisper/TinyWhisperModel.cpp DEPS platform)
target_compile_definitions(bench_parakeet_engine PRIVATE
  BREVIO_PARAKEET_TINY_MODEL="${PROJECT_SOURCE_DIR}/tests/platform/parakeet/make_tiny_parakeet.py"
  BREVIO_REFERENCE_PYTHON="/usr/bin/python3")
