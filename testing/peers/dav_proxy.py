#!/usr/bin/python3
"""A recording proxy in front of Radicale for the CalDAV/CardDAV tests.

    dav_proxy.py --port-file FILE --log FILE --script FILE --upstream PORT
                 --user NAME --password PASSWORD [--bearer TOKEN ...]

It listens on 127.0.0.1 on a free port and writes the port to --port-file
once it accepts connections. Every accepted connection appends "CONNECT" to
--log; every request appends one JSON line {"method", "url", "depth", "body",
"authorization", "if_match", "if_none_match"} (absent headers as null, the
body as UTF-8 with replacement); every answer sent appends "ANSWER <bytes>",
the size of its body.

Requests go on to Radicale on 127.0.0.1:--upstream. A bearer token named by
--bearer (the tokens the test token endpoint hands out) is swapped for the
basic credentials of --user; any other Authorization goes on as it came.

--script names a JSON file, read for every request, holding a list of rules
{"method"?, "path"?, "depth"?, "action", "status"?, "body"?, "content_type"?};
the first rule whose method, path (exact, without the query) and Depth match
decides:
  "canned"  answer status and body instead of Radicale
  "silent"  read the request and never answer
  "drop"    close the connection without an answer
A missing or empty file forwards everything.
"""
import argparse
import base64
import http.client
import json
import os
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG_LOCK = threading.Lock()
HOP_HEADERS = {"connection", "keep-alive", "transfer-encoding", "content-length", "host", "x-remote-user"}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def rules(self):
        try:
            with open(self.server.script_path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return []

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.server.log(json.dumps({
            "method": self.command,
            "url": self.path,
            "depth": self.headers.get("Depth"),
            "body": body.decode("utf-8", "replace"),
            "authorization": self.headers.get("Authorization"),
            "if_match": self.headers.get("If-Match"),
            "if_none_match": self.headers.get("If-None-Match"),
        }))
        path = urllib.parse.urlsplit(self.path).path
        for rule in self.rules():
            if (rule.get("method", self.command) != self.command or rule.get("path", path) != path
                    or rule.get("depth", self.headers.get("Depth")) != self.headers.get("Depth")):
                continue
            action = rule["action"]
            if action == "silent":
                time.sleep(3600)
                return
            if action == "drop":
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            self.answer(rule.get("status", 200), rule.get("body", "").encode(),
                        [("Content-Type", rule.get("content_type", "application/xml; charset=utf-8"))])
            return
        self.forward(body)

    def answer(self, status, body, headers):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.server.log(f"ANSWER {len(body)}")

    def forward(self, body):
        headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_HEADERS}
        auth = self.headers.get("Authorization", "")
        if auth.startswith("Bearer ") and auth[7:] in self.server.bearer:
            headers["Authorization"] = "Basic " + self.server.basic
        upstream = http.client.HTTPConnection("127.0.0.1", self.server.upstream)
        try:
            upstream.request(self.command, self.path, body=body, headers=headers)
            reply = upstream.getresponse()
            data = reply.read()
            kept = [(k, v) for k, v in reply.getheaders() if k.lower() not in HOP_HEADERS]
            self.answer(reply.status, data, kept)
        finally:
            upstream.close()

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = handle_any
    do_PROPFIND = do_PROPPATCH = do_REPORT = do_MKCOL = do_MKCALENDAR = do_MOVE = do_COPY = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, args):
        super().__init__(("127.0.0.1", 0), Handler)
        self.log_path = args.log
        self.script_path = args.script
        self.upstream = args.upstream
        self.bearer = set(args.bearer or [])
        self.basic = base64.b64encode(f"{args.user}:{args.password}".encode()).decode()

    def log(self, line):
        with LOG_LOCK, open(self.log_path, "a") as f:
            f.write(line + "\n")

    def finish_request(self, request, client_address):
        self.log("CONNECT")
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        super().finish_request(request, client_address)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--script", required=True)
    p.add_argument("--upstream", type=int, required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--bearer", action="append")
    args = p.parse_args()
    server = Server(args)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
