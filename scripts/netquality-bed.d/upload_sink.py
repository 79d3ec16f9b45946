#!/usr/bin/env python3
"""Upload sink for the speed-test bed: reads POST bodies of any length (Content-Length or chunked)
and answers 200 "ok". HTTP/1.1, keep-alive, a thread per connection.
    upload_sink.py ADDRESS PORT"""
import socket
import sys
import threading


class Closed(Exception):
    pass


def more(conn, buf):
    got = conn.recv(65536)
    if not got:
        raise Closed()
    return buf + got


def discard(conn, count, scratch):
    while count > 0:
        n = conn.recv_into(scratch, min(count, len(scratch)))
        if n == 0:
            raise Closed()
        count -= n


def serve(conn):
    buf = b""
    scratch = bytearray(1 << 20)
    try:
        while True:
            while b"\r\n\r\n" not in buf:
                buf = more(conn, buf)
            head, buf = buf.split(b"\r\n\r\n", 1)
            lines = head.decode("latin1").split("\r\n")[1:]
            headers = {k.strip().lower(): v.strip() for k, v in (l.split(":", 1) for l in lines if ":" in l)}
            if "content-length" in headers:
                left = int(headers["content-length"])
                taken = min(left, len(buf))
                buf = buf[taken:]
                discard(conn, left - taken, scratch)
            elif headers.get("transfer-encoding", "").lower() == "chunked":
                while True:
                    while b"\r\n" not in buf:
                        buf = more(conn, buf)
                    size_line, buf = buf.split(b"\r\n", 1)
                    size = int(size_line.split(b";")[0], 16)
                    taken = min(size + 2, len(buf))
                    buf = buf[taken:]
                    discard(conn, size + 2 - taken, scratch)
                    if size == 0:
                        break
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain\r\n\r\nok")
    except (OSError, Closed, ValueError):
        pass
    finally:
        conn.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((sys.argv[1], int(sys.argv[2])))
    listener.listen(128)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


main()
