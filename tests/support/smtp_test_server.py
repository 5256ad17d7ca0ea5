#!/usr/bin/python3
"""SMTP server on 127.0.0.1 for the program's tests (Debian's python3-aiosmtpd).

Prints "PORT <n>" once listening, then serves until killed. Every received message is written to
OUT/message-<n>.json: the envelope, the login seen, and the message taken apart (decoded headers,
text lines, attachments in base64). OUT/events.txt lists the commands seen, one a line.

Modes: plain, tls (implicit TLS with --cert/--key), starttls (plain greeting, STARTTLS required before
anything else, with --cert/--key), silent (accepts connections, never says a word), hangquit (plain, but
never answers QUIT), dropdata (takes the envelope, then closes the connection in the middle of DATA).
--port listens on that port instead of a free one, so a test can bring a server back where it was.
"""
import argparse
import asyncio
import base64
import email
import email.policy
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Recorder:
    def __init__(self, out, login, password, hang_on_quit=False):
        self.hang_on_quit = hang_on_quit
        self.out = out
        self.login = login
        self.password = password
        self.count = 0
        self.last_login = None
        self.implicit_tls = False

    def event(self, text):
        with open(os.path.join(self.out, "events.txt"), "a", encoding="utf-8") as f:
            f.write(text + "\n")

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        login = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        ok = login == self.login and password == self.password
        self.event("AUTH %s %s %s" % (mechanism, login, "accepted" if ok else "refused"))
        if ok:
            self.last_login = login
        return AuthResult(success=ok)

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        self.event("EHLO " + hostname + (" tls" if server._tls_protocol else ""))
        session.host_name = hostname
        return responses

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        self.event("MAIL " + address)
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_NOOP(self, server, session, envelope, arg):
        self.event("NOOP")
        return "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        self.event("QUIT")
        if self.hang_on_quit:
            await asyncio.sleep(3600)
        return "221 Bye"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        message = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        parts = []
        for part in message.walk():
            if part.is_multipart():
                continue
            payload = part.get_payload(decode=True) or b""
            parts.append({
                "content_type": part.get_content_type(),
                "filename": part.get_filename(),
                "disposition": part.get_content_disposition(),
                "text": payload.decode(part.get_content_charset() or "utf-8", "replace")
                if part.get_content_maintype() == "text" else None,
                "data": base64.b64encode(payload).decode("ascii"),
            })
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": self.last_login,
            "tls": bool(server._tls_protocol) or self.implicit_tls,
            "headers": {k: str(v) for k, v in message.items()},
            "header_names": [k for k, _ in message.items()],
            "content_type": message.get_content_type(),
            "parts": parts,
        }
        path = os.path.join(self.out, "message-%d.json" % self.count)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.replace(path + ".tmp", path)
        return "250 Message accepted"


async def silent(reader, writer):
    await reader.read()  # until the client gives up
    writer.close()


async def drop_in_data(reader, writer):
    async def say(text):
        writer.write((text + "\r\n").encode("ascii"))
        await writer.drain()

    await say("220 mail.test Glintwatch test server")
    while True:
        line = await reader.readline()
        if not line:
            break
        command = line.decode("ascii", "replace").strip().upper()
        if command.startswith("EHLO"):
            await say("250-mail.test")
            await say("250 8BITMIME")
        elif command == "DATA":
            await say("354 End data with <CR><LF>.<CR><LF>")
            await reader.read(64)  # the message has begun to arrive
            break
        else:
            await say("250 OK")
    writer.transport.abort()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["plain", "tls", "starttls", "silent", "hangquit", "dropdata"],
                        default="plain")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--out", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--login", default="")
    parser.add_argument("--password", default="")
    args = parser.parse_args()

    recorder = Recorder(args.out, args.login, args.password, args.mode == "hangquit")
    recorder.implicit_tls = args.mode == "tls"
    context = None
    if args.mode in ("tls", "starttls"):
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    loop = asyncio.get_running_loop()
    if args.mode == "silent":
        server = await asyncio.start_server(silent, "127.0.0.1", args.port)
    elif args.mode == "dropdata":
        server = await asyncio.start_server(drop_in_data, "127.0.0.1", args.port)
    else:
        starttls = context if args.mode == "starttls" else None

        def factory():
            return SMTP(recorder, hostname="mail.test", authenticator=recorder.authenticate,
                        auth_required=False, auth_require_tls=False, ident="Glintwatch test server",
                        tls_context=starttls, require_starttls=starttls is not None)
        server = await loop.create_server(factory, "127.0.0.1", args.port,
                                          ssl=context if args.mode == "tls" else None)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
