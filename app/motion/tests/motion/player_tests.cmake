# Motion player and library tests.
kolvanto_add_test(motion_player_timing_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MotionPlayerTimingTest.cpp
    LIBS kolvanto_motion_layer kolvanto_test_core_app Qt6::Test)

# What the player sends and when, against a recording link on a clock the test moves.
kolvanto_add_test(motion_player_transmit_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MotionPlayerTransmitTest.cpp
    LIBS kolvanto_motion_layer kolvanto_test_core_app)

add_library(motion_library_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/LibraryTestSupport.cpp)
target_link_libraries(motion_library_test_support PUBLIC kolvanto_motion_layer GTest::gtest)

kolvanto_add_test(motion_library_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MotionLibraryTest.cpp
    LIBS motion_library_test_support kolvanto_test_core_app kolvanto_test_resources)

kolvanto_add_test(motion_data_safety_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MotionDataSafetyTest.cpp
    LIBS motion_library_test_support kolvanto_test_core_app kolvanto_test_resources)

kolvanto_add_test(motion_player_streaming_test LABEL link TIMEOUT 240
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MotionPlayerStreamingTest.cpp
    LIBS kolvanto_motion_layer kolvanto_link kolvanto_test_core_app Qt6::Test)
