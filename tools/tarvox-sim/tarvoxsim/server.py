"""HTTP and UDP listeners of the simulated site: each request is recorded,
may meet an injected fault, and is answered by its role's handler."""

import base64
import copy
import json
import socket
import ssl
import socketserver
import struct
import time
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from . import codec

MAX_BODY = 1 << 20
NON_JSON_PAGE = "<html><head><title>502 Bad Gateway</title></head><body>Bad Gateway</body></html>"
GARBAGE = b"\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03garbage\xff\xfe\x00\r\n\r\n"
BAD_PROTECTED_DATA = codec.url_encode("QUJDREVGR0hJSktMTU5PUA==")


class Reply:
    """A reply before it is written. A JSON reply keeps its envelope as a
    model so that faults can remove or change members: `data_kind` 'text'
    sends the data object as a JSON text, 'object' as an object, and
    'protected' encrypts the whole envelope into {"data": ...}."""

    def __init__(self, status=200, model=None, data_kind="text", body=None,
                 content_type="text/html; charset=utf-8", headers=None):
        self.status = status
        self.model = model
        self.data_kind = data_kind
        self.body = body
        self.content_type = content_type
        self.headers = list(headers or [])
        self.bad_data = False
        self.padding_to = None
        # A file of the download server: its pace, an early end, no length.
        self.rate = None
        self.cut = None
        self.no_length = False

    @property
    def result_code(self):
        if isinstance(self.model, dict) and isinstance(self.model.get("resultCode"), int):
            return self.model["resultCode"]
        return None

    def member_holder(self, member):
        """The object that holds `member`: the envelope or its data object."""
        if not isinstance(self.model, dict):
            return None
        if member in self.model:
            return self.model
        data = self.model.get("data")
        if isinstance(data, dict) and member in data:
            return data
        return None

    def render(self, data_key):
        if self.model is None:
            body = self.body if isinstance(self.body, bytes) else (self.body or "").encode("utf-8")
            if self.padding_to and len(body) < self.padding_to:
                body += b"x" * (self.padding_to - len(body))
            return self.content_type, body
        model = copy.deepcopy(self.model)
        if self.data_kind == "text" and isinstance(model.get("data"), dict):
            model["data"] = _json(model["data"])
        if self.data_kind == "protected":
            inner = _json(model)
            model = {"data": BAD_PROTECTED_DATA if self.bad_data else data_key.protect_reply(inner)}
        text = _json(model)
        if self.padding_to:
            base = len(text.encode("utf-8")) + len(',"padding":""')
            model["padding"] = "x" * max(0, self.padding_to - base)
            text = _json(model)
        return "application/json; charset=utf-8", text.encode("utf-8")


def _json(obj):
    return json.dumps(obj, ensure_ascii=False, separators=(",", ":"))


class Request:
    """What a role handler gets: the parsed request and its record."""

    def __init__(self, sim, rec, method, path, query, headers, body, client):
        self.sim = sim
        self.state = sim.state
        self.rec = rec
        self.method = method
        self.path = path
        self.query = query
        self.headers = headers
        self.body = body
        self.client_ip = client[0]

    def problem(self, text):
        self.rec["problems"].append(text)

    def warn(self, text):
        self.rec["warnings"].append(text)


class Route:
    def __init__(self, method, path, endpoint, func, prefix=False,
                 content_type="application/x-www-form-urlencoded", max_body=MAX_BODY):
        self.method, self.path, self.endpoint, self.func, self.prefix = method, path, endpoint, func, prefix
        self.content_type = content_type
        self.max_body = max_body

    def matches(self, path):
        return path.startswith(self.path) if self.prefix else path == self.path


class LoopbackHTTPServer(ThreadingHTTPServer):
    """A threaded HTTP server that never asks a resolver about its own
    address (the standard one looks its name up when it binds)."""

    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def server_bind(self):
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


