"""A scripted Tarvox client for the simulator's tests, written apart from the
simulator's own code: urllib for HTTP, the cryptography package for the
portal protection, hashlib for signs. It only ever talks to loopback."""

import base64
import hashlib
import json
import os
import random
import select
import socket
import struct
import subprocess
import time
import urllib.error
import urllib.parse
import urllib.request

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

HERE = os.path.dirname(os.path.abspath(__file__))
SIM = os.path.join(os.path.dirname(HERE), "tarvox-sim")
PYTHON = "/usr/bin/python3"
VERSION = "1.1.4.6"
SIGN_KEY = "86b58e1d22115bd5c23a4877caf65451"
DATA_KEY = "qtoDDKmgEoFKQ4uW"
SUCCESS_TEXT = b'{"resultCode":0,"data":"\\"\\""}'
APP_UUID = "6F9619FF-8B86-D011-B42D-00C04FC964FF"
STA_MODEL = "'Debian GNU/Linux 12, 64-bit'"


def enc(value):
    """The client's encoding of a form or query value: only '&', '=', '+',
    '%', '#', blanks (as '+'), controls and bytes above 0x7E are escaped."""
    out = []
    for b in value.encode("utf-8"):
        if b == 0x20:
            out.append("+")
        elif b < 0x20 or b > 0x7E or b in b"&=+%#":
            out.append("%%%02X" % b)
        else:
            out.append(chr(b))
    return "".join(out)


def unique_net():
    """A 127.a.b prefix of its own, so tests can run beside each other."""
    return "127.%d.%d" % (random.randint(100, 250), random.randint(1, 250))


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


# No proxy from the environment: every request goes straight to loopback.
_OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}), _NoRedirect())


class Response:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def json(self):
        return json.loads(self.body)

    def envelope(self):
        """The envelope with a data text parsed once more."""
        env = self.json()
        if isinstance(env.get("data"), str) and env["data"].startswith("{"):
            env["data"] = json.loads(env["data"])
        return env


def http(method, url, body=None, headers=None, timeout=5):
    data = body.encode("utf-8") if isinstance(body, str) else body
    req = urllib.request.Request(url, data=data, method=method, headers=headers or {})
    if data is not None:
        req.add_header("Content-Type", "application/x-www-form-urlencoded")
    try:
        with _OPENER.open(req, timeout=timeout) as r:
            return Response(r.status, r.headers, r.read())
    except urllib.error.HTTPError as e:
        return Response(e.code, e.headers, e.read())


def form(pairs):
    return "&".join("%s=%s" % (k, enc(v)) for k, v in pairs)


def proof(password, challenge):
    e = base64.b64encode(password.encode("utf-8")).decode()
    return "".join(e[i] + challenge[-1 - i] for i in range(min(len(e), len(challenge))))


# -- portal protection -------------------------------------------------------

def _aes(encrypt, data, key):
    c = Cipher(algorithms.AES(key.encode()), modes.ECB())
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(data) + op.finalize()


def sign(pairs, key=SIGN_KEY):
    return hashlib.md5(("&".join("%s=%s" % p for p in pairs) + key).encode()).hexdigest()


def protect(params_text, encodings=2, key=DATA_KEY):
    raw = params_text.encode("utf-8")
    pad = 16 - len(raw) % 16
    b64 = base64.b64encode(_aes(True, raw + bytes([pad]) * pad, key)).decode()
    # The protected text has its own, older encoding: every byte but
    # letters, digits and "-_.~" escaped, twice.
    for _ in range(encodings):
        b64 = urllib.parse.quote_plus(b64, safe="-_.~")
    return b64


def unprotect(data_text, key=DATA_KEY):
    plain = _aes(False, base64.b64decode(urllib.parse.unquote_plus(data_text)), key)
    return json.loads(plain[:-plain[-1]].decode("utf-8"))


def portal_body(sign_pairs, body_pairs=None, sign_value=None, sign_key=SIGN_KEY, data_key=DATA_KEY):
    """data= body of a portal request: the sign over `sign_pairs` (raw
    values), the body from `body_pairs` (as the client writes them)."""
    body_pairs = body_pairs or sign_pairs
    s = sign_value or sign(sign_pairs, sign_key)
    text = "&".join("%s=%s" % p for p in body_pairs) + "&sign=" + s
    return "data=" + protect(text, key=data_key)


# -- the simulator as a process ------------------------------------------------

class SimProcess:
    def __init__(self, args, cwd=None):
        self.proc = subprocess.Popen([PYTHON, SIM] + args, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, cwd=cwd)
        self.addr = None
        line = self._read_ready(20)
        if line is None:
            self.proc.kill()
            out, err = self.proc.communicate()
            raise RuntimeError("simulator did not start: %s %s" % (out, err))
        self.addr = json.loads(line[len("READY "):])
        self.control = "http://" + self.addr["control"]

    def _read_ready(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.2)
            if ready:
                line = self.proc.stdout.readline()
                if not line:
                    return None
                if line.startswith("READY "):
                    return line.strip()
            elif self.proc.poll() is not None:
                return None
        return None

    def url(self, role, path="/"):
        return "http://%s%s" % (self.addr[role], path)

    def requests(self, **filters):
        q = urllib.parse.urlencode(filters)
        return http("GET", self.control + "/requests?" + q).json()["requests"]

    def last(self, endpoint):
        recs = self.requests(endpoint=endpoint)
        assert recs, "no request recorded at %s" % endpoint
        return recs[-1]

    def change(self, change):
        r = http("POST", self.control + "/state", json.dumps(change),
                 {"Content-Type": "application/json"})
        assert r.status == 200, r.body
        return r.json()

    def state(self):
        return http("GET", self.control + "/state").json()

    def reset(self):
        assert http("POST", self.control + "/reset", "{}").status == 200

    def stop(self):
        if self.proc.stdout.closed:
            return
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.stderr_text = self.proc.stderr.read()
        self.proc.stdout.close()
        self.proc.stderr.close()


def dns_query(server, name, qid=0x1234, timeout=2.0):
    """(rcode, answer count, last four bytes as an address, raw answer)."""
    ip, port = server.rsplit(":", 1)
    q = struct.pack("!HHHHHH", qid, 0x0100, 1, 0, 0, 0)
    q += b"".join(bytes([len(p)]) + p.encode() for p in name.split(".")) + b"\0"
    q += struct.pack("!HH", 1, 1)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(timeout)
        s.sendto(q, (ip, int(port)))
        data, _ = s.recvfrom(1024)
    rid, flags, _qd, an = struct.unpack("!HHHH", data[:8])
    assert rid == qid
    return flags & 0xF, an, socket.inet_ntoa(data[-4:]), data
