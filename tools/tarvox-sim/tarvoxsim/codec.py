"""Encodings the client and the site share: URL encoding, form bodies,
request signs, the password proof and the AES protection of portal data.

The AES comes from the cryptography package, so the simulator never relies on
the client's own cipher to check the client."""

import base64
import hashlib
import re

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

_UNRESERVED = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~")

MAC_COLON_LOWER = re.compile(r"^[0-9a-f]{2}(:[0-9a-f]{2}){5}$")
MAC_COLON_UPPER = re.compile(r"^[0-9A-F]{2}(:[0-9A-F]{2}){5}$")
MAC_COLON_ANY = re.compile(r"^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$")
MAC_BARE_LOWER = re.compile(r"^[0-9a-f]{12}$")
DIGITS = re.compile(r"^[0-9]+$")


def url_encode(data) -> str:
    """The site's URL encoding: unreserved bytes kept, space as '+', every
    other byte as %XX with upper-case digits."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    out = []
    for b in data:
        if b in _UNRESERVED:
            out.append(chr(b))
        elif b == 0x20:
            out.append("+")
        else:
            out.append("%%%02X" % b)
    return "".join(out)


# Bytes a form or query value must escape: the separators and what decoding
# would change ('&', '=', '+', '%', '#'), blanks, controls and bytes above 0x7E.
def needs_escape(b: int) -> bool:
    return b <= 0x20 or b >= 0x7F or b in b"&=+%#"


def needless_escapes(raw: bytes):
    """The %XX escapes in a raw form or query text whose byte needed none
    (a MAC sent as 02%3A54...), as the characters they stand for."""
    found = []
    for i in range(len(raw) - 2):
        if raw[i] == 0x25 and _is_hex(raw[i + 1:i + 3]):
            b = int(raw[i + 1:i + 3], 16)
            if not needs_escape(b):
                found.append(chr(b))
    return found


def url_decode(data) -> bytes:
    """'+' is a space, '%' and two hex digits a byte, anything else as is."""
    if isinstance(data, str):
        data = data.encode("latin-1", "replace")
    out = bytearray()
    i = 0
    while i < len(data):
        c = data[i]
        if c == 0x2B:
            out.append(0x20)
        elif c == 0x25 and _is_hex(data[i + 1:i + 3]):
            out.append(int(data[i + 1:i + 3], 16))
            i += 2
        else:
            out.append(c)
        i += 1
    return bytes(out)


def _is_hex(two: bytes) -> bool:
    return len(two) == 2 and all(ch in b"0123456789abcdefABCDEF" for ch in two)


def text(data: bytes) -> str:
    return data.decode("utf-8", "replace")


def split_pairs(raw: bytes, known=None):
    """Splits a name=value&... text into (name, raw value) pairs, in order.

    With `known` names, a piece that does not start with a known name followed
    by '=' belongs to the value before it: the client sends some values
    unencoded, and a password may hold '&'."""
    pairs = []
    if not raw:
        return pairs
    for piece in raw.split(b"&"):
        name, eq, value = piece.partition(b"=")
        if known is not None and pairs and (not eq or text(name) not in known):
            prev_name, prev_value = pairs[-1]
            pairs[-1] = (prev_name, prev_value + b"&" + piece)
            continue
        pairs.append((name, value if eq else None))
    return [(text(n), v) for n, v in pairs]


def decode_form(raw: bytes, known=None):
    """Form body or query: ordered (name, decoded text) pairs."""
    return [(n, "" if v is None else text(url_decode(v))) for n, v in split_pairs(raw, known)]


def md5_hex(data) -> str:
    if isinstance(data, str):
        data = data.encode("utf-8")
    return hashlib.md5(data).hexdigest()


def portal_sign(pairs, key: str) -> str:
    """Sign of a portal request: its name=value pairs joined with '&', the key
    appended directly."""
    return md5_hex("&".join("%s=%s" % (n, v) for n, v in pairs) + key)


def password_proof(password: str, challenge: str) -> str:
    """The Base64 form of the password interleaved with the challenge id read
    backwards, each Base64 character first, as long as the shorter one."""
    e = base64.b64encode(password.encode("utf-8")).decode("ascii")
    k = min(len(e), len(challenge))
    return "".join(e[i] + challenge[len(challenge) - 1 - i] for i in range(k))


def proof_shape_ok(proof: str, challenge: str) -> bool:
    """Whether a proof carries the challenge half correctly, whatever the
    password: every second character is the challenge read backwards."""
    if len(proof) % 2 or len(proof) // 2 > len(challenge):
        return False
    k = len(proof) // 2
    return all(proof[2 * i + 1] == challenge[len(challenge) - 1 - i] for i in range(k))


def profile_link_sign(user_name: str, key: str):
    """(user, sign) of the profile-completion link."""
    user = md5_hex(user_name)
    digest = hashlib.md5(("%s||||%s||" % (key, user)).encode("utf-8")).digest()
    return user, digest[6:10].hex()


class DataKey:
    """AES-128 in ECB mode with PKCS#7 padding under the portal data key,
    whose character codes are the key bytes."""

    def __init__(self, key_text: str):
        self._key = key_text.encode("latin-1")

    def encrypt(self, plain: bytes) -> bytes:
        pad = 16 - len(plain) % 16
        enc = Cipher(algorithms.AES(self._key), modes.ECB()).encryptor()
        return enc.update(plain + bytes([pad]) * pad) + enc.finalize()

    def decrypt(self, cipher: bytes):
        """Plain bytes, or None when the length or the padding is wrong."""
        if not cipher or len(cipher) % 16:
            return None
        dec = Cipher(algorithms.AES(self._key), modes.ECB()).decryptor()
        plain = dec.update(cipher) + dec.finalize()
        pad = plain[-1]
        if not 1 <= pad <= 16 or plain[-pad:] != bytes([pad]) * pad:
            return None
        return plain[:-pad]

    def protect_request(self, params: str) -> str:
        """What a client sends after "data=": Base64 of the cipher, URL-encoded
        twice."""
        b64 = base64.b64encode(self.encrypt(params.encode("utf-8"))).decode("ascii")
        return url_encode(url_encode(b64))

    def protect_reply(self, plain_json: str) -> str:
        """The `data` text of a protected reply: Base64 of the cipher,
        URL-encoded once."""
        b64 = base64.b64encode(self.encrypt(plain_json.encode("utf-8"))).decode("ascii")
        return url_encode(b64)

    def unprotect_request(self, form_value: bytes):
        """(plain bytes or None, problem text or None) for the `data` form
        value exactly as it arrived (still URL-encoded twice)."""
        once = url_decode(form_value)
        if b"%" not in once and any(c in once for c in b"+/="):
            return None, "data is URL-encoded once; it must be URL-encoded twice"
        b64 = url_decode(once)
        try:
            cipher = base64.b64decode(b64, validate=True)
        except ValueError:
            return None, "data is not Base64 after two URL decodings"
        plain = self.decrypt(cipher)
        if plain is None:
            return None, "data does not decrypt with the portal data key (length or padding)"
        return plain, None
