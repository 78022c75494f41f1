#pragma once

// The studio's own minimal MQTT 3.1.1 client: a C-style interface of free
// functions over an opaque handle. Each handle owns one network thread that
// connects, sends queued packets, pings, reconnects and runs the callbacks.
// Nothing here touches the network on the caller's thread.

struct mosquitto;

// A received PUBLISH; valid only for the duration of the message callback.
struct mosquitto_message
{
    int mid;       // 0 for QoS 0
    char* topic;   // NUL-terminated
    void* payload; // payloadLength bytes, not NUL-terminated; null when empty
    int payloadLength;
    int qos; // 0..3 as read from the fixed header
    bool retain;
};

// Result codes; mosquitto_strerror gives their texts.
enum mosq_err_t
{
    MOSQ_ERR_SUCCESS = 0,
    MOSQ_ERR_NOMEM = 1,
    MOSQ_ERR_PROTOCOL = 2,
    MOSQ_ERR_INVAL = 3,
    MOSQ_ERR_NO_CONN = 4,
    MOSQ_ERR_CONN_REFUSED = 5,
    MOSQ_ERR_NOT_FOUND = 6,
    MOSQ_ERR_CONN_LOST = 7,
    MOSQ_ERR_TLS = 8,
    MOSQ_ERR_PAYLOAD_SIZE = 9,
    MOSQ_ERR_NOT_SUPPORTED = 10,
    MOSQ_ERR_AUTH = 11,
    MOSQ_ERR_ACL_DENIED = 12,
    MOSQ_ERR_UNKNOWN = 13,
    MOSQ_ERR_ERRNO = 14,
};

// Why the latest connection attempt got no session; mosquitto_connect_failure tells it
// inside the connect callback, where the code alone cannot (5 is both "no TCP connection"
// and the broker's "not authorised").
enum mosq_connect_failure
{
    MOSQ_FAIL_NONE = 0,
    MOSQ_FAIL_LOOKUP = 1,     // the host name was not found
    MOSQ_FAIL_REFUSED = 2,    // nothing listens on the port
    MOSQ_FAIL_NO_ANSWER = 3,  // no TCP answer in time, or the network is unreachable
    MOSQ_FAIL_BROKER = 4,     // the broker refused in its CONNACK (the callback's code)
    MOSQ_FAIL_NO_CONNACK = 5, // TCP was accepted, but no CONNACK came in time (or at all)
};

// Callbacks run on the network thread with the handle's user data. They may
// call mosquitto_subscribe, mosquitto_publish and the setters, but never
// mosquitto_loop_stop or mosquitto_destroy.
using mosquitto_connect_callback = void (*)(mosquitto*, void* userData, int code);
using mosquitto_disconnect_callback = void (*)(mosquitto*, void* userData, int code);
using mosquitto_publish_callback = void (*)(mosquitto*, void* userData, int mid);
using mosquitto_message_callback = void (*)(mosquitto*, void* userData,
                                            const mosquitto_message* message);

// Process-wide socket-library reference count.
int mosquitto_lib_init();
int mosquitto_lib_cleanup();

// Never returns null. A null or empty id yields "kolvanto-<pid>-<n>".
mosquitto* mosquitto_new(const char* id, bool cleanSession, void* userData);
// Stops and joins the network thread, then frees the handle. Not from a callback.
void mosquitto_destroy(mosquitto* mosq);

int mosquitto_username_pw_set(mosquitto* mosq, const char* username, const char* password);
void mosquitto_connect_callback_set(mosquitto* mosq, mosquitto_connect_callback callback);
void mosquitto_disconnect_callback_set(mosquitto* mosq, mosquitto_disconnect_callback callback);
void mosquitto_publish_callback_set(mosquitto* mosq, mosquitto_publish_callback callback);
void mosquitto_message_callback_set(mosquitto* mosq, mosquitto_message_callback callback);
// Recorded only; the retry timing of the network thread is fixed.
int mosquitto_reconnect_delay_set(mosquitto* mosq, int delay, int delayMax, bool exponential);

// Records the broker and asks for a connection; the network thread makes it.
int mosquitto_connect_async(mosquitto* mosq, const char* host, int port, int keepalive);
int mosquitto_connect(mosquitto* mosq, const char* host, int port, int keepalive);
int mosquitto_disconnect(mosquitto* mosq);
int mosquitto_connect_failure(mosquitto* mosq);

int mosquitto_loop_start(mosquitto* mosq);
int mosquitto_loop_stop(mosquitto* mosq, bool force);

const char* mosquitto_strerror(int code);

// Both queue a packet for the network thread; 4 unless a session is live.
int mosquitto_subscribe(mosquitto* mosq, int* mid, const char* topic, int qos);
int mosquitto_publish(mosquitto* mosq, int* mid, const char* topic, int payloadLength,
                      const void* payload, int qos, bool retain);
