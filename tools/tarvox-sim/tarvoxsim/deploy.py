"""deploy.ini: the site file that the client and the simulator both read.

Read with the client's rules: sections and keys compare without case, the
first matching key wins, lines starting with ';' are comments, values are
trimmed and lose one pair of surrounding double quotes. A value of the wrong
form keeps the default, with a warning that names the key, never the value."""

import re
import sys

SERVER_KEYS = [
    "LoginServer", "LoginServerFallback", "TestLoginServer", "PortalServer",
    "DownloadServer", "AppDownloadServer", "ResourceServer", "MobileApiServer",
    "TestMobileApiServer", "MobileApiServerFallback", "NetTestServer", "NetTestServerFallback",
    "PublicWebHost", "CrashReportServer",
]
# Optional [Servers] keys written only when set.
OPTIONAL_SERVER_KEYS = ["CaFile"]
KEY_KEYS = ["PortalSignKey", "StatSignKey", "GameSignKey", "PortalDataKey", "ScrambleKey"]
SITE_KEYS = ["TestServiceCode", "ApSignature", "OperatorNumber", "DefaultGateway",
             "HomePage", "GameHelpPage", "MakerLine", "AgreementPage", "PrivacyPage",
             "UpdatePublicKey", "UpdatePackageKinds", "UpdatePackageInstaller", "UpdateMaxBytes",
             "UpdatePackageSigner"]

# The client's compiled-in values, so a site file without keys still matches
# a client built without one.
DEFAULTS = {
    "Servers": {
        "LoginServer": "login.tarvox.invalid",
        "LoginServerFallback": "127.0.0.1",
        "TestLoginServer": "test-login.tarvox.invalid",
        "PortalServer": "portal.tarvox.invalid",
        "DownloadServer": "download.tarvox.invalid",
        "AppDownloadServer": "app.tarvox.invalid",
        "ResourceServer": "res.tarvox.invalid",
        "MobileApiServer": "mobile.tarvox.invalid:8090",
        "TestMobileApiServer": "test-mobile.tarvox.invalid:8090",
        "MobileApiServerFallback": "127.0.0.1",
        "NetTestServer": "nettest.tarvox.invalid",
        "NetTestServerFallback": "127.0.0.1",
        "PublicWebHost": "www.tarvox.invalid",
        "CrashReportServer": "crash.tarvox.invalid",
        "GatewayPort": "8060",
    },
    "Keys": {
        "PortalSignKey": "86b58e1d22115bd5c23a4877caf65451",
        "StatSignKey": "1fe81db59f0163972dd88374",
        "GameSignKey": "8YI4WCmlfSWj5IXbe5bZOyqEb2Ihk7RA/c",
        "PortalDataKey": "qtoDDKmgEoFKQ4uW",
        "ScrambleKey": "2.T93wWX,L+bT]8uTO<-Zs0!|DXNQ8EDYxewq7an9.m8F2W|lpx_h]uv+:mf-KqT~ZXXAA(7",
    },
    "Site": {
        "TestServiceCode": "4395063",
        "ApSignature": "5A1C",
        "OperatorNumber": "400-000-0000",
        "DefaultGateway": "10.1.0.1",
        "HomePage": "http://download.tarvox.invalid/",
        "GameHelpPage": "http://download.tarvox.invalid/help/game.html",
        "MakerLine": "Tarvox Networks",
        "AgreementPage": "http://download.tarvox.invalid/agreement.html",
        "PrivacyPage": "http://download.tarvox.invalid/privacy.html",
        "UpdatePublicKey": "",
        "UpdatePackageKinds": "AppImage,deb",
        "UpdatePackageInstaller": "/usr/bin/pkexec /usr/bin/apt-get install --yes",
        "UpdateMaxBytes": "268435456",
        # The Windows client's pin of the update package's signer: none.
        "UpdatePackageSigner": "",
    },
}

