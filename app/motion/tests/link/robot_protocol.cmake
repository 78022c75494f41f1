# Robot control protocol: pure codecs, the MqttClient against a real broker with an
# independent Python robot, and the simulated robot.
kolvanto_add_test(link_robot_protocol_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/RobotProtocolTest.cpp
    LIBS kolvanto_link GTest::gtest_main)
