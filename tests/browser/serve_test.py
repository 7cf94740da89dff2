#!/usr/bin/env python3
"""tools/serve.py against a small folder: the answers a static host gives.

    python3 tests/browser/serve_test.py
"""
import gzip
import http.client
import io
import os
import shutil
import socket
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
serve_py = os.path.join(here, "../../tools/serve.py")
top = tempfile.mkdtemp(prefix="marvon-serve-")
folder = os.path.join(top, "page")
page = b"<!doctype html><title>t</title>" + b"x" * 2000
files = {"index.html": page, "code.wasm": b"\0asm\1\0\0\0" + b"\0" * 3000, "font.woff2": b"wOF2" + b"\1" * 500,
         "games/index.html": b"<p>folder</p>", "../secret/index.html": b"<p>not to be served</p>",
         "../secret/key.txt": b"not to be served either"}
for name, data in files.items():
    os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
# Links: a folder whose index.html lies outside, a folder outside, and a
# file inside by another name.
os.makedirs(os.path.join(folder, "sub"))
os.symlink(os.path.join(top, "secret/index.html"), os.path.join(folder, "sub/index.html"))
os.symlink(os.path.join(top, "secret"), os.path.join(folder, "away"))
os.symlink("index.html", os.path.join(folder, "alias.html"))
server = subprocess.Popen([sys.executable, serve_py, folder, "0", "--quiet"], stdout=subprocess.PIPE, text=True)
port = int(server.stdout.readline().strip().rsplit(":", 1)[1].rstrip("/"))

failures = 0


