# Robot control protocol: pure codecs, the MqttClient against a real broker with an
# independent Python robot, and the simulated robot.
kolvanto_add_test(link_robot_protocol_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/RobotProtocolTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/LinkTestFrames.cpp ${CMAKE_CURRENT_LIST_DIR}/LinkTestFrames.h
    LIBS kolvanto_link GTest::gtest_main)

set(LINK_CLIENT_TEST_SUPPORT
    ${CMAKE_CURRENT_LIST_DIR}/LinkTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/LinkTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/LinkTestFrames.cpp ${CMAKE_CURRENT_LIST_DIR}/LinkTestFrames.h)

kolvanto_add_test(link_mqtt_client_test LABEL link TIMEOUT 240
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MqttClientTest.cpp ${LINK_CLIENT_TEST_SUPPORT}
    LIBS kolvanto_link kolvanto_test_core_app)

kolvanto_add_test(link_robot_sim_test LABEL link TIMEOUT 120
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/RobotSimTest.cpp ${LINK_CLIENT_TEST_SUPPORT}
    LIBS kolvanto_link kolvanto_test_core_app kolvanto_test_shipped_model)
target_compile_definitions(link_robot_sim_test PRIVATE KOLVANTO_DEFAULT_BINARY_DIR="${PROJECT_BINARY_DIR}")
# The simulator is defined later (tools/); the dependency is resolved at generate time.
add_dependencies(link_robot_sim_test kolvanto_robot_sim)

# The servo model the simulator and the physics preview share, and the simulator's pose
# command, stepped without a network.
kolvanto_add_test(link_servo_simulation_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServoSimulationTest.cpp
    LIBS kolvanto_robot_sim_servo kolvanto_test_shipped_model)
