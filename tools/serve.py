#!/usr/bin/env python3
"""Serves a folder at http://127.0.0.1:PORT/ as a static web host does.

    tools/serve.py FOLDER [PORT] [--quiet]

The types, the gzip and the headers are those of tools/static_host.json:
gzip-compressed where the browser accepts it, with an ETag and
Last-Modified so that a browser asking again is answered 304 Not Modified.
A folder's name without its slash is redirected to it, as hosts do, and a
folder is served as its index.html.  PORT 0 (the default is 8000) takes a
free port; the first line printed is the address served.  Python's own
library alone.
"""
import email.utils
import gzip
import http.server
import json
import os
import sys
import urllib.parse

HOST = json.load(open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "static_host.json")))


class Files:
    """The folder's files and their compressed copies, made once per version."""

    def __init__(self, root):
        self.root = os.path.realpath(root)
        self.packed = {}

    def find(self, url_path):
        """(file, None) for a file, (None, location) for a redirect, (None, None) when missing."""
        name = urllib.parse.unquote(url_path)
        file = os.path.realpath(os.path.join(self.root, name.lstrip("/")))
        if file != self.root and not file.startswith(self.root + os.sep):
            return None, None
        if os.path.isdir(file):
            if not name.endswith("/"):
                return None, url_path + "/"
            file = os.path.join(file, "index.html")
        return (file, None) if os.path.isfile(file) else (None, None)

    def gzipped(self, file, stat):
        key = (file, stat.st_mtime_ns, stat.st_size)
        if key not in self.packed:
            with open(file, "rb") as f:
                self.packed[key] = gzip.compress(f.read(), HOST["gzip_level"], mtime=0)
        return self.packed[key]


def accepts_gzip(header):
    for item in (header or "").split(","):
        coding, *params = [part.strip() for part in item.split(";")]
        if coding.lower() == "gzip":
            weight = next((p[2:] for p in params if p.startswith("q=")), "1")
            try:
                return float(weight) > 0
            except ValueError:
                return False
    return False


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    files = None
    quiet = False

    def version_string(self):
        return "MARVON-static"

    def do_HEAD(self):
        self.answer(False)

    def do_GET(self):
        self.answer(True)

    def answer(self, with_body):
        path = urllib.parse.urlsplit(self.path).path
        file, location = self.files.find(path)
        if location is not None:
            return self.plain(301, "Moved Permanently\n", with_body, {"Location": location})
        if file is None:
            return self.plain(404, "Not Found\n", with_body)
        stat = os.stat(file)
        ending = os.path.splitext(file)[1].lower()
        compressible = ending in HOST["gzip"]
        packed = compressible and accepts_gzip(self.headers.get("Accept-Encoding"))
        tag = f'"{stat.st_mtime_ns:x}-{stat.st_size:x}{"-gzip" if packed else ""}"'
        headers = dict(HOST["headers"])
        headers["ETag"] = tag
        headers["Last-Modified"] = email.utils.formatdate(stat.st_mtime, usegmt=True)
        if compressible:
            headers["Vary"] = "Accept-Encoding"
        if tag in [t.strip() for t in self.headers.get("If-None-Match", "").split(",")]:
            return self.send(304, headers, b"", False)
        headers["Content-Type"] = HOST["types"].get(ending, HOST["other_type"])
        if packed:
            headers["Content-Encoding"] = "gzip"
            body = self.files.gzipped(file, stat)
        else:
            with open(file, "rb") as f:
                body = f.read()
        self.send(200, headers, body, with_body)

    def plain(self, status, text, with_body, extra=None):
        headers = {"Content-Type": "text/plain; charset=utf-8", **(extra or {})}
        self.send(status, headers, text.encode(), with_body)

    def send(self, status, headers, body, with_body):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        if status != 304:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if with_body:
            self.wfile.write(body)

    def log_message(self, format, *args):
        if not self.quiet:
            super().log_message(format, *args)


def main():
    args = [a for a in sys.argv[1:] if a != "--quiet"]
    if not 1 <= len(args) <= 2:
        sys.exit(__doc__.strip())
    Handler.files = Files(args[0])
    Handler.quiet = "--quiet" in sys.argv
    server = http.server.ThreadingHTTPServer(("127.0.0.1", int(args[1]) if len(args) > 1 else 8000), Handler)
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
