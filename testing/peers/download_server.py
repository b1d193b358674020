#!/usr/bin/python3
"""A plain HTTP server on loopback for the download tests.

    download_server.py --port PORT --routes ROUTES.json

ROUTES.json maps a path to its answer: {"/a.pdf": {"status": 200, "type":
"application/pdf", "body": "%PDF-1.4 ...", "location": "...", "short": 100}}.
"body" is text (sent as UTF-8); "location" adds that header (for redirects);
"short" announces that many more bytes than are sent and closes the
connection, so the body breaks off after the head. Unknown paths answer 404.
Every request's path and headers are appended to ROUTES.json + ".log", one
JSON line each.
"""
import argparse
import json
import signal
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--routes", required=True)
    args = parser.parse_args()
    with open(args.routes, encoding="utf-8") as f:
        routes = json.load(f)
    log_path = args.routes + ".log"

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": self.path, "headers": dict(self.headers)}) + "\n")
            route = routes.get(self.path, {"status": 404, "type": "text/html", "body": "<h1>Not found</h1>"})
            body = route.get("body", "").encode("utf-8")
            self.send_response(route.get("status", 200))
            if "type" in route:
                self.send_header("Content-Type", route["type"])
            if "location" in route:
                self.send_header("Location", route["location"])
            self.send_header("Content-Length", str(len(body) + route.get("short", 0)))
            self.end_headers()
            self.wfile.write(body)
            if route.get("short"):
                self.wfile.flush()
                self.close_connection = True

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server.serve_forever()


if __name__ == "__main__":
    main()
