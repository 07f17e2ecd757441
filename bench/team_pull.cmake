brevio_benchmark(team_pull QT_MAIN SOURCES ${CMAKE_CURRENT_LIST_DIR}/TeamPullBench.cpp
  DEPS team LIBS brevio_fake_team_service Qt6::Network)
