#!/usr/bin/env python3
"""HTTPS stub for the Slack tests.

Listens on 127.0.0.1 with the given certificate; every POST is written to the folder as NNN.json
(path, content type and body) and answered with the given status and "ok". --delay holds each
answer back, for time-out tests. Writes "ready" into the folder once it listens; stops on SIGTERM.
"""
import argparse
import http.server
import json
import os
import signal
import ssl
import sys
import threading
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--folder", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--status", type=int, default=200)
    ap.add_argument("--delay", type=float, default=0)
    args = ap.parse_args()
    counter = {"n": 0}
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            with lock:
                counter["n"] += 1
                base = os.path.join(args.folder, "%03d" % counter["n"])
            record = {"path": self.path, "content_type": self.headers.get("Content-Type"),
                      "body": body.decode("utf-8", "replace")}
            with open(base + ".tmp", "w", encoding="utf-8") as f:
                json.dump(record, f, ensure_ascii=False)
            os.rename(base + ".tmp", base + ".json")
            if args.delay:
                time.sleep(args.delay)
            reply = b"ok" if args.status == 200 else b"invalid_payload"
            self.send_response(args.status)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    with open(os.path.join(args.folder, "ready"), "w") as f:
        f.write(str(os.getpid()))
    server.serve_forever()
    sys.exit(0)


if __name__ == "__main__":
    main()
