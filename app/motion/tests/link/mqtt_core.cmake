# MQTT client core: pure framing and API checks, then the network thread against a
# private mosquitto broker and raw TCP peers.
kolvanto_add_test(link_mqtt_packet_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MqttPacketTest.cpp
    LIBS kolvanto_link GTest::gtest_main)
kolvanto_add_test(link_mqtt_core_test LABEL link
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MqttCoreLinkTest.cpp
    LIBS kolvanto_link kolvanto_test_support GTest::gtest_main
    TIMEOUT 180)
