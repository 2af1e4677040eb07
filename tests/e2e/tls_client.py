"""A TLS client that writes its ClientHello in two sends.

  tls_client.py PORT HOST CUT   connects to 127.0.0.1:PORT, sends the first
                                CUT bytes of a ClientHello for HOST, then
                                the rest, and fetches "/" over the
                                connection; prints the page, or "refused"
                                when the connection was refused
"""
import socket
import ssl
import sys


def main():
    port, host, cut = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_hostname=host)
    sock = socket.create_connection(("127.0.0.1", port))

    def flush():
        data = outgoing.read()
        if data:
            sock.sendall(data)

    def fill():
        data = sock.recv(65536)
        if not data:
            raise ConnectionResetError("end of data")
        incoming.write(data)

    try:
        try:
            tls.do_handshake()
        except ssl.SSLWantReadError:
            pass
        hello = outgoing.read()
        sock.send(hello[:cut])
        sock.sendall(hello[cut:])
        while True:
            try:
                tls.do_handshake()
                break
            except ssl.SSLWantReadError:
                flush()
                fill()
        tls.write(("GET / HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % host).encode())
        flush()
        page = b""
        while True:
            try:
                chunk = tls.read(65536)
                if not chunk:
                    break
                page += chunk
            except ssl.SSLWantReadError:
                try:
                    fill()
                except ConnectionResetError:
                    break
            except (ssl.SSLZeroReturnError, ssl.SSLEOFError):
                break
        sys.stdout.buffer.write(page)
    except (ConnectionResetError, BrokenPipeError, ssl.SSLError):
        print("refused")


main()
