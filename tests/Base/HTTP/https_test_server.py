#!/usr/bin/env python3
"""Loopback HTTPS server for the HTTP client's tests.

Usage: https_test_server.py CERT KEY
Listens on 127.0.0.1 on a free port and prints the port as the first line of stdout.

Routes (query parameters in brackets):
  /echo  [drop]         the request as JSON: method, path, query, headers, body, multipart parts, client port;
                        `drop`: the connection is closed after the answer, which says nothing of it
  /status  [code, ct, body]   answers with that status, content type ("" for none) and body
  /truncated            announces 100 bytes, sends 10, closes
  /hang                 reads the request and never answers (until the server stops)
  /file/NAME [size, etag, cd, cut, stall, chunked]
                        `size` deterministic bytes with an ETag, honouring Range/If-Range (`chunked`: sent
                        chunked, with no Content-Length); `cd` is sent as
                        Content-Disposition; `cut` closes after that many body bytes, `stall` stops sending
                        after that many and waits
  /redirect [to]        302 to `to`
  /requests [clear]     every request seen so far (method, path, headers) as JSON
"""
import email.parser
import email.policy
import json
import os
import ssl
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STOP = threading.Event()
LOG = []
LOG_LOCK = threading.Lock()


def payload(size):
    block = bytes(range(256))
    return (block * (size // 256 + 1))[:size]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.route()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_GET

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip(), 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def send(self, status, body=b"", ctype="application/json", headers=()):
        self.send_response(status)
        if ctype:
            self.send_header("Content-Type", ctype)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def route(self):
        url = urllib.parse.urlsplit(self.path)
        args = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        body = self.read_body()
        with LOG_LOCK:
            LOG.append({"method": self.command, "path": self.path, "headers": [[k, v] for k, v in self.headers.items()]})
        if url.path == "/echo":
            self.echo(url, body)
            if "drop" in args:
                self.close_connection = True
        elif url.path == "/status":
            self.send(int(args.get("code", "200")), args.get("body", "").encode(), args.get("ct", "application/json"))
        elif url.path == "/truncated":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b'{"partial":')
            self.wfile.flush()
            self.close_connection = True
        elif url.path == "/hang":
            STOP.wait(120)
            self.close_connection = True
        elif url.path.startswith("/file/"):
            self.file(args)
        elif url.path == "/redirect":
            self.send(302, b"", "text/plain", [("Location", args.get("to", "/echo"))])
        elif url.path == "/requests":
            with LOG_LOCK:
                out = json.dumps(LOG).encode()
                if "clear" in args:
                    LOG.clear()
            self.send(200, out)
        else:
            self.send(404, b'{"error":"no route"}')

    def echo(self, url, body):
        out = {
            "method": self.command,
            "path": url.path,
            "query": url.query,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", "replace"),
            "port": self.client_address[1],
        }
        ctype = self.headers.get("Content-Type", "")
        if ctype.startswith("multipart/form-data"):
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body)
            parts = []
            for part in message.iter_parts():
                data = part.get_payload(decode=True) or b""
                parts.append({
                    "name": part.get_param("name", header="content-disposition"),
                    "filename": part.get_param("filename", header="content-disposition"),
                    "content_type": part.get_content_type() if part.get("Content-Type") else None,
                    "data": data.decode("utf-8", "replace"),
                    "size": len(data),
                })
            out["parts"] = parts
        self.send(200, json.dumps(out).encode())

    def file(self, args):
        size = int(args.get("size", "1000"))
        etag = '"' + args.get("etag", "v1") + '"'
        data = payload(size)
        start, status = 0, 200
        ranged = self.headers.get("Range", "")
        if_range = self.headers.get("If-Range")
        if ranged.startswith("bytes=") and (if_range is None or if_range == etag):
            start = int(ranged[6:].split("-")[0])
            status = 206
        headers = [("ETag", etag), ("Accept-Ranges", "bytes")]
        if "cd" in args:
            headers.append(("Content-Disposition", args["cd"]))
        if status == 206:
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size)))
        rest = data[start:]
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        for name, value in headers:
            self.send_header(name, value)
        if "chunked" in args and status == 200:
            # No announced length: the body comes in chunks of 4096 bytes.
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            if self.command == "HEAD":
                return
            for at in range(0, len(rest), 4096):
                piece = rest[at:at + 4096]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
            return
        self.send_header("Content-Length", str(len(rest)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if "cut" in args and status == 200:
            self.wfile.write(rest[: int(args["cut"])])
            self.wfile.flush()
            self.close_connection = True
            return
        if "stall" in args and status == 200:
            self.wfile.write(rest[: int(args["stall"])])
            self.wfile.flush()
            STOP.wait(120)
            self.close_connection = True
            return
        self.wfile.write(rest)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context

    def get_request(self):
        sock, address = self.socket.accept()
        # The handshake runs on the handler's thread, so a client that refuses it blocks nobody.
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass


def watch_stdin():
    while os.read(0, 4096):
        pass
    os._exit(0)


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server = Server(context)
    print(server.server_address[1], flush=True)
    # Stdin stays open as long as the test program lives: end with it.
    threading.Thread(target=watch_stdin, daemon=True).start()
    try:
        server.serve_forever()
    finally:
        STOP.set()


if __name__ == "__main__":
    import signal

    signal.signal(signal.SIGTERM, lambda *_: (STOP.set(), sys.exit(0)))
    main()
