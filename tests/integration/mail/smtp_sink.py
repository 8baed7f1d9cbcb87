#!/usr/bin/env python3
"""SMTP sink for the mail tests.

Listens on 127.0.0.1 with plain SMTP, STARTTLS or implicit TLS and, when asked, AUTH. Every
message received is written to the folder as NNN.eml (the raw bytes) and NNN.json: the envelope,
whether TLS and which AUTH mechanism were used, and the message as Python's own MIME parser reads
it (decoded headers, parts with their types, names, text and SHA-256 of their content, defects).
Writes "ready" into the folder once it listens; stops on SIGTERM.
"""
import argparse
import email
import hashlib
import json
import os
import signal
import ssl
import threading
from email import policy

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            base = os.path.join(self.folder, "%03d" % self.count)
        raw = envelope.original_content or envelope.content
        if isinstance(raw, str):
            raw = raw.encode("utf-8", "surrogateescape")
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        msg = email.message_from_bytes(raw, policy=policy.default)
        parts = []
        for part in msg.walk():
            entry = {
                "content_type": part.get_content_type(),
                "disposition": part.get_content_disposition(),
                "filename": part.get_filename(),
                "charset": part.get_content_charset(),
                "defects": [type(d).__name__ for d in part.defects],
            }
            if not part.is_multipart():
                payload = part.get_payload(decode=True) or b""
                entry["sha256"] = hashlib.sha256(payload).hexdigest()
                entry["size"] = len(payload)
                if part.get_content_maintype() == "text" and entry["disposition"] != "attachment":
                    entry["text"] = part.get_content()
            parts.append(entry)
        summary = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": (session.ssl is not None
                    or server.transport.get_extra_info("ssl_object") is not None),
            "auth_mechanism": getattr(session, "test_mechanism", None),
            "auth_login": (session.auth_data.login.decode() if session.authenticated else None),
            "headers": [[k, str(v)] for k, v in msg.items()],
            "parts": parts,
            "defects": [type(d).__name__ for d in msg.defects],
        }
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(summary, f, ensure_ascii=False)
        os.rename(base + ".json.tmp", base + ".json")
        return "250 Message accepted"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--folder", required=True)
    ap.add_argument("--tls", choices=["none", "starttls", "implicit"], default="none")
    ap.add_argument("--require-starttls", action="store_true")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--user")
    ap.add_argument("--password")
    args = ap.parse_args()

    context = None
    if args.tls != "none":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (auth_data.login.decode() == args.user and auth_data.password.decode() == args.password)
        if ok:
            session.test_mechanism = mechanism
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    kwargs = {}
    if args.user:
        kwargs.update(authenticator=authenticator, auth_required=True,
                      # with implicit TLS the whole session is encrypted already
                      auth_require_tls=args.tls == "starttls")
    if args.tls == "starttls":
        kwargs.update(tls_context=context, require_starttls=args.require_starttls)
    controller = Controller(Sink(args.folder), hostname="127.0.0.1", port=args.port,
                            ssl_context=context if args.tls == "implicit" else None, **kwargs)
    controller.start()
    with open(os.path.join(args.folder, "ready"), "w") as f:
        f.write(str(os.getpid()))

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
