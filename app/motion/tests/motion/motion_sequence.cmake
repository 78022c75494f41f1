# Keyframes, easing, evaluation and the motion file format (its music reference too),
# against the shipped model.
kolvanto_add_test(motion_sequence_test LABEL unit
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/MotionSequenceTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/MotionFileTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/KeyframeTimingTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/MusicReferenceTest.cpp
    LIBS kolvanto_motion_layer kolvanto_test_core_app kolvanto_test_resources)
