#!/usr/bin/python3
"""Independent stand-in for the robot, built on paho-mqtt (run with /usr/bin/python3).

It subscribes to the robot's control topic and records every message it receives, and
publishes telemetry on the robot's status topic when told to. With --listen status it
plays the studio's side instead: it records the status topic (for testing a robot) and
"rawtopic" sends control messages.

Output (stdout, or --out FILE; one line each, flushed at once):
  READY                          subscribed (again after each reconnect)
  RX <monotonic_ns> <hex>        a message on the listened topic; the time is CLOCK_MONOTONIC in ns,
                                 the same clock as std::chrono::steady_clock on Linux
  PUB <n>                        the n-th telemetry command was written to the socket
  ERR <text>                     a command could not be understood
  DISCONNECTED                   the broker connection was lost (paho reconnects)

Commands (stdin lines, and --publish arguments run in order once READY):
  binary CH=VAL [CH=VAL ...]     KVB1 telemetry with one servo entry per pair
  channel CH VAL                 {"channel": CH, "pos": VAL}
  pwm CH VAL                     {"channel": CH, "pwm": VAL}
  servos V0 [V1 ...]             {"servos": [V0, V1, ...]}
  array V0 [V1 ...]              [V0, V1, ...]
  raw HEX                        the bytes HEX, verbatim, on the status topic
  rawtopic TOPIC HEX             the bytes HEX on any topic
  quit                           disconnect and exit (end of stdin does the same)
"""

import argparse
import json
import struct
import sys
import threading
import time

import paho.mqtt.client as mqtt

PREFIX = "robot/kolvanto/"


class Peer:
    def __init__(self, args, out):
        self.args = args
        self.out = out
        self.out_lock = threading.Lock()
        self.ready = threading.Event()
        self.published = 0
        self.control = PREFIX + args.robot_id + "/control"
        self.status = PREFIX + args.robot_id + "/status"
        if hasattr(mqtt, "CallbackAPIVersion"):
            self.client = mqtt.Client(mqtt.CallbackAPIVersion.VERSION1, client_id=args.client_id)
        else:
            self.client = mqtt.Client(client_id=args.client_id)
        self.client.reconnect_delay_set(min_delay=1, max_delay=1)
        self.client.on_connect = self.on_connect
        self.client.on_disconnect = self.on_disconnect
        self.client.on_subscribe = self.on_subscribe
        self.client.on_message = self.on_message
        self.client.on_publish = self.on_publish

    def emit(self, line):
        with self.out_lock:
            self.out.write(line + "\n")
            self.out.flush()

    def on_connect(self, client, userdata, flags, rc):
        if rc == 0:
            client.subscribe(self.status if self.args.listen == "status" else self.control, qos=0)

    def on_disconnect(self, client, userdata, rc):
        self.emit("DISCONNECTED")

    def on_subscribe(self, client, userdata, mid, granted_qos):
        self.emit("READY")
        self.ready.set()

    def on_message(self, client, userdata, message):
        stamp = time.monotonic_ns()
        self.emit("RX %d %s" % (stamp, message.payload.hex().upper()))

    def on_publish(self, client, userdata, mid):
        self.published += 1
        self.emit("PUB %d" % self.published)

    def payload_for(self, words):
        kind, rest = words[0], words[1:]
        if kind == "binary":
            body = b""
            for pair in rest:
                channel, value = pair.split("=")
                body += struct.pack("<BBBh", 3, 3, int(channel), int(value))
            return self.status, b"KVB1" + bytes([1, len(body)]) + body
        if kind in ("channel", "pwm"):
            key = "pos" if kind == "channel" else "pwm"
            text = json.dumps({"channel": int(rest[0]), key: json.loads(rest[1])})
            return self.status, text.encode()
        if kind == "servos":
            return self.status, json.dumps({"servos": [json.loads(v) for v in rest]}).encode()
        if kind == "array":
            return self.status, json.dumps([json.loads(v) for v in rest]).encode()
        if kind == "raw":
            return self.status, bytes.fromhex(rest[0] if rest else "")
        if kind == "rawtopic":
            return rest[0], bytes.fromhex(rest[1] if len(rest) > 1 else "")
        raise ValueError("unknown command " + kind)

    def run_command(self, line):
        words = line.split()
        if not words:
            return True
        if words[0] == "quit":
            return False
        try:
            topic, payload = self.payload_for(words)
        except (ValueError, IndexError, struct.error) as error:
            self.emit("ERR %s" % error)
            return True
        self.client.publish(topic, payload, qos=0, retain=False)
        return True

    def run(self):
        self.client.connect_async(self.args.host, self.args.port, keepalive=30)
        self.client.loop_start()
        if not self.ready.wait(self.args.ready_timeout):
            self.emit("ERR no subscription within %.0f s" % self.args.ready_timeout)
            self.client.loop_stop()
            return 1
        for command in self.args.publish:
            self.run_command(command)
        for line in sys.stdin:
            if not self.run_command(line):
                break
        self.client.disconnect()
        self.client.loop_stop()
        return 0


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1", help="broker host (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=1883, help="broker port (default 1883)")
    parser.add_argument("--robot-id", default="kolvanto", help="robot id (default kolvanto)")
    parser.add_argument("--client-id", default="", help="MQTT client id (default: random)")
    parser.add_argument("--listen", choices=("control", "status"), default="control",
                        help="topic to record (default control: act as the robot)")
    parser.add_argument("--out", help="write the output lines to this file instead of stdout")
    parser.add_argument("--publish", action="append", default=[], metavar="COMMAND",
                        help="a command to run once subscribed (repeatable)")
    parser.add_argument("--ready-timeout", type=float, default=20.0,
                        help="seconds to wait for the first subscription (default 20)")
    args = parser.parse_args()
    out = open(args.out, "w") if args.out else sys.stdout
    try:
        return Peer(args, out).run()
    finally:
        if out is not sys.stdout:
            out.close()


if __name__ == "__main__":
    sys.exit(main())
