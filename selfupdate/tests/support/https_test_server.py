#!/usr/bin/python3
"""Loopback HTTPS (and plain HTTP) server for the self-update tests.

Usage: https_test_server.py --root DIR --cert CERT.pem --key KEY.pem

Listens on 127.0.0.1 on two free ports, one TLS and one plain, and prints one line
"READY <https_port> <http_port>" on stdout once both accept connections. Both serve the
same routes. <path> below is a file path relative to --root. Stops on SIGTERM/SIGINT.

Routes:
  /<path>                      the file, with Content-Length (404 when missing)
  /catalog.json[?version=V]    catalog of every file in ROOT/packages: one entry per file,
                               keyed by its name without extension, applicationId
                               "com.kolvanto.test.<key>", slug <key>, versionName V
                               (default "9.9.9"), versionCode derived from V, relative
                               packageUrl "packages/<file>", its sha256 and sizeBytes
  /echo-headers                JSON object of the request headers (names lower-cased)
  /status/<code>               empty reply with that status code
  /redirect/<n>/<path>         302 chain: n hops, each to /redirect/<n-1>/<path>, the last
                               to /<path>; absolute Location on the same scheme and port
  /redirect-relative/<path>    302 with the Location "/<path>" (no scheme or host)
  /redirect-http/<path>        302 to http://127.0.0.1:<http_port>/<path>
  /redirect-https/<path>       302 to https://127.0.0.1:<https_port>/<path>
  /throttle/<path>?rate=B      the file at about B bytes per second (default 65536),
                               with Content-Length
  /long/<path>?extra=N         the file followed by N extra bytes 'X' (default 65536);
                               Content-Length covers everything sent
  /short/<path>?cut=N[&lie=1]  only the first N bytes (default half); Content-Length is N,
                               or the full size with lie=1 (the connection then closes early)
  /nolength/<path>             the file without Content-Length, ended by closing
  /stall/<path>?after=N        Content-Length of the full file, the first N bytes (default
                               16384), then nothing until the client goes away (at most 120 s)
"""

import argparse
import hashlib
import http.server
import json
import os
import signal
import ssl
import sys
import threading
import time
import urllib.parse

ROOT = "."
PORTS = {"https": 0, "http": 0}


def version_code(version):
    pieces = (version.split("-")[0].split(".") + ["0", "0", "0"])[:3]
    numbers = []
    for piece in pieces:
        digits = ""
        for c in piece:
            if not c.isdigit():
                break
            digits += c
        numbers.append(int(digits or "0"))
    return numbers[0] * 10000 + numbers[1] * 100 + numbers[2]


def catalog(version):
    apps = {}
    folder = os.path.join(ROOT, "packages")
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    for name in names:
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        key = name.split(".")[0]
        apps[key] = {
            "applicationId": "com.kolvanto.test." + key,
            "slug": key,
            "versionName": version,
            "versionCode": version_code(version),
            "packageUrl": "packages/" + name,
            "sha256": hashlib.sha256(data).hexdigest(),
            "sizeBytes": len(data),
        }
    return {"apps": apps}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        pass

    def scheme(self):
        return "https" if isinstance(self.connection, ssl.SSLSocket) else "http"

    def read_file(self, rel):
        path = os.path.realpath(os.path.join(ROOT, rel))
        if not path.startswith(os.path.realpath(ROOT) + os.sep) or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def reply(self, status, body=b"", length=None, content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        return body

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def send_body(self, data, rate=None):
        try:
            if rate is None:
                self.wfile.write(data)
                return
            step = max(1, rate // 20)
            for offset in range(0, len(data), step):
                self.wfile.write(data[offset:offset + step])
                self.wfile.flush()
                time.sleep(step / rate)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def stall(self, data, after):
        self.reply(200, length=len(data))
        self.send_body(data[:after])
        self.wfile.flush()
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            time.sleep(0.2)
            try:
                self.connection.settimeout(0.01)
                if self.connection.recv(1) == b"":
                    return
            except (TimeoutError, BlockingIOError, ssl.SSLWantReadError):
                continue
            except (OSError, ssl.SSLError):
                return

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        parts = url.path.lstrip("/").split("/", 1)
        head, rest = parts[0], (parts[1] if len(parts) > 1 else "")

        if url.path == "/catalog.json":
            body = json.dumps(catalog(query.get("version", "9.9.9"))).encode()
            self.send_body(self.reply(200, body, len(body), "application/json"))
        elif url.path == "/echo-headers":
            headers = {k.lower(): v for k, v in self.headers.items()}
            body = json.dumps(headers).encode()
            self.send_body(self.reply(200, body, len(body), "application/json"))
        elif head == "status":
            self.reply(int(rest or "500"), length=0)
        elif head == "redirect":
            count, _, target = rest.partition("/")
            count = int(count)
            origin = "%s://127.0.0.1:%d" % (self.scheme(), PORTS[self.scheme()])
            nxt = "/redirect/%d/%s" % (count - 1, target) if count > 1 else "/" + target
            self.redirect(origin + nxt)
        elif head == "redirect-relative":
            self.redirect("/" + rest)
        elif head == "redirect-http":
            self.redirect("http://127.0.0.1:%d/%s" % (PORTS["http"], rest))
        elif head == "redirect-https":
            self.redirect("https://127.0.0.1:%d/%s" % (PORTS["https"], rest))
        else:
            self.serve_file(head, rest, query)

    def serve_file(self, head, rest, query):
        special = head in ("throttle", "long", "short", "nolength", "stall")
        data = self.read_file(rest if special else self.path.lstrip("/").split("?")[0])
        if data is None:
            self.send_body(self.reply(404, b"not found", 9, "text/plain"))
            return
        if head == "throttle":
            self.reply(200, length=len(data))
            self.send_body(data, int(query.get("rate", "65536")))
        elif head == "long":
            body = data + b"X" * int(query.get("extra", "65536"))
            self.send_body(self.reply(200, body, len(body)))
        elif head == "short":
            cut = int(query.get("cut", str(len(data) // 2)))
            announced = len(data) if query.get("lie") == "1" else cut
            self.send_body(self.reply(200, data[:cut], announced))
        elif head == "nolength":
            self.send_body(self.reply(200, data, None))
        elif head == "stall":
            self.stall(data, int(query.get("after", "16384")))
        else:
            self.send_body(self.reply(200, data, len(data)))


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    global ROOT
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()
    ROOT = os.path.realpath(args.root)

    http.server.ThreadingHTTPServer.daemon_threads = True
    tls = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    tls.socket = context.wrap_socket(tls.socket, server_side=True)
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    PORTS["https"] = tls.server_address[1]
    PORTS["http"] = plain.server_address[1]
    serve(tls)
    serve(plain)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    print("READY %d %d" % (PORTS["https"], PORTS["http"]), flush=True)
    stop.wait()
    sys.exit(0)


if __name__ == "__main__":
    main()
