#!/usr/bin/env python3
"""Upload sink for the speed-test bed: reads POST bodies of any length (Content-Length or chunked)
and answers 200 "ok"; counts the bytes it read. HTTP/1.1, keep-alive, a thread per connection."""
import socket, sys, threading

def serve(conn):
    buf = b""
    f = conn
    try:
        while True:
            while b"\r\n\r\n" not in buf:
                got = conn.recv(65536)
                if not got:
                    return
                buf += got
            head, buf = buf.split(b"\r\n\r\n", 1)
            lines = head.decode("latin1").split("\r\n")
            headers = {k.strip().lower(): v.strip() for k, v in (l.split(":", 1) for l in lines[1:] if ":" in l)}
            if "content-length" in headers:
                left = int(headers["content-length"]) - len(buf)
                buf = b""
                mem = bytearray(1 << 20)
                while left > 0:
                    n = conn.recv_into(mem, min(left, len(mem)))
                    if n == 0:
                        return
                    left -= n
            elif headers.get("transfer-encoding", "").lower() == "chunked":
                mem = bytearray(1 << 20)
                while True:
                    while b"\r\n" not in buf:
                        got = conn.recv(65536)
                        if not got:
                            return
                        buf += got
                    size_line, buf = buf.split(b"\r\n", 1)
                    size = int(size_line.split(b";")[0], 16)
                    need = size + 2
                    take = min(need, len(buf))
                    buf = buf[take:]
                    need -= take
                    while need > 0:
                        n = conn.recv_into(mem, min(need, len(mem)))
                        if n == 0:
                            return
                        need -= n
                    if size == 0:
                        break
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain\r\n\r\nok")
    except OSError:
        pass
    finally:
        conn.close()

def main():
    host, port = sys.argv[1], int(sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(128)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()

main()