class SimHTTPServer(LoopbackHTTPServer):
    def __init__(self, address, sim, role_name, routes, tls_context=None):
        self.sim = sim
        self.role_name = role_name
        self.routes = routes
        # With a context the role speaks HTTPS. The handshake runs on the
        # request's own thread, so a client that rejects the certificate
        # holds up no other connection.
        self.tls_context = tls_context
        super().__init__(address, SimHandler)

    def finish_request(self, request, client_address):
        if self.tls_context is not None:
            try:
                request.settimeout(10)
                request = self.tls_context.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (ssl.SSLError, OSError):
                return  # the client refused us or hung up: nothing was asked
        super().finish_request(request, client_address)


class QuietHandler(BaseHTTPRequestHandler):
    """HTTP/1.1, one request per connection, access log only with --verbose."""

    protocol_version = "HTTP/1.1"
    server_version = "tarvox-sim"

    def version_string(self):
        return self.server_version

    def log_message(self, fmt, *args):
        if self.server.sim.verbose:
            super().log_message(fmt, *args)


class SimHandler(QuietHandler):
    def do_GET(self):
        self._dispatch()

    def do_POST(self):
        self._dispatch()

    def _read_body(self, limit):
        length = self.headers.get("Content-Length")
        if length is not None:
            n = int(length) if length.isdigit() else 0
            return self.rfile.read(min(n, limit))
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            body = b""
            while len(body) < limit:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    break
                body += self.rfile.read(size)
                self.rfile.readline()
            return body
        return b""

    def _dispatch(self):
        sim = self.server.sim
        state = sim.state
        self.close_connection = True
        path, _, query = self.path.partition("?")
        if "://" in path:  # absolute form, as sent to a proxy
            path = "/" + path.split("://", 1)[1].partition("/")[2]
        local = self.connection.getsockname()
        route = None
        method_ok = False
        for r in self.server.routes:
            if r.matches(path):
                route = r
                method_ok = r.method == self.command
                if method_ok:
                    break
        body = self._read_body(route.max_body if route else MAX_BODY)
        rec = state.new_record(
            role=self.server.role_name,
            endpoint=route.endpoint if route else None,
            client="%s:%d" % self.client_address[:2],
            server="%s:%d" % local[:2],
            method=self.command,
            path=path,
            query=query,
            query_params=codec.decode_form(query.encode("latin-1", "replace")),
            headers=[[k, v] for k, v in self.headers.items()],
            body=codec.text(body),
            # Uploads are kept byte for byte; the text above is lossy.
            body_b64=(base64.b64encode(body).decode("ascii")
                      if route and route.content_type.startswith("multipart/") else None),
            form=None,
        )
        req = Request(sim, rec, self.command, path, query, self.headers, body, self.client_address)
        if route is None:
            req.problem("no such path on the %s server" % self.server.role_name)
            return self._send(req, Reply(404, body="Not Found"))
        if not method_ok:
            req.problem("method %s, expected %s" % (self.command, route.method))
            return self._send(req, Reply(405, body="Method Not Allowed"))
        if self.command == "POST":
            ctype = (self.headers.get("Content-Type") or "").lower()
            if route.content_type not in ctype:
                req.warn("Content-Type %r, expected %s" % (ctype, route.content_type))

        fault = state.take_fault(route.endpoint)
        if fault:
            rec["fault"] = fault["mode"]
            if self._pre_fault(req, fault):
                return None
        try:
            reply = route.func(req)
        except Exception as e:  # a fault of the simulator itself, never the client's
            traceback.print_exc()
            req.problem("simulator error: %r" % e)
            reply = Reply(500, body="Internal Server Error")
        if fault:
            self._post_fault(req, fault, reply)
        drip = float(fault.get("seconds", 1.0)) if fault and fault["mode"] == "drip" else None
        return self._send(req, reply, drip)

    # -- faults ----------------------------------------------------------

    def _pre_fault(self, req, fault):
        """Faults that replace the answer. True when the request is done."""
        state = req.state
        mode = fault["mode"]
        if mode == "slow":
            _wait(state, fault.get("seconds", 2.0))
            return False
        if mode == "hang":
            state.finish_record(req.rec, status=None)
            _wait(state, fault.get("seconds", 600.0))
            self._drop(reset=False)
            return True
        if mode in ("close", "reset", "garbage"):
            state.finish_record(req.rec, status=None)
            if mode == "garbage":
                self.wfile.write(GARBAGE)
                self.wfile.flush()
            self._drop(reset=mode == "reset")
            return True
        if mode == "status":
            headers = list((fault.get("headers") or {}).items())
            self._send(req, Reply(fault["status"], body=fault.get("body", ""), headers=headers))
            return True
        if mode == "redirect":
            # Sends the client on to another address with the same path and
            # query; a 307 asks it to repeat the same method and body there.
            target = "http://%s%s" % (fault["to"], req.path + ("?" + req.query if req.query else ""))
            self._send(req, Reply(int(fault.get("status", 307)), body="",
                                  headers=[("Location", target)]))
            return True
        if mode == "endless":
            self._stream_endless(req, float(fault.get("seconds", 600.0)))
            return True
        return False

    def _post_fault(self, req, fault, reply):
        mode = fault["mode"]
        if mode == "non_json":
            reply.model, reply.body = None, NON_JSON_PAGE
            reply.content_type = "text/html; charset=utf-8"
        elif mode == "big":
            reply.padding_to = int(fault.get("size", 5000))
        elif mode == "bad_data":
            reply.bad_data = True
        elif mode == "other_mac":
            holder = reply.member_holder("client_mac")
            if holder is not None:
                holder["client_mac"] = fault.get("mac", "02:00:5e:00:00:99")
        elif mode == "wrong_type":
            member = fault["member"]
            holder = reply.member_holder(member)
            if holder is None:
                req.warn("fault %s: the reply has no member %r" % (mode, member))
            else:
                holder[member] = _other_type(holder[member], fault.get("as"))
        elif mode in ("missing", "long", "value"):
            member = fault["member"]
            holder = reply.member_holder(member)
            if holder is None:
                req.warn("fault %s: the reply has no member %r" % (mode, member))
            elif mode == "missing":
                del holder[member]
            elif mode == "long":
                holder[member] = "x" * int(fault.get("length", 256))
            else:
                holder[member] = fault["value"]

    def _stream_endless(self, req, seconds):
        """Status 200 and a body without length that never ends, until the
        client hangs up, `seconds` pass, or the site is reset or stopped."""
        state = req.state
        state.finish_record(req.rec, status=200)
        deadline = time.monotonic() + seconds
        chunk = b"x" * 4096
        try:
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Connection", "close")
            self.end_headers()
            while (time.monotonic() < deadline and not state.stopping.is_set()
                   and not state.release.is_set()):
                self.wfile.write(chunk)
                self.wfile.flush()
        except OSError:
            pass
        self._drop(reset=False)

    def _drop(self, reset):
        try:
            if reset:
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                           struct.pack("ii", 1, 0))
            else:
                self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.connection.close()

    # -- answer ----------------------------------------------------------

    def _send(self, req, reply, drip=None):
        """Writes the reply; with `drip` seconds the body goes out one byte
        at a time, that far apart (stopping early at a reset or at exit)."""
        ctype, body = reply.render(req.sim.data_key)
        req.state.finish_record(req.rec, status=reply.status, result_code=reply.result_code,
                                reply=body.decode("utf-8", "replace")[:8192])
        try:
            self.send_response(reply.status)
            self.send_header("Content-Type", ctype)
            for k, v in reply.headers:
                self.send_header(k, v)
            if not reply.no_length:
                self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            if reply.rate or reply.cut is not None:
                self._pace(req, body, reply.rate, reply.cut)
            elif drip is None:
                self.wfile.write(body)
            else:
                self.wfile.flush()
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    _wait(req.state, drip)
                    if req.state.stopping.is_set() or req.state.release.is_set():
                        break
            self.wfile.flush()
        except OSError:
            pass
        return None


    def _pace(self, req, body, rate, cut):
        """Writes the body in small blocks at `rate` bytes a second, and
        drops the connection after `cut` bytes."""
        end = len(body) if cut is None else min(cut, len(body))
        block = 4096
        start = time.monotonic()
        sent = 0
        while sent < end:
            if req.state.stopping.is_set() or req.state.release.is_set():
                break
            n = min(block, end - sent)
            self.wfile.write(body[sent:sent + n])
            self.wfile.flush()
            sent += n
            if rate:
                due = start + sent / float(rate)
                _wait(req.state, max(0.0, due - time.monotonic()))
        if cut is not None:
            self._drop(reset=False)


