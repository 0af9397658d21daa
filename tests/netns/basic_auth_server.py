#!/usr/bin/env python3
"""A real HTTP server with Basic authorization, for checking the web-interface client against
something that is not our own simulator. Runs inside a test-bed side (nsenter ... python3 ...).

  basic_auth_server.py --bind ADDR --port P --user U --password W

Every GET answers 200 with the right credentials and 401 otherwise. The path "/no-empty-line"
answers a status line and one header line without the empty line, then closes. Prints
"listening" once the socket is bound.
"""
import argparse
import base64
import http.server
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bind", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()
    expected = "Basic " + base64.b64encode(f"{args.user}:{args.password}".encode("latin-1")).decode("ascii")

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path == "/no-empty-line":
                self.wfile.write(b"HTTP/1.0 200 OK\r\nServer: raw\r\n")
                self.close_connection = True
                return
            if self.headers.get("Authorization") == expected:
                body = b"authorized " + self.path.encode("latin-1")
                self.send_response(200)
            else:
                body = b"401 Unauthorized"
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="test"')
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, fmt, *fmt_args):
            sys.stderr.write("basic_auth_server: " + (fmt % fmt_args) + "\n")

    server = http.server.ThreadingHTTPServer((args.bind, args.port), Handler)
    print("listening", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
