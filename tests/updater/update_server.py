"""A local update server for the updater's tests and the demo.

  update_server.py FOLDER [--tls CERT KEY] [--proxy USER:PASSWORD]

Prints "port N" once it listens on 127.0.0.1, and ends when its input closes.

As an update server it answers every POST with FOLDER/script.txt (the command
script) and keeps each request as FOLDER/post-N.bin (body) and post-N.type
(Content-Type); a GET of /NAME serves FOLDER/NAME. Each request is noted in
FOLDER/hits.log as "METHOD PATH", each GET's Content-Type header in
FOLDER/types.log as "PATH TYPE". FOLDER/rules.json may make a path (or
"POST") misbehave:

  {"fail": N}       the first N requests of it answer 500
  {"status": C}     every request answers status C
  {"announce": B}   the head announces B bytes, the body is the file, then close
  {"truncate": B}   the head announces the whole file, B bytes follow, then close
  {"stall": B}      B bytes of the file follow the head, then nothing until the
                    client goes away

With --proxy it is an HTTP proxy that forwards to loopback servers only, and
only requests that carry the Basic credentials USER:PASSWORD; it notes
"auth-ok METHOD URL" or "auth-refused METHOD URL" in FOLDER/proxy.log.
"""
import base64
import http.client
import http.server
import json
import os
import ssl
import sys
import threading
import urllib.parse

FOLDER = sys.argv[1]
LOCK = threading.Lock()
COUNTS = {}
MAX_POST = 16 << 20


def note(name, line):
    with LOCK, open(os.path.join(FOLDER, name), "a") as log:
        log.write(line + "\n")


def rule_for(key):
    try:
        with open(os.path.join(FOLDER, "rules.json")) as rules:
            return json.load(rules).get(key, {})
    except FileNotFoundError:
        return {}


def count(key):
    with LOCK:
        COUNTS[key] = COUNTS.get(key, 0) + 1
        return COUNTS[key]


class UpdateServer(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        note("hits.log", "POST " + self.path)
        length = int(self.headers.get("Content-Length", "0"))
        if length > MAX_POST:
            self.send_error(413)
            return
        body = self.rfile.read(length)
        number = count("POST")
        with open(os.path.join(FOLDER, "post-%d.bin" % number), "wb") as saved:
            saved.write(body)
        with open(os.path.join(FOLDER, "post-%d.type" % number), "w") as saved:
            saved.write(self.headers.get("Content-Type", ""))
        self.answer("POST", number, os.path.join(FOLDER, "script.txt"))

    def do_GET(self):
        note("hits.log", "GET " + self.path)
        note("types.log", self.path + " " + self.headers.get("Content-Type", ""))
        name = urllib.parse.unquote(self.path.split("?")[0].lstrip("/"))
        path = os.path.normpath(os.path.join(FOLDER, name))
        if not path.startswith(os.path.abspath(FOLDER) + os.sep) or not os.path.isfile(path):
            self.send_error(404)
            return
        self.answer(name, count(name), path)

    def answer(self, key, number, path):
        rule = rule_for(key)
        if number <= rule.get("fail", 0):
            self.send_error(500, "Planned failure %d" % number)
            return
        if "status" in rule:
            self.send_error(rule["status"])
            return
        try:
            with open(path, "rb") as source:
                content = source.read()
        except FileNotFoundError:
            content = b""
        announced = rule.get("announce", len(content))
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(announced))
        self.end_headers()
        if "truncate" in rule:
            self.wfile.write(content[: rule["truncate"]])
        elif "stall" in rule:
            self.wfile.write(content[: rule["stall"]])
            self.wfile.flush()
            self.connection.settimeout(60)
            try:
                while self.connection.recv(4096):
                    pass
            except OSError:
                pass
        else:
            self.wfile.write(content)
        self.close_connection = True

    def log_message(self, *args):
        pass


class Proxy(http.server.BaseHTTPRequestHandler):
    credentials = ""

    def forward(self):
        expected = "Basic " + base64.b64encode(self.credentials.encode()).decode()
        given = self.headers.get("Proxy-Authorization", "")
        if given != expected:
            note("proxy.log", "auth-refused %s %s" % (self.command, self.path))
            self.send_response(407)
            self.send_header("Proxy-Authenticate", 'Basic realm="vigilor"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        note("proxy.log", "auth-ok %s %s" % (self.command, self.path))
        target = urllib.parse.urlsplit(self.path)
        if target.hostname not in ("127.0.0.1", "localhost", "::1"):
            self.send_error(403)
            return
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        headers = {k: v for k, v in self.headers.items()
                   if k.lower() not in ("proxy-authorization", "proxy-connection", "connection")}
        upstream = http.client.HTTPConnection(target.hostname, target.port or 80, timeout=60)
        upstream.request(self.command, target.path or "/", body=body or None, headers=headers)
        reply = upstream.getresponse()
        content = reply.read()
        self.send_response(reply.status, reply.reason)
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        self.wfile.write(content)

    do_GET = forward
    do_POST = forward

    def log_message(self, *args):
        pass


def main():
    arguments = sys.argv[2:]
    handler = UpdateServer
    if "--proxy" in arguments:
        handler = Proxy
        Proxy.credentials = arguments[arguments.index("--proxy") + 1]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    if "--tls" in arguments:
        at = arguments.index("--tls")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(arguments[at + 1], arguments[at + 2])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("port %d" % server.server_address[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


main()
