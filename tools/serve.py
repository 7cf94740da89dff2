#!/usr/bin/env python3
"""Serves a folder at http://127.0.0.1:PORT/ as a static web host does.

    tools/serve.py FOLDER [PORT] [--quiet]

The types, the gzip and the headers are those of tools/static_host.json:
gzip-compressed where the browser accepts it, with an ETag and
Last-Modified so that a browser asking again is answered 304 Not Modified.
A folder's name without its slash is redirected to it, as hosts do, and a
folder is served as its index.html.  Nothing outside the folder is served,
not even through a link inside it; a path that names no file (a NUL byte,
"..", a file's name with a slash after it) is answered 400 or 404.  A
request's body is read and dropped, or the connection is closed after the
answer.  PORT 0 (the default is 8000) takes a free port; the first line
printed is the address served.  Python's own library alone.
"""
import collections
import email.utils
import gzip
import http.server
import json
import os
import re
import sys
import threading
import urllib.parse

HOST = json.load(open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "static_host.json")))
# The compressed copies kept, in bytes: the page's own files are a small
# part of it, and a folder of many files cannot fill the memory.
PACKED_BYTES = 32 << 20
# A body up to this size is read and dropped; a longer one, or one sent in
# chunks, closes the connection after the answer.
BODY_READ = 1 << 20


class Files:
    """The folder's files, and the compressed copies of the latest version of each."""

    def __init__(self, root):
        self.root = os.path.realpath(root)
        self.packed = collections.OrderedDict()  # file: (mtime, size, bytes), oldest use first
        self.packed_bytes = 0
        self.lock = threading.Lock()

    def inside(self, file):
        """The real path of `file` when it lies in the folder, or None."""
        real = os.path.realpath(file)
        return real if real == self.root or real.startswith(self.root + os.sep) else None

    def find(self, url_path):
        """(status, file, location): 200 and the file, 301 and where to, or 400 or 404."""
        try:
            name = urllib.parse.unquote(url_path, errors="strict")
        except UnicodeDecodeError:
            return 400, None, None
        if not name.startswith("/") or "\0" in name:
            return 400, None, None
        parts = [p for p in name.split("/") if p not in ("", ".")]
        if ".." in parts:
            return 404, None, None
        try:
            folder = self.inside(os.path.join(self.root, *parts))
            if folder is not None and os.path.isdir(folder):
                if not name.endswith("/"):
                    return 301, None, "/" + "".join(urllib.parse.quote(p) + "/" for p in parts)
                file = self.inside(os.path.join(folder, "index.html"))
            else:
                file = None if name.endswith("/") else folder
            # The check is made on the file chosen, index.html included.
            return (200, file, None) if file is not None and os.path.isfile(file) else (404, None, None)
        except OSError:  # a name too long for the file system, say
            return 404, None, None

    def gzipped(self, file, stat):
        """The file's gzip copy, made once per version; the copies least used lately go first."""
        version = (stat.st_mtime_ns, stat.st_size)
        with self.lock:
            kept = self.packed.get(file)
            if kept is not None and kept[:2] == version:
                self.packed.move_to_end(file)
                return kept[2]
        with open(file, "rb") as f:
            body = gzip.compress(f.read(), HOST["gzip_level"], mtime=0)
        with self.lock:
            old = self.packed.pop(file, None)
            if old is not None:
                self.packed_bytes -= len(old[2])
            if len(body) <= PACKED_BYTES:
                self.packed[file] = (*version, body)
                self.packed_bytes += len(body)
            while self.packed_bytes > PACKED_BYTES:
                self.packed_bytes -= len(self.packed.popitem(last=False)[1][2])
        return body


def header_items(header):
    """The items of a header's list, each as (value, {parameter: value}), names in lower case."""
    items = []
    for item in (header or "").split(","):
        value, *params = [part.strip() for part in item.split(";")]
        if value:
            pairs = (p.split("=", 1) for p in params if "=" in p)
            items.append((value, {k.strip().lower(): v.strip() for k, v in pairs}))
    return items


