#!/usr/bin/python3
"""A scripted IMAP server for the failures a real server will not produce.

    scripted_imap.py --script FILE --cert PEM --key KEY --port-file FILE --log FILE

It listens on 127.0.0.1 on a free port and writes the port to --port-file
once it accepts connections. The script is JSON:

    {"tls": true,            # false: accept TCP but never answer the TLS handshake
     "greeting": true,       # false: complete TLS, then say nothing
     "login": ["user", "password"],
     "replies": {"NOOP": ["BAD Unknown command", "OK done"], "IDLE": ["silent"]}}

A reply list belongs to a command verb ("NOOP", "UID MOVE", ...); its entries
are used in turn across all connections and the last one repeats. An entry is
the tagged answer without its tag; lines before it that begin with "* " are
sent untagged first. "silent" never answers, "close" drops the connection.
IDLE answers "+ idling" and then "OK" after DONE unless told otherwise;
commands without a rule are answered "OK done" (SELECT with a small mailbox).
Every connection and command line is appended to --log.
"""
import argparse
import asyncio
import json
import os
import ssl

DEFAULTS = {
    "SELECT": "* 2 EXISTS\n* OK [UIDVALIDITY 7] ok\n* OK [UIDNEXT 3] ok\nOK [READ-WRITE] selected",
    "EXAMINE": "* 2 EXISTS\n* OK [UIDVALIDITY 7] ok\nOK [READ-ONLY] examined",
    "CAPABILITY": "* CAPABILITY IMAP4rev1 IDLE MOVE UIDPLUS\nOK done",
}
CAPS = "IMAP4rev1 IDLE MOVE UIDPLUS"


class Script:
    def __init__(self, data):
        self.data = data
        self.used = {}

    def reply(self, verb):
        entries = self.data.get("replies", {}).get(verb)
        if not entries:
            return DEFAULTS.get(verb, "OK done")
        n = self.used.get(verb, 0)
        self.used[verb] = n + 1
        return entries[min(n, len(entries) - 1)]


def verb_of(words):
    if not words:
        return ""
    verb = words[0].upper()
    if verb == "UID" and len(words) > 1:
        verb += " " + words[1].upper()
    return verb


async def read_command(reader):
    """One command line, with any literals it carries (LITERAL+ or synchronising)."""
    line = await reader.readline()
    if not line:
        return None, None
    head = line.rstrip(b"\r\n")
    if head.endswith(b"}") and b"{" in head:
        count = head[head.rindex(b"{") + 1:-1]
        sync = not count.endswith(b"+")
        size = int(count.rstrip(b"+"))
        return line, (size, sync)
    return line, None


async def session(reader, writer, script, log):
    log.write("CONNECT\n")
    log.flush()
    try:
        if not script.data.get("greeting", True):
            await reader.read()
            return
        writer.write(f"* OK [CAPABILITY {CAPS} LITERAL+] scripted ready\r\n".encode())
        await writer.drain()
        while True:
            line, literal = await read_command(reader)
            if line is None:
                return
            while literal:
                size, sync = literal
                if sync:
                    writer.write(b"+ go ahead\r\n")
                    await writer.drain()
                await reader.readexactly(size)
                more, literal = await read_command(reader)
                if more is None:
                    return
                line += b" {literal} " + more
            text = line.decode(errors="replace").rstrip("\r\n")
            log.write(text + "\n")
            log.flush()
            words = text.split(" ")
            tag, verb = words[0], verb_of(words[1:])
            if verb == "LOGIN":
                user, password = script.data.get("login", ["user", "secret"])
                ok = words[2:4] == [user, password] or words[2:4] == [f'"{user}"', f'"{password}"']
                writer.write(f"{tag} {'OK Logged in' if ok else 'NO [AUTHENTICATIONFAILED] Authentication failed.'}\r\n".encode())
                await writer.drain()
                continue
            if verb == "LOGOUT":
                writer.write(f"* BYE bye\r\n{tag} OK done\r\n".encode())
                await writer.drain()
                return
            answer = script.reply(verb)
            if answer == "silent":
                await reader.read()
                return
            if answer == "close":
                return
            if verb == "IDLE":
                writer.write(b"+ idling\r\n")
                await writer.drain()
                done = await reader.readline()
                if not done:
                    return
                log.write(done.decode(errors="replace").rstrip("\r\n") + "\n")
                log.flush()
            lines = answer.split("\n")
            out = "".join(l + "\r\n" for l in lines[:-1]) + f"{tag} {lines[-1]}\r\n"
            writer.write(out.encode())
            await writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError, ssl.SSLError):
        pass
    finally:
        writer.close()


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    args = ap.parse_args()
    with open(args.script) as f:
        script = Script(json.load(f))
    log = open(args.log, "a")

    if script.data.get("tls", True):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
    else:
        context = None

    async def handle(reader, writer):
        if context is None:
            log.write("CONNECT\n")
            log.flush()
            await reader.read()  # never answer the handshake
            writer.close()
            return
        await session(reader, writer, script, log)

    server = await asyncio.start_server(handle, "127.0.0.1", 0, ssl=context)
    port = server.sockets[0].getsockname()[1]
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(args.port_file + ".tmp", args.port_file)
    async with server:
        await server.serve_forever()


asyncio.run(main())
