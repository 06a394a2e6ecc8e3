#!/usr/bin/env python3
"""Serves one folder over HTTP on 127.0.0.1, answering byte-range requests as web servers do.

Players seek in a file over HTTP by asking for a byte range; Python's own http.server ignores
the Range header and always sends the whole file, so a seek through it could never be tested.

    range_http_server.py FOLDER

Binds a port the system chooses, prints it on the first line of standard output, then serves
until it is stopped (SIGTERM) or standard input closes, so a test that dies takes it along.
Only GET and HEAD, only files directly inside FOLDER; names with a slash or starting with a dot
are refused.
"""

import http.server
import os
import re
import signal
import sys
import threading
import urllib.parse

_RANGE = re.compile(r"bytes=(\d*)-(\d*)$")
_CHUNK = 64 * 1024


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    folder = "."

    def log_message(self, format, *args):  # noqa: A002 - the base class names it so
        pass

    def _file(self):
        name = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).lstrip("/")
        if not name or "/" in name or name.startswith("."):
            return None
        path = os.path.join(self.folder, name)
        return path if os.path.isfile(path) else None

    def _refuse(self, code, size=None):
        self.send_response(code)
        if size is not None:
            self.send_header("Content-Range", f"bytes */{size}")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def _serve(self, body):
        path = self._file()
        if path is None:
            self._refuse(404)
            return
        size = os.path.getsize(path)
        first, last = 0, size - 1
        wanted = self.headers.get("Range")
        ranged = wanted is not None
        if ranged:
            match = _RANGE.match(wanted.strip())
            if match is None or (not match.group(1) and not match.group(2)):
                self._refuse(416, size)
                return
            if match.group(1):
                first = int(match.group(1))
                if match.group(2):
                    last = min(int(match.group(2)), size - 1)
            else:  # the last N bytes
                first = max(0, size - int(match.group(2)))
            if first >= size or first > last:
                self._refuse(416, size)
                return
        length = last - first + 1
        self.send_response(206 if ranged else 200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(length))
        if ranged:
            self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
        self.end_headers()
        if not body:
            return
        with open(path, "rb") as f:
            f.seek(first)
            while length > 0:
                piece = f.read(min(_CHUNK, length))
                if not piece:
                    break
                try:
                    self.wfile.write(piece)
                except (BrokenPipeError, ConnectionResetError):
                    return  # the player seeks elsewhere and drops this answer
                length -= len(piece)

    def do_GET(self):  # noqa: N802 - the base class names it so
        self._serve(True)

    def do_HEAD(self):  # noqa: N802
        self._serve(False)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A player drops a connection whenever it seeks elsewhere; that is no fault.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        sys.exit("usage: range_http_server.py FOLDER")
    Handler.folder = os.path.abspath(sys.argv[1])
    server = Server(("127.0.0.1", 0), Handler)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())

    def watch_stdin():
        sys.stdin.read()
        server.shutdown()

    threading.Thread(target=watch_stdin, daemon=True).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()
    server.server_close()


if __name__ == "__main__":
    main()