def _other_type(value, wanted=None):
    """The same member as another JSON type: a number as its text ("13"), a
    text as a number, anything else as null; `wanted` ("string", "null",
    "true", "number") picks one."""
    if wanted == "string":
        return str(value)
    if wanted == "null":
        return None
    if wanted == "true":
        return True
    if wanted == "number":
        return 0
    if isinstance(value, bool) or value is None:
        return "0"
    if isinstance(value, (int, float)):
        return str(value)
    if isinstance(value, str):
        return int(value) if value.isdigit() else 0
    return None


def _wait(state, seconds):
    """Sleeps, but wakes up early when the site stops or is reset."""
    release = state.release
    deadline = time.monotonic() + float(seconds)
    while not state.stopping.is_set() and not release.is_set():
        left = deadline - time.monotonic()
        if left <= 0:
            return
        release.wait(min(left, 0.1))


# -- DNS ---------------------------------------------------------------------

class DnsServer(socketserver.ThreadingUDPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, sim):
        self.sim = sim
        super().__init__(address, DnsHandler)


def parse_dns_query(data):
    """(id, name, qtype) or None."""
    if len(data) < 12:
        return None
    qid, _flags, qdcount = struct.unpack("!HHH", data[:6])
    if qdcount != 1:
        return None
    labels, pos = [], 12
    while pos < len(data):
        n = data[pos]
        pos += 1
        if n == 0:
            break
        if n > 63 or pos + n > len(data):
            return None
        labels.append(data[pos:pos + n].decode("ascii", "replace"))
        pos += n
    else:
        return None
    if pos + 4 > len(data):
        return None
    qtype = struct.unpack("!H", data[pos:pos + 2])[0]
    return qid, ".".join(labels), qtype, data[12:pos + 4]