def accepts_gzip(header):
    """Whether Accept-Encoding takes gzip (RFC 9110 12.5.3): its own weight, or that of "*"."""
    weights = {}
    for coding, params in header_items(header):
        try:
            weights.setdefault(coding.lower(), float(params.get("q", "1")))
        except ValueError:
            weights.setdefault(coding.lower(), 0.0)
    return weights.get("gzip", weights.get("x-gzip", weights.get("*", 0.0))) > 0


def none_match(header, tag):
    """Whether If-None-Match holds the tag, or "*" (RFC 9110 13.1.2): tags compared weakly, as written."""
    weak = lambda t: t[2:] if t.startswith("W/") else t
    return any(t == "*" or weak(t) == weak(tag) for t, _ in header_items(header))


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

    def drop_body(self):
        """Reads the request's body away (RFC 9112 6.3), or marks the connection to close after
        the answer; False for a body whose length cannot be told."""
        coding = self.headers.get("Transfer-Encoding")
        length = self.headers.get("Content-Length")
        if coding is not None:
            if coding.strip().lower() != "chunked" or length is not None:
                self.close_connection = True
                return False
            return self.drop_chunks()
        if length is None:
            return True
        if not length.strip().isdigit():
            self.close_connection = True
            return False
        return self.drop_bytes(int(length))

    def drop_bytes(self, count):
        """Reads `count` bytes of the body away; a longer body than kept closes the connection."""
        if count > BODY_READ:
            self.close_connection = True
            return True
        while count > 0:
            chunk = self.rfile.read(min(count, 65536))
            if not chunk:
                self.close_connection = True
                return True
            count -= len(chunk)
        return True

    def drop_chunks(self):
        """A chunked body read away (RFC 9112 7.1), the trailer lines too."""
        total = 0
        while True:
            size = self.rfile.readline(1024).split(b";")[0].strip()
            if not re.fullmatch(rb"[0-9A-Fa-f]{1,8}", size):
                self.close_connection = True
                return False
            size = int(size, 16)
            total += size
            if total > BODY_READ:
                self.close_connection = True
                return True
            if size == 0:
                break
            if not self.drop_bytes(size + 2):  # the chunk and its CRLF
                return True
        while self.rfile.readline(1024).strip():
            pass
        return True

    def answer(self, with_body):
        if not self.drop_body():
            return self.plain(400, "Bad Request\n", with_body)
        # The path of an origin-form target as it stands ("//x" is no host
        # there, RFC 9112 3.2.1), of an absolute-form one after its host.
        if self.path.startswith("/"):
            path = self.path.split("?", 1)[0].split("#", 1)[0]
        else:
            try:
                path = urllib.parse.urlsplit(self.path).path
            except ValueError:
                path = ""
        status, file, location = self.files.find(path)
        if status == 301:
            return self.plain(301, "Moved Permanently\n", with_body, {"Location": location})
        if status != 200:
            return self.plain(status, "Bad Request\n" if status == 400 else "Not Found\n", with_body)
        try:
            stat = os.stat(file)
        except OSError:  # gone since it was found
            return self.plain(404, "Not Found\n", with_body)
        ending = os.path.splitext(file)[1].lower()
        compressible = ending in HOST["gzip"]
        packed = compressible and accepts_gzip(self.headers.get("Accept-Encoding"))
        tag = f'"{stat.st_mtime_ns:x}-{stat.st_size:x}{"-gzip" if packed else ""}"'
        headers = dict(HOST["headers"])
        headers["ETag"] = tag
        headers["Last-Modified"] = email.utils.formatdate(stat.st_mtime, usegmt=True)
        if compressible:
            headers["Vary"] = "Accept-Encoding"
        if none_match(self.headers.get("If-None-Match"), tag):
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
        if self.close_connection:
            self.send_header("Connection", "close")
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
