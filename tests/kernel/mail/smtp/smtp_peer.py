#!/usr/bin/python3
"""An SMTP server on 127.0.0.1 for one client session, built on aiosmtpd and scripted by a
JSON scenario (argv[1]). It writes "PORT n" to argv[2] once it listens and, after the
session, a JSON report to argv[3]: every line the client sent (and whether TLS carried it),
the AUTH credentials it received, and each message as Python's email package reads it.

Scenario keys: mode ("plain", "starttls", "implicit"), port (0: any), ehlo (lines that
replace the EHLO reply, sent in one write), refuse (command -> reply: STARTTLS, MAIL, RCPT,
DATA, EOD, AUTH), cert/key/chain (PEM files of the TLS server), tls_max ("1.0").
With mode "hello" the server answers the greeting, EHLO and STARTTLS by hand and reports
the cipher suites of the ClientHello that follows.
"""
import asyncio
import base64
import email
import email.policy
import json
import socket
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult

warnings.simplefilter("ignore")

scenario = json.load(open(sys.argv[1]))
port_file, report_file = sys.argv[2], sys.argv[3]
report = {"lines": [], "auth": [], "messages": [], "tls_version": None, "sni": None}


def tls_context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.set_ciphers("DEFAULT@SECLEVEL=0")
    if scenario.get("tls_max") == "1.0":
        ctx.minimum_version = ssl.TLSVersion.TLSv1
        ctx.maximum_version = ssl.TLSVersion.TLSv1
    else:
        ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    with open(scenario["chain_file"], "w") as f:
        f.write(open(scenario["cert"]).read() + open(scenario["chain"]).read())
    ctx.load_cert_chain(scenario["chain_file"], scenario["key"])

    def sni(sock, name, _ctx):
        report["sni"] = name
    ctx.sni_callback = sni
    return ctx


def describe(content):
    msg = email.message_from_bytes(content, policy=email.policy.default)
    out = {"defects": [type(d).__name__ for d in msg.defects],
           "headers": [[k, str(v)] for k, v in msg.items()],
           "max_line": max((len(l) for l in content.split(b"\r\n")), default=0),
           "raw": content.decode("latin-1"), "text": None, "attachments": []}
    for part in msg.walk():
        out["defects"] += [type(d).__name__ for d in part.defects]
        if part.is_multipart():
            continue
        if part.get_content_disposition() == "attachment":
            data = part.get_payload(decode=True)
            out["attachments"].append({"filename": part.get_filename(), "size": len(data),
                                       "hex": data.hex()})
        elif out["text"] is None:
            out["text"] = part.get_payload(decode=True).decode("utf-8", "replace")
    return out


class Handler:
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if "ehlo" in scenario:
            return ["\r\n".join(scenario["ehlo"])]
        return responses

    async def handle_MAIL(self, server, session, envelope, address, options):
        if "MAIL" in scenario.get("refuse", {}):
            return scenario["refuse"]["MAIL"]
        envelope.mail_from = address
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        if "RCPT" in scenario.get("refuse", {}):
            return scenario["refuse"]["RCPT"]
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        m = describe(envelope.original_content)
        m["mail_from"], m["rcpt_tos"] = envelope.mail_from, envelope.rcpt_tos
        report["messages"].append(m)
        return scenario.get("refuse", {}).get("EOD", "250 Message accepted")


def authenticator(server, session, envelope, mechanism, auth_data):
    report["auth"].append({"mechanism": mechanism, "login": auth_data.login.decode("latin-1"),
                           "password": auth_data.password.decode("latin-1")})
    if "AUTH" in scenario.get("refuse", {}):
        return AuthResult(success=False, handled=False, message=scenario["refuse"]["AUTH"])
    return AuthResult(success=True)


done = None


class Peer(SMTP):
    def data_received(self, data):
        tls = self._tls_protocol is not None or scenario["mode"] == "implicit"
        self._pending = getattr(self, "_pending", b"") + data
        *whole, self._pending = self._pending.split(b"\n")
        for line in whole:
            report["lines"].append([tls, (line + b"\n").decode("latin-1")])
        super().data_received(data)

    def connection_lost(self, exc):
        super().connection_lost(exc)
        if not done.done():
            done.set_result(True)

    async def smtp_STARTTLS(self, arg):
        if "STARTTLS" in scenario.get("refuse", {}):
            return await self.push(scenario["refuse"]["STARTTLS"])
        await super().smtp_STARTTLS(arg)
        ssl_obj = self.transport.get_extra_info("ssl_object")
        report["tls_version"] = ssl_obj.version() if ssl_obj else None

    async def smtp_DATA(self, arg):
        if "DATA" in scenario.get("refuse", {}):
            return await self.push(scenario["refuse"]["DATA"])
        await super().smtp_DATA(arg)


async def serve_hello(reader, writer):
    """STARTTLS by hand: the ClientHello's suites."""
    writer.write(b"220 hello\r\n")
    await reader.readline()
    writer.write(b"250-hello\r\n250 STARTTLS\r\n")
    await reader.readline()
    writer.write(b"220 go\r\n")
    head = await reader.readexactly(5)
    body = await reader.readexactly(head[3] << 8 | head[4])
    at = 4 + 2 + 32
    at += 1 + body[at]
    n = body[at] << 8 | body[at + 1]
    suites = [body[at + 2 + i] << 8 | body[at + 3 + i] for i in range(0, n, 2)]
    report["suites"] = suites
    writer.close()
    done.set_result(True)


async def main():
    global done
    loop = asyncio.get_running_loop()
    done = loop.create_future()
    mode = scenario["mode"]
    if mode == "hello":
        server = await asyncio.start_server(serve_hello, "127.0.0.1", scenario.get("port", 0))
    else:
        ctx = tls_context() if mode in ("starttls", "implicit") else None
        kw = dict(tls_context=ctx if mode == "starttls" else None, authenticator=authenticator,
                  auth_require_tls=False, hostname="mail.test")

        def factory():
            return Peer(Handler(), **kw)
        server = await loop.create_server(factory, "127.0.0.1", scenario.get("port", 0),
                                          ssl=ctx if mode == "implicit" else None,
                                          family=socket.AF_INET, reuse_address=True)
    port = server.sockets[0].getsockname()[1]
    with open(port_file + ".tmp", "w") as f:
        f.write("PORT %d\n" % port)
    import os
    os.rename(port_file + ".tmp", port_file)
    try:
        await asyncio.wait_for(done, scenario.get("timeout", 60))
    except asyncio.TimeoutError:
        report["timed_out"] = True
    server.close()
    await asyncio.sleep(0.05)


asyncio.run(main())
with open(report_file, "w") as f:
    json.dump(report, f)