def dns_answer(qid, question, address, rcode=0):
    """Answer with the A record last, so its address is the last four bytes."""
    ancount = 1 if address else 0
    head = struct.pack("!HHHHHH", qid, 0x8180 | rcode, 1, ancount, 0, 0)
    if not address:
        return head + question
    rr = struct.pack("!HHHIH", 0xC00C, 1, 1, 60, 4) + socket.inet_aton(address)
    return head + question + rr


class DnsHandler(socketserver.BaseRequestHandler):
    def handle(self):
        data, sock = self.request
        sim = self.server.sim
        state = sim.state
        parsed = parse_dns_query(data)
        rec = state.new_record(role="dns", endpoint="dns.query",
                               client="%s:%d" % self.client_address[:2],
                               server="%s:%d" % sock.getsockname()[:2],
                               method="QUERY", path=parsed[1] if parsed else None,
                               query="", query_params=[], headers=[], body=data.hex(),
                               form=None)
        if parsed is None:
            rec["problems"].append("not a DNS query with one question")
            state.finish_record(rec)
            return
        qid, name, qtype, question = parsed
        with state.lock:
            address = state.dns_names.get(name.lower())
        rec["dns"] = {"id": qid, "name": name, "qtype": qtype, "answer": None}
        if qtype != 1:
            rec["warnings"].append("query type %d, expected A (1)" % qtype)
            address = None
        fault = state.take_fault("dns.query")
        mode = fault["mode"] if fault else None
        rec["fault"] = mode
        if mode == "hang":
            state.finish_record(rec)
            return
        if mode == "slow":
            _wait(state, fault.get("seconds", 2.0))
        if mode == "garbage":
            state.finish_record(rec)
            sock.sendto(b"\xde\xad" + GARBAGE, self.client_address)
            return
        rcode = 0
        if mode == "nxdomain":
            address, rcode = None, 3
        elif mode == "no_answer":
            address = None
        elif mode == "value":
            address = fault["value"]
        elif address is None:
            rcode = 3
        rec["dns"]["answer"] = address
        state.finish_record(rec, status=rcode)
        sock.sendto(dns_answer(qid, question, address, rcode), self.client_address)
