# Keyframes, easing, evaluation and the motion file format, against the shipped model.
kolvanto_add_test(motion_sequence_test LABEL unit
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/../robot/ModelTestMain.cpp
        ${CMAKE_CURRENT_LIST_DIR}/MotionSequenceTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/MotionFileTest.cpp
    LIBS kolvanto_model motion_resources Qt6::Core)
target_include_directories(motion_sequence_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../robot)
