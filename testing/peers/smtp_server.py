#!/usr/bin/python3
"""An SMTP server for tests that records every message it receives.

    smtp_server.py --port PORT --cert PEM --key KEY --dir DIR [--user U --password P]
                   [--log FILE] [--no-starttls] [--no-auth] [--silent]

Listens on 127.0.0.1:PORT, offers STARTTLS and accepts AUTH (PLAIN, LOGIN)
only after it, with the one user given. Each accepted message is written to
DIR as NNNN.eml (the data as received) and NNNN.json (mail from, recipients,
authenticated user), numbered from 0001, the JSON last so that a reader who
sees it finds the message complete.

--log appends "CONNECT" per connection and "AUTH <mechanism> tls=<yes|no>"
per login. The server can be made worse: --no-starttls never offers
STARTTLS (and offers AUTH without it), --no-auth offers no AUTH, and
--silent accepts connections but never greets, like a client talking plain
SMTP to an implicit-TLS port.
"""
import argparse
import asyncio
import json
import logging
import os
import signal
import ssl
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Log:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def write(self, line):
        if not self.path:
            return
        with self.lock, open(self.path, "a") as f:
            f.write(line + "\n")


class Recorder:
    def __init__(self, directory, offer_auth):
        self.directory = directory
        self.offer_auth = offer_auth
        self.count = 0
        self.lock = threading.Lock()

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.offer_auth:
            return responses
        return [r for r in responses if not r.startswith("250-AUTH")]

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            stem = os.path.join(self.directory, f"{self.count:04d}")
        with open(stem + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        meta = {"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                "user": session.auth_data if isinstance(session.auth_data, str) else None}
        with open(stem + ".json.tmp", "w") as f:
            json.dump(meta, f)
        os.rename(stem + ".json.tmp", stem + ".json")
        return "250 OK recorded"


class LoggingController(Controller):
    def __init__(self, log, *args, **kwargs):
        self.log = log
        super().__init__(*args, **kwargs)

    def factory(self):
        log = self.log

        class LoggingSMTP(SMTP):
            def connection_made(self, transport):
                log.write("CONNECT")
                super().connection_made(transport)

        return LoggingSMTP(self.handler, **self.SMTP_kwargs)


def run_silent(port, stop):
    async def hold(reader, writer):
        await reader.read()
        writer.close()

    async def serve():
        server = await asyncio.start_server(hold, "127.0.0.1", port)
        async with server:
            await asyncio.get_running_loop().run_in_executor(None, stop.wait)

    asyncio.run(serve())


def main():
    warnings.simplefilter("ignore")  # the worse servers are meant to be unsafe
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--user", default="user")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--log")
    ap.add_argument("--no-starttls", action="store_true")
    ap.add_argument("--no-auth", action="store_true")
    ap.add_argument("--silent", action="store_true")
    args = ap.parse_args()
    log = Log(args.log)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    if args.silent:
        run_silent(args.port, stop)
        return

    def authenticate(server, session, envelope, mechanism, auth_data):
        log.write(f"AUTH {mechanism} tls={'yes' if session.ssl else 'no'}")
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password)
        if ok:
            return AuthResult(success=True, auth_data=args.user)
        return AuthResult(success=False, handled=False)  # answered with 535

    context = None
    if not args.no_starttls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
    controller = LoggingController(log, Recorder(args.dir, not args.no_auth), hostname="127.0.0.1",
                                   port=args.port, tls_context=context, require_starttls=context is not None,
                                   auth_require_tls=context is not None, authenticator=authenticate,
                                   auth_required=not args.no_auth, data_size_limit=64 * 1024 * 1024)
    controller.start()
    stop.wait()
    controller.stop()


main()