def ask(method, path, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.request(method, path, headers=headers or {})
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, {k.lower(): v for k, v in response.getheaders()}, body


def check(ok, what):
    global failures
    if not ok:
        failures += 1
        print(f"FAIL {what}")


gz = {"Accept-Encoding": "gzip, deflate, br"}
# Path, request headers: status, type, encoding, the body once decoded.
for path, headers, status, kind, coding, body in [
    ("/", gz, 200, "text/html; charset=utf-8", "gzip", page),
    ("/index.html", {}, 200, "text/html; charset=utf-8", None, page),
    ("/code.wasm", gz, 200, "application/wasm", "gzip", files["code.wasm"]),
    ("/code.wasm", {"Accept-Encoding": "gzip;q=0"}, 200, "application/wasm", None, files["code.wasm"]),
    ("/font.woff2", gz, 200, "font/woff2", None, files["font.woff2"]),
    ("/games/", gz, 200, "text/html; charset=utf-8", "gzip", files["games/index.html"]),
]:
    got_status, got, got_body = ask("GET", path, headers)
    what = f"GET {path} {headers}"
    check(got_status == status, f"{what}: status {got_status}")
    check(got.get("content-type") == kind, f"{what}: type {got.get('content-type')}")
    check(got.get("content-encoding") == coding, f"{what}: encoding {got.get('content-encoding')}")
    check((gzip.decompress(got_body) if coding else got_body) == body, f"{what}: a body of {len(got_body)} bytes")
    check(int(got.get("content-length", -1)) == len(got_body), f"{what}: length {got.get('content-length')}")
    check(got.get("cache-control") == "no-cache" and "etag" in got and "last-modified" in got,
          f"{what}: cache headers {got}")

# Asked again with the tag it holds: 304 and no body, for each encoding.
for headers in [gz, {}]:
    _, first, _ = ask("GET", "/code.wasm", headers)
    status, again, body = ask("GET", "/code.wasm", {**headers, "If-None-Match": first["etag"]})
    check(status == 304 and body == b"" and again.get("etag") == first["etag"], f"revalidated {headers}: {status}")
_, plain, _ = ask("GET", "/code.wasm")
status, _, _ = ask("GET", "/code.wasm", {**gz, "If-None-Match": plain["etag"]})
check(status == 200, f"the plain file's tag for the gzip one: {status}")

# HEAD: GET's headers without the body.
status, head, body = ask("HEAD", "/code.wasm", gz)
_, get, get_body = ask("GET", "/code.wasm", gz)
check(status == 200 and body == b"" and head.get("content-length") == str(len(get_body)), f"HEAD: {status} {head}")


class Kept(io.BytesIO):
    """The bytes a connection got, read answer after answer (each answer's read would close it)."""

    def close(self):
        pass


class Answers:
    """What raw requests on one connection got back: the answers, in order, until the server closed it."""

    def __init__(self, raw, head=False):
        connection = socket.create_connection(("127.0.0.1", port), timeout=10)
        connection.sendall(raw)
        connection.shutdown(socket.SHUT_WR)
        data = b""
        while chunk := connection.recv(65536):
            data += chunk
        connection.close()
        stream = Kept(data)
        self.answers = []
        while stream.tell() < len(data):
            response = http.client.HTTPResponse(type("Sock", (), {"makefile": lambda *_: stream})(), method="HEAD" if head else "GET")
            try:
                response.begin()
            except http.client.HTTPException:
                self.answers.append(("no answer", None, data[stream.tell():][:40]))
                break
            self.answers.append((response.status, response.getheader("Location"), response.read()))
        self.statuses = [a[0] for a in self.answers]


def request(path, *headers, body=b""):
    return f"GET {path} HTTP/1.1\r\nHost: t\r\n".encode() + b"".join(h.encode() + b"\r\n" for h in headers) + b"\r\n" + body


# Paths: what is missing, what lies outside (by "..", or through a link),
# what no file can be named, and a folder without its slash, which goes to
# the folder on this host whatever the slashes before it.  Each answered,
# on a connection that then takes the next request.
for path, status, location in [
    ("/missing.js", 404, None),
    ("/../../etc/passwd", 404, None),
    ("/%2e%2e/%2e%2e/etc/passwd", 404, None),
    ("/games/..%2f..%2f..%2fsecret/key.txt", 404, None),
    ("/sub/", 404, None),
    ("/away/key.txt", 404, None),
    ("/alias.html", 200, None),
    ("/index.html/", 404, None),
    ("/%00", 400, None),
    ("/index.html%00.png", 400, None),
    ("/%ff", 400, None),
    ("*", 400, None),
    ("/" + "a" * 5000, 404, None),
    ("/games", 301, "/games/"),
    ("//games", 301, "/games/"),
    ("http://t/alias.html", 200, None),
]:
    got = Answers(request(path) + request("/font.woff2"))
    check([(a[0], a[1]) for a in got.answers[:1]] == [(status, location)] and got.statuses[1:] == [200],
          f"GET {path[:40]}: {[(a[0], a[1]) for a in got.answers]}, not {status} {location} then 200")

# Bodies: a request's body is read, never taken as the next request, or the
# connection closes after the answer.
smuggled = request("/code.wasm")
chunked = b"%x\r\n" % len(smuggled) + smuggled + b"\r\n0\r\n\r\n"
for what, raw, statuses in [
    ("a body", request("/index.html", f"Content-Length: {len(smuggled)}", body=smuggled) + request("/font.woff2"),
     [200, 200]),
    ("a chunked body", request("/index.html", "Transfer-Encoding: chunked", body=chunked) + request("/font.woff2"),
     [200, 200]),
    ("a body over a megabyte, not sent", request("/index.html", "Content-Length: 2000000") + request("/font.woff2"),
     [200]),
    ("a length that is not a number", request("/index.html", "Content-Length: ten") + request("/font.woff2"), [400]),
    ("a body with both lengths", request("/index.html", "Transfer-Encoding: chunked", "Content-Length: 4",
                                         body=chunked) + request("/font.woff2"), [400]),
]:
    got = Answers(raw)
    check(got.statuses == statuses, f"{what}: answered {got.statuses}, not {statuses}")

# Accept-Encoding, its names and weights in any case; If-None-Match, "*" and
# weak tags (tags themselves compared as written).
_, plain, _ = ask("GET", "/code.wasm")
for headers, status, coding in [
    ({"Accept-Encoding": "gzip;Q=0"}, 200, None),
    ({"Accept-Encoding": "GZip"}, 200, "gzip"),
    ({"Accept-Encoding": "gzip ; q = 0.000, br"}, 200, None),
    ({"Accept-Encoding": "br, *;q=0.5"}, 200, "gzip"),
    ({"Accept-Encoding": "gzip;q=0, *"}, 200, None),
    ({"If-None-Match": "*"}, 304, None),
    ({"If-None-Match": '"other", W/' + plain["etag"]}, 304, None),
    ({"If-None-Match": plain["etag"].upper()}, 200, None),
]:
    got_status, got, _ = ask("GET", "/code.wasm", headers)
    check((got_status, got.get("content-encoding")) == (status, coding),
          f"GET /code.wasm {headers}: {got_status} {got.get('content-encoding')}, not {status} {coding}")
got_status, _, _ = ask("GET", "/missing.js", {"If-None-Match": "*"})
check(got_status == 404, f"If-None-Match: * for a missing file: {got_status}")

server.terminate()
server.wait()

# The compressed copies: one per file, its latest version, and no more
# bytes than the bound, whatever the folder holds.
sys.path.insert(0, os.path.dirname(serve_py))
sys.dont_write_bytecode = True  # no __pycache__ left in tools/
import serve  # noqa: E402 (tools/ is on the path only now)
serve.PACKED_BYTES = 3000
kept = serve.Files(top)
name = os.path.join(top, "changing.txt")
for version in range(5):
    with open(name, "wb") as f:
        f.write(os.urandom(800 + version))
    stat = os.stat(name)
    os.utime(name, ns=(stat.st_atime_ns, stat.st_mtime_ns + version))
    copy = kept.gzipped(name, os.stat(name))
    check(gzip.decompress(copy) == open(name, "rb").read(), f"version {version}: the copy is not the file")
check(len(kept.packed) == 1, f"{len(kept.packed)} copies kept of one file's versions")
for n in range(10):
    other = os.path.join(top, f"other{n}.txt")
    with open(other, "wb") as f:
        f.write(os.urandom(1000))
    kept.gzipped(other, os.stat(other))
total = sum(len(entry[-1]) for entry in kept.packed.values())
check(0 < total <= 3000, f"{total} bytes of copies kept, over the bound of 3000")

shutil.rmtree(top)
if failures:
    print(f"{failures} server check(s) failed")
    sys.exit(1)
print("server checks passed")
