#!/usr/bin/python3
"""A stand-in of the Google Calendar API v3 paths the calendar side uses.

    google_calendar.py --port-file FILE --log FILE [--bearer TOKEN ...]

It listens on 127.0.0.1 on a free port and writes the port to --port-file
once it accepts connections. Every API request appends one JSON line
{"method", "path", "query": {name: value}, "authorization", "body"} to --log.
A request without "Authorization: Bearer T" for a T named by --bearer (the
tokens the test token endpoint hands out) is answered 401.

API paths (under /calendar/v3):
  GET    /users/me/calendarList        maxResults, pageToken
  GET    /calendars/C/events           maxResults, pageToken, iCalUID, and
                                       timeMin, timeMax, singleEvents,
                                       orderBy, showDeleted (recorded only)
  POST   /calendars/C/events           a new event: id and iCalUID given
  GET    /calendars/C/events/E
  PUT    /calendars/C/events/E         replaces the whole event
  DELETE /calendars/C/events/E         204; 410 for an unknown event

Control paths (no token needed, not logged):
  PUT /control/state    {"calendars": [...], "events": {C: [...]},
                         "switches": {...}} replaces everything
  GET /control/state    the same object as it stands now

Switches: "emptyNextPageToken" (a last page still carries ""), "errorPage"
{"page": N, "status": S} (the N-th page of any list, from 1, answers S),
"notJson" (every API answer is an HTML page), "endlessTokens" (every page
carries a next page token), "createAnswer" (the body a POST
answers instead of the stored event), "methodStatus" {METHOD: S} (every
request of that method on an event answers S after it is recorded).
"""
import argparse
import json
import os
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PREFIX = "/calendar/v3"


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.data = {"calendars": [], "events": {}, "switches": {}}
        self.next_id = 1


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, value=None, raw=None, content_type="application/json"):
        body = raw if raw is not None else (b"" if value is None else json.dumps(value).encode())
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        # Segments are decoded one by one: an id may hold an encoded "/".
        segments = [urllib.parse.unquote(s) for s in url.path.split("/")[1:]]
        body = self.read_body()
        state = self.server.state
        if segments[:1] == ["control"]:
            return self.control(state, body)
        with self.server.log_lock, open(self.server.log_path, "a") as log:
            log.write(json.dumps({
                "method": self.command,
                "path": url.path,
                "query": query,
                "authorization": self.headers.get("Authorization"),
                "body": body.decode("utf-8", "replace"),
            }) + "\n")
        auth = self.headers.get("Authorization") or ""
        if not auth.startswith("Bearer ") or auth[len("Bearer "):] not in self.server.bearer:
            return self.answer(401, {"error": {"code": 401, "message": "Invalid Credentials"}})
        with state.lock:
            switches = state.data.get("switches", {})
            if switches.get("notJson"):
                return self.answer(200, raw=b"<html><body>Sign in</body></html>", content_type="text/html")
            if not url.path.startswith(PREFIX + "/"):
                return self.answer(404, {"error": {"code": 404, "message": "Not Found"}})
            rest = segments[2:]
            if rest[:3] == ["users", "me", "calendarList"] and self.command == "GET":
                return self.page(state.data["calendars"], query, switches)
            if len(rest) >= 3 and rest[0] == "calendars" and rest[2] == "events":
                return self.events(state, rest[1], rest[3] if len(rest) > 3 else None, query, body, switches)
            return self.answer(404, {"error": {"code": 404, "message": "Not Found"}})

    def page(self, items, query, switches):
        size = int(query.get("maxResults") or 250)
        token = query.get("pageToken") or "0"
        start = int(token) if token.isdigit() else 0
        number = start // size + 1 if size else 1
        failing = switches.get("errorPage")
        if failing and failing.get("page") == number:
            status = failing.get("status", 500)
            return self.answer(status, {"error": {"code": status, "message": "Backend Error"}})
        answer = {"items": items[start:start + size]}
        if switches.get("endlessTokens"):
            answer["nextPageToken"] = "again"
        elif start + size < len(items):
            answer["nextPageToken"] = str(start + size)
        elif switches.get("emptyNextPageToken"):
            answer["nextPageToken"] = ""
        return self.answer(200, answer)

    def events(self, state, calendar, event_id, query, body, switches):
        forced = switches.get("methodStatus", {}).get(self.command)
        if forced and (event_id is not None or self.command == "POST"):
            return self.answer(forced, {"error": {"code": forced, "message": "Forced"}})
        stored = state.data["events"].setdefault(calendar, [])
        if event_id is None:
            if self.command == "GET":
                items = stored
                if "iCalUID" in query:
                    items = [e for e in stored if e.get("iCalUID") == query["iCalUID"]]
                return self.page(items, query, switches)
            if self.command == "POST":
                event = json.loads(body or b"{}")
                event["id"] = "ev%d" % state.next_id
                state.next_id += 1
                event.setdefault("iCalUID", event["id"] + "@google.com")
                stored.append(event)
                if "createAnswer" in switches:
                    return self.answer(200, raw=switches["createAnswer"].encode())
                return self.answer(200, event)
            return self.answer(405, {"error": {"code": 405, "message": "Method Not Allowed"}})
        index = next((i for i, e in enumerate(stored) if e.get("id") == event_id), None)
        if index is None:
            return self.answer(404 if self.command != "DELETE" else 410,
                               {"error": {"code": 404, "message": "Not Found"}})
        if self.command == "GET":
            return self.answer(200, stored[index])
        if self.command == "PUT":
            event = json.loads(body or b"{}")
            event["id"] = event_id
            event.setdefault("iCalUID", stored[index].get("iCalUID"))
            stored[index] = event
            return self.answer(200, event)
        if self.command == "DELETE":
            del stored[index]
            return self.answer(204)
        return self.answer(405, {"error": {"code": 405, "message": "Method Not Allowed"}})

    def control(self, state, body):
        with state.lock:
            if self.command == "PUT":
                state.data = json.loads(body)
                state.data.setdefault("calendars", [])
                state.data.setdefault("events", {})
                state.data.setdefault("switches", {})
            return self.answer(200, state.data)

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--bearer", action="append", default=[])
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.state = State()
    server.bearer = set(args.bearer)
    server.log_path = args.log
    server.log_lock = threading.Lock()
    open(args.log, "w").close()
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
