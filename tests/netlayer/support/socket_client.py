"""A client for the provider's tests, run with the provider preloaded.

  tcp PORT PIECE...   sends each piece (Python escapes: \\r \\n \\x16) on one
                      connection to 127.0.0.1:PORT, printing after each
                      "sent N, out M" (M: bytes the kernel has put on the
                      wire, from TCP_INFO), then "--" and what came back
  udp PORT            one datagram to 127.0.0.1:PORT: "sent" or the error
  udpconnect PORT     connects a UDP socket there first: "sent" or the error
"""
import errno
import socket
import struct
import sys

TCP_INFO_BYTES_SENT = 200  # tcpi_bytes_sent in struct tcp_info


def bytes_on_the_wire(sock):
    info = sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 256)
    return struct.unpack_from("<Q", info, TCP_INFO_BYTES_SENT)[0]


def tcp(port, pieces):
    out = sys.stdout
    with socket.create_connection(("127.0.0.1", port)) as sock:
        for piece in pieces:
            data = piece.encode("latin-1").decode("unicode_escape").encode("latin-1")
            try:
                sent = sock.send(data)
            except OSError as error:
                out.write("error %s\n" % errno.errorcode[error.errno])
                return
            out.write("sent %d, out %d\n" % (sent, bytes_on_the_wire(sock)))
        out.write("--\n")
        out.flush()
        answer = b""
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            answer += chunk
        out.buffer.write(answer)


def udp(port, connect):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        if connect:
            sock.connect(("127.0.0.1", port))
            sock.send(b"datagram")
        else:
            sock.sendto(b"datagram", ("127.0.0.1", port))
        print("sent")
    except OSError as error:
        print("error %s" % errno.errorcode[error.errno])


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    if mode == "tcp":
        tcp(port, sys.argv[3:])
    else:
        udp(port, mode == "udpconnect")


main()
