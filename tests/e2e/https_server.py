"""An HTTPS server on 127.0.0.1 for the end-to-end tests.

  https_server.py CERT KEY   serves every path with one small page over
                             TLS on a free port, which it prints first;
                             ends when its input closes
"""
import http.server
import os
import ssl
import sys
import threading

PAGE = b"<html><body><p>Bezpieczna strona szkolna</p></body></html>\n"


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("port %d" % server.server_address[1], flush=True)
    # The test closes our input when it is done with us.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


main()
