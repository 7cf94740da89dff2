#!/usr/bin/env python3
"""tools/serve.py against a small folder: the answers a static host gives.

    python3 tests/browser/serve_test.py
"""
import gzip
import http.client
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
folder = tempfile.mkdtemp(prefix="marvon-serve-")
page = b"<!doctype html><title>t</title>" + b"x" * 2000
files = {"index.html": page, "code.wasm": b"\0asm\1\0\0\0" + b"\0" * 3000, "font.woff2": b"wOF2" + b"\1" * 500,
         "games/index.html": b"<p>folder</p>"}
for name, data in files.items():
    os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
server = subprocess.Popen([sys.executable, os.path.join(here, "../../tools/serve.py"), folder, "0", "--quiet"],
                          stdout=subprocess.PIPE, text=True)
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

# A folder without its slash, what is missing, and what lies outside.
for path, status, location in [("/games", 301, "/games/"), ("/missing.js", 404, None),
                               ("/../../etc/passwd", 404, None), ("/%2e%2e/%2e%2e/etc/passwd", 404, None)]:
    got_status, got, _ = ask("GET", path)
    check(got_status == status and got.get("location") == location, f"GET {path}: {got_status} {got.get('location')}")

server.terminate()
server.wait()
for name in files:
    os.remove(os.path.join(folder, name))
os.rmdir(os.path.join(folder, "games"))
os.rmdir(folder)
if failures:
    print(f"{failures} server check(s) failed")
    sys.exit(1)
print("server checks passed")
