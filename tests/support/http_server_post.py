"""python3's http.server serving a directory, answering POST as well.

  http_server_post.py DIRECTORY

Listens on 127.0.0.1 at a free port and prints the usual "Serving HTTP on
... port N (...)" line. A POST is answered with its form data echoed back.
Every connection ends with a lingering close (end of sending, then reading
what the client still sends), so bytes a client sends after the body never
turn the close into a reset that could cut the response off.
"""
import functools
import http.server
import socket
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length)
        reply = b"posted: " + body + b"\n"
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def finish(self):
        super().finish()
        try:
            self.connection.shutdown(socket.SHUT_WR)
            self.connection.settimeout(2.0)
            while self.connection.recv(4096):
                pass
        except OSError:
            pass


def main():
    handler = functools.partial(Handler, directory=sys.argv[1])
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        host, port = server.server_address[:2]
        print("Serving HTTP on %s port %d (http://%s:%d/) ..." % (host, port, host, port), flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
