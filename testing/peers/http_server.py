#!/usr/bin/python3
"""A small HTTP(S) server with fixed answers for the outbound HTTP tests.

    http_server.py --port-file FILE --log FILE [--cert PEM --key KEY] [--eml-dir DIR]

It listens on 127.0.0.1 on a free port (TLS when --cert is given) and writes
the port to --port-file once it accepts connections. Every accepted
connection appends "CONNECT" to --log; every request appends one JSON line
{"method", "path", "headers": [[name, value], ...], "body"} (body as latin-1).

Paths:
  /echo                 200, the request as the JSON line above
  /status/N             status N with the body "status N"
  /redirect/N?to=PATH   302 to PATH after N further hops (N = 0: straight to PATH)
  /latin1               "café" in ISO-8859-1, declared in Content-Type
  /bad-utf8             invalid UTF-8 without a charset
  /bytes                the 256 byte values, application/octet-stream
  /empty                200 with an empty body
  /slow/MS              answers "slow" after MS milliseconds
  /silent               reads the request and never answers
  /eml/NAME             the file NAME of --eml-dir as message/rfc822
  /big/N                N bytes of "x"
  /login/STATUS/LOC/    STATUS with Location LOC (percent-decoded; "-" for none)
  /token/SWITCH         an OAuth token endpoint; SWITCH is one of
                        ok, no-expires, no-refresh, error (400 JSON),
                        html (200 page), string-expires, hang
"""
import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG_LOCK = threading.Lock()
HTML_PAGE = "<!DOCTYPE html><html><head><title>Sign in</title></head><body>" + "<p>Please sign in.</p>" * 20 + "</body></html>"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        line = {
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("latin-1"),
        }
        self.server.log(json.dumps(line))
        return line

    def answer(self, status, body, content_type="text/plain; charset=utf-8", extra=()):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        line = self.record(body)
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        head, args = parts[0], parts[1:]
        if head == "echo":
            self.answer(200, json.dumps(line).encode(), "application/json")
        elif head == "status":
            self.answer(int(args[0]), f"status {args[0]}".encode())
        elif head == "redirect":
            hops = int(args[0])
            target = urllib.parse.parse_qs(url.query)["to"][0]
            nxt = target if hops == 0 else f"/redirect/{hops - 1}?to={urllib.parse.quote(target)}"
            self.answer(302, b"moved", extra=[("Location", nxt)])
        elif head == "latin1":
            self.answer(200, "café".encode("latin-1"), "text/plain; charset=ISO-8859-1")
        elif head == "bad-utf8":
            self.answer(200, b"ok \xff\xfe end", "text/plain")
        elif head == "bytes":
            self.answer(200, bytes(range(256)), "application/octet-stream")
        elif head == "empty":
            self.answer(200, b"")
        elif head == "slow":
            time.sleep(int(args[0]) / 1000)
            self.answer(200, b"slow")
        elif head == "silent":
            time.sleep(3600)
        elif head == "eml":
            with open(os.path.join(self.server.eml_dir, os.path.basename(args[0])), "rb") as f:
                self.answer(200, f.read(), "message/rfc822")
        elif head == "big":
            self.answer(200, b"x" * int(args[0]), "application/octet-stream")
        elif head == "login":
            location = urllib.parse.unquote_to_bytes(args[1]).decode("latin-1")
            extra = [] if location == "-" else [("Location", location)]
            self.answer(int(args[0]), b"login", "text/html", extra)
        elif head == "token":
            self.token(args[0] if args else "ok")
        else:
            self.answer(404, b"no such path")

    def token(self, switch):
        grant = {"access_token": "at-1", "token_type": "Bearer", "refresh_token": "rt-1", "expires_in": 3600}
        if switch == "hang":
            time.sleep(3600)
            return
        if switch == "error":
            self.answer(400, b'{"error":"invalid_grant"}', "application/json")
            return
        if switch == "html":
            self.answer(200, HTML_PAGE.encode(), "text/html")
            return
        if switch == "no-expires":
            del grant["expires_in"]
        if switch == "no-refresh":
            del grant["refresh_token"]
        if switch == "string-expires":
            grant["expires_in"] = "3600"
            grant["id_token"] = "idt-secret"
        self.answer(200, json.dumps(grant).encode(), "application/json")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = do_OPTIONS = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, args):
        super().__init__(("127.0.0.1", 0), Handler)
        self.log_path = args.log
        self.eml_dir = args.eml_dir
        self.tls = None
        if args.cert:
            self.tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            self.tls.load_cert_chain(args.cert, args.key)

    def log(self, line):
        with LOG_LOCK, open(self.log_path, "a") as f:
            f.write(line + "\n")

    def finish_request(self, request, client_address):
        # Runs on the connection's own thread, so a slow handshake holds no one else.
        self.log("CONNECT")
        # Headers and body go out as separate writes; without this, Nagle and
        # the client's delayed ACK add 40 ms to every answer.
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.tls:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--eml-dir", default=".")
    args = p.parse_args()
    server = Server(args)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
