# Robot control protocol: pure codecs, the MqttClient against a real broker with an
# independent Python robot, and the simulated robot.
kolvanto_add_test(link_robot_protocol_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/RobotProtocolTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/LinkTestFrames.cpp ${CMAKE_CURRENT_LIST_DIR}/LinkTestFrames.h
    LIBS kolvanto_link GTest::gtest_main)

# The paho robot peer's driver, for any test folder that needs the independent robot.
add_library(kolvanto_robot_peer STATIC
    ${CMAKE_CURRENT_LIST_DIR}/RobotPeerProcess.cpp ${CMAKE_CURRENT_LIST_DIR}/RobotPeerProcess.h)
target_include_directories(kolvanto_robot_peer PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(kolvanto_robot_peer PRIVATE KOLVANTO_DEFAULT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(kolvanto_robot_peer PUBLIC Threads::Threads)

kolvanto_add_test(link_mqtt_client_test LABEL link TIMEOUT 240
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MqttClientTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/LinkTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/LinkTestSupport.h
            ${CMAKE_CURRENT_LIST_DIR}/LinkTestFrames.cpp ${CMAKE_CURRENT_LIST_DIR}/LinkTestFrames.h
            ${CMAKE_CURRENT_LIST_DIR}/LinkTestMain.cpp
    LIBS kolvanto_link kolvanto_robot_peer kolvanto_test_support Qt6::Core)

kolvanto_add_test(link_robot_sim_test LABEL link TIMEOUT 120
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/RobotSimTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/LinkTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/LinkTestSupport.h
            ${CMAKE_CURRENT_LIST_DIR}/LinkTestFrames.cpp ${CMAKE_CURRENT_LIST_DIR}/LinkTestFrames.h
            ${CMAKE_CURRENT_LIST_DIR}/LinkTestMain.cpp
    LIBS kolvanto_link kolvanto_robot_peer kolvanto_test_support Qt6::Core)
target_compile_definitions(link_robot_sim_test PRIVATE KOLVANTO_DEFAULT_BINARY_DIR="${PROJECT_BINARY_DIR}")
# The simulator is defined later (tools/); the dependency is resolved at generate time.
add_dependencies(link_robot_sim_test kolvanto_robot_sim)
