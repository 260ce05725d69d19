#!/usr/bin/env python3
"""A small CGI host for the tests, for a Python whose http.server has no CGI
handler any more: it runs a program below /cgi-bin/ as that handler did,
with the client's socket as its standard input and output, so that the input
does not end after the request body. It checks no password (REMOTE_USER is
the user named by the Basic credentials) and passes a query without '=' as
an argument. Other paths are files below the folder it serves.

    socket_host.py FOLDER PORT    listens on 127.0.0.1:PORT
"""
import base64
import os
import select
import socketserver
import sys
import urllib.parse


class Handler(socketserver.StreamRequestHandler):
    rbufsize = 0  # the body stays in the socket, for the program

    def reply(self, status, body=b"", kind="text/plain"):
        self.wfile.write(b"HTTP/1.0 %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n"
                         % (status.encode(), kind.encode(), len(body)) + body)

    def handle(self):
        request = self.rfile.readline(65537).decode("latin-1").split()
        if len(request) != 3:
            return
        method, target, protocol = request
        headers = {}
        while True:
            line = self.rfile.readline(65537).decode("latin-1")
            if line in ("", "\n", "\r\n"):
                break
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        path, _, query = target.partition("?")
        path = urllib.parse.unquote(path)
        if ".." in path.split("/"):
            return self.reply("403 Forbidden")
        if not path.startswith("/cgi-bin/"):
            try:
                with open(os.path.join(folder, path.lstrip("/")), "rb") as file:
                    body = file.read()
            except OSError:
                return self.reply("404 Not Found")
            return self.reply("200 OK", body, "text/html" if path.endswith(".htm") else "text/plain")
        program = os.path.join(folder, path.lstrip("/"))
        if not os.access(program, os.X_OK):
            return self.reply("404 Not Found")
        if headers.get("expect", "").lower() == "100-continue":
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
        environment = dict(os.environ)
        environment.update({
            "GATEWAY_INTERFACE": "CGI/1.1", "SERVER_PROTOCOL": protocol,
            "REQUEST_METHOD": method, "SCRIPT_NAME": path, "QUERY_STRING": query,
            "CONTENT_LENGTH": headers.get("content-length", ""),
            "CONTENT_TYPE": headers.get("content-type", ""),
            "REMOTE_ADDR": self.client_address[0]})
        credentials = headers.get("authorization", "").split()
        if len(credentials) == 2 and credentials[0].lower() == "basic":
            try:
                user = base64.b64decode(credentials[1]).decode("latin-1").partition(":")[0]
                environment["REMOTE_USER"] = user
            except ValueError:
                pass
        arguments = [program]
        if "=" not in query:
            arguments.append(urllib.parse.unquote(query.replace("+", " ")))
        self.wfile.write(b"HTTP/1.0 200 Script output follows\r\n")
        self.wfile.flush()
        pid = os.fork()
        if pid == 0:
            try:
                os.dup2(self.connection.fileno(), 0)
                os.dup2(self.connection.fileno(), 1)
                os.execve(program, arguments, environment)
            finally:
                os._exit(127)
        os.waitpid(pid, 0)
        # Closed with bytes unread, the socket would reset the connection and
        # the client could lose the response.
        while select.select([self.connection], [], [], 0)[0]:
            if not self.connection.recv(65536):
                break


class Server(socketserver.ForkingTCPServer):
    allow_reuse_address = True
    request_queue_size = 64


if __name__ == "__main__":
    folder, port = sys.argv[1], int(sys.argv[2])
    with Server(("127.0.0.1", port), Handler) as server:
        print("Serving HTTP on 127.0.0.1 port %d" % port, flush=True)
        server.serve_forever()
