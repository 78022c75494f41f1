# Link health as plain logic with an injected clock: keep-alive and reconnect timing,
# the link label, the robot indicator, robot id checks and readable connection errors.
kolvanto_add_test(link_health_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LinkHealthTest.cpp
    LIBS kolvanto_link GTest::gtest_main)
