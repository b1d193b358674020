#!/usr/bin/python3
"""An SMTP server for tests that records every message it receives.

    smtp_server.py --port PORT --cert PEM --key KEY --dir DIR [--user U --password P]

Listens on 127.0.0.1:PORT, offers STARTTLS and accepts AUTH (PLAIN, LOGIN)
only after it, with the one user given. Each accepted message is written to
DIR as NNNN.eml (the data as received) and NNNN.json (mail from, recipients,
authenticated user), numbered from 0001, the JSON last so that a reader who
sees it finds the message complete.
"""
import argparse
import json
import os
import signal
import ssl
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Recorder:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0
        self.lock = threading.Lock()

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


def main():
    warnings.simplefilter("ignore", DeprecationWarning)
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--user", default="user")
    ap.add_argument("--password", default="secret")
    args = ap.parse_args()

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password)
        if ok:
            return AuthResult(success=True, auth_data=args.user)
        return AuthResult(success=False, handled=False)  # answered with 535

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    controller = Controller(Recorder(args.dir), hostname="127.0.0.1", port=args.port,
                            tls_context=context, require_starttls=True, auth_require_tls=True,
                            authenticator=authenticate, auth_required=True)
    controller.start()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    controller.stop()


main()