_HOST_PORT = re.compile(r"^[A-Za-z0-9][A-Za-z0-9.-]*(:[0-9]{1,5})?$")
_KEY_FORMS = {
    "PortalSignKey": re.compile(r"^[0-9a-f]{32}$"),
    "StatSignKey": re.compile(r"^[0-9a-f]{24}$"),
    "GameSignKey": re.compile(r"^[A-Za-z0-9+/]{34}$"),
    "PortalDataKey": re.compile(r"^[\x21-\x7e]{16}$"),
    "ScrambleKey": re.compile(r"^[\x21-\x7e]{72}$"),
}


TLS_SCHEME = "https://"


def host_port_of(value: str) -> str:
    """The host[:port] of a [Servers] value, which may start with https://."""
    return value[len(TLS_SCHEME):] if value.startswith(TLS_SCHEME) else value


def is_server(value: str) -> bool:
    """host[:port] or https://host[:port], as the client takes them."""
    return is_host_port(host_port_of(value or ""))


def is_host_port(value: str) -> bool:
    if not value or len(value) > 253 or not _HOST_PORT.match(value):
        return False
    _, _, port = value.partition(":")
    return not port or 1 <= int(port) <= 65535


def split_host_port(value: str, default_port: int):
    host, _, port = host_port_of(value).partition(":")
    return host, int(port) if port else default_port


def _parse(content: str):
    """{section lower: [(key, value), ...]} in file order."""
    sections = {}
    current = None
    for line in content.splitlines():
        s = line.strip()
        if len(s) >= 2 and s[0] == "[" and "]" in s:
            current = sections.setdefault(s[1:s.index("]")].strip().lower(), [])
            continue
        if current is None or not s or s[0] == ";" or "=" not in line:
            continue
        k, _, v = line.partition("=")
        v = v.strip()
        if len(v) >= 2 and v[0] == '"' and v[-1] == '"':
            v = v[1:-1]
        current.append((k.strip(), v))
    return sections


def _lookup(sections, section, key):
    for k, v in sections.get(section.lower(), []):
        if k.lower() == key.lower():
            return v
    return None


def load(path=None, warn=None):
    """The settings as {section: {key: value}}, defaults filled in."""
    warn = warn or (lambda msg: print("tarvox-sim: " + msg, file=sys.stderr))
    result = {sec: dict(vals) for sec, vals in DEFAULTS.items()}
    if not path:
        return result
    with open(path, encoding="utf-8", errors="replace") as f:
        sections = _parse(f.read())
    for key in SERVER_KEYS:
        v = _lookup(sections, "Servers", key)
        if v is None:
            continue
        if is_server(v):
            result["Servers"][key] = v
        else:
            warn("[Servers] %s is not host[:port], default kept." % key)
    v = _lookup(sections, "Servers", "GatewayPort")
    if v is not None:
        if v.isdigit() and 1 <= int(v) <= 65535:
            result["Servers"]["GatewayPort"] = str(int(v))
        else:
            warn("[Servers] GatewayPort is not a port, default kept.")
    for key in KEY_KEYS:
        v = _lookup(sections, "Keys", key)
        if v is None:
            continue
        if _KEY_FORMS[key].match(v):
            result["Keys"][key] = v
        else:
            warn("[Keys] %s has the wrong form, default kept." % key)
    for key in SITE_KEYS:
        v = _lookup(sections, "Site", key)
        if v is not None:
            result["Site"][key] = v
    for key in OPTIONAL_SERVER_KEYS:
        v = _lookup(sections, "Servers", key)
        if v is not None:
            result["Servers"][key] = v
    return result


def render(settings) -> str:
    lines = ["; Site settings for TarvoxAssist, written by tarvox-sim."]
    for section, keys in (("Servers", SERVER_KEYS + ["GatewayPort"]), ("Keys", KEY_KEYS),
                          ("Site", SITE_KEYS)):
        lines.append("")
        lines.append("[%s]" % section)
        for key in keys:
            lines.append("%s=%s" % (key, settings[section][key]))
        if section == "Servers":
            for key in OPTIONAL_SERVER_KEYS:
                if settings[section].get(key):
                    lines.append("%s=%s" % (key, settings[section][key]))
    return "\n".join(lines) + "\n"
