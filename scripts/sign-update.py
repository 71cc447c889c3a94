#!/usr/bin/python3
"""The site's update signing tool.

  sign-update.py keygen KEY.pem
      makes a P-256 key pair: the private key goes to KEY.pem (mode 0600), the
      public key is printed as the UpdatePublicKey= line for deploy.ini.
  sign-update.py sign KEY.pem PACKAGE VERSION [--mandatory] [--kind KIND]
      writes PACKAGE.manifest beside the package: version, kind (the file's
      extension unless given), name, size, SHA-256 and whether the update is
      mandatory, signed with ECDSA P-256 / SHA-256 (r | s, 64 bytes, Base64).
  sign-update.py verify PUBLIC-KEY-BASE64 PACKAGE
      checks PACKAGE.manifest and the package as the client does.

Publish PACKAGE and PACKAGE.manifest side by side on the download server.
"""
import base64
import hashlib
import os
import re
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import (decode_dss_signature,
                                                             encode_dss_signature)

HEADING = "TarvoxAssist update manifest 1\n"


def public_b64(public_key):
    point = public_key.public_bytes(serialization.Encoding.X962,
                                    serialization.PublicFormat.UncompressedPoint)
    return base64.b64encode(point).decode()


def keygen(path):
    key = ec.generate_private_key(ec.SECP256R1())
    pem = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                            serialization.NoEncryption())
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(pem)
    print("UpdatePublicKey=" + public_b64(key.public_key()))


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def manifest_head(package, version, kind, mandatory):
    name = os.path.basename(package)
    if not re.fullmatch(r"[0-9]{1,9}(\.[0-9]{1,9}){0,3}", version):
        sys.exit("the version must be up to four dot-separated numbers")
    if kind is None:
        kind = name.rsplit(".", 1)[1] if "." in name else "file"
    return (HEADING + "Version=%s\nKind=%s\nName=%s\nSize=%d\nSHA256=%s\nMandatory=%d\n"
            % (version, kind, name, os.path.getsize(package), sha256_of(package),
               1 if mandatory else 0))


def sign(key_path, package, version, kind, mandatory):
    with open(key_path, "rb") as f:
        key = serialization.load_pem_private_key(f.read(), password=None)
    if not isinstance(key, ec.EllipticCurvePrivateKey) or key.curve.name != "secp256r1":
        sys.exit("the key is not a P-256 key")
    head = manifest_head(package, version, kind, mandatory)
    r, s = decode_dss_signature(key.sign(head.encode(), ec.ECDSA(hashes.SHA256())))
    raw = r.to_bytes(32, "big") + s.to_bytes(32, "big")
    with open(package + ".manifest", "w", newline="\n") as f:
        f.write(head + "Signature=" + base64.b64encode(raw).decode() + "\n")
    print(package + ".manifest")


def verify(public_key_b64, package):
    point = base64.b64decode(public_key_b64)
    key = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), point)
    with open(package + ".manifest", encoding="ascii", newline="") as f:
        text = f.read()
    head, sep, sig_line = text.rpartition("Signature=")
    raw = base64.b64decode(sig_line.rstrip("\n"))
    if not sep or len(raw) != 64:
        sys.exit("no signature line")
    der = encode_dss_signature(int.from_bytes(raw[:32], "big"), int.from_bytes(raw[32:], "big"))
    try:
        key.verify(der, head.encode(), ec.ECDSA(hashes.SHA256()))
    except InvalidSignature:
        sys.exit("the signature does not verify")
    fields = dict(line.split("=", 1) for line in head.splitlines()[1:])
    if (int(fields["Size"]) != os.path.getsize(package) or fields["SHA256"] != sha256_of(package)
            or fields["Name"] != os.path.basename(package)):
        sys.exit("the package is not the one the manifest describes")
    print("good: %s %s" % (fields["Name"], fields["Version"]))


def main(argv):
    if len(argv) == 3 and argv[1] == "keygen":
        return keygen(argv[2])
    if len(argv) >= 5 and argv[1] == "sign":
        rest = argv[5:]
        mandatory = "--mandatory" in rest
        kind = rest[rest.index("--kind") + 1] if "--kind" in rest else None
        return sign(argv[2], argv[3], argv[4], kind, mandatory)
    if len(argv) == 4 and argv[1] == "verify":
        return verify(argv[2], argv[3])
    sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
