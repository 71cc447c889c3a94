"""deploy.ini: the simulator reads it as the client does and falls back to the
client's own compiled-in values."""

import os
import re
import sys

import pytest

from simclient import SIM

sys.path.insert(0, os.path.dirname(SIM))
from tarvoxsim import deploy  # noqa: E402

DEPLOY_H = os.path.join(os.path.dirname(SIM), "..", "..", "source", "core", "deploy.h")


def client_defaults():
    """{ini key: value} of the client's DeploySettings initialisers."""
    with open(DEPLOY_H, encoding="utf-8") as f:
        text = f.read()
    values = {}
    for field, value in re.findall(r'std::string (\w+) =\s*(?://[^\n]*\n\s*)?"([^"]*)"', text):
        values[field[0].upper() + field[1:]] = value
    values["GatewayPort"] = re.search(r"int gatewayPort = (\d+);", text).group(1)
    sig = re.search(r"apSignature\[2\] = \{0x([0-9A-Fa-f]{2}), 0x([0-9A-Fa-f]{2})\}", text)
    values["ApSignature"] = (sig.group(1) + sig.group(2)).upper()
    cap = re.search(r"uint64_t updateMaxBytes = uint64_t\{(\d+)\} << (\d+);", text)
    values["UpdateMaxBytes"] = str(int(cap.group(1)) << int(cap.group(2)))
    return values


@pytest.mark.skipif(not os.path.exists(DEPLOY_H), reason="client sources not beside the simulator")
def test_defaults_match_the_clients_compiled_in_values():
    client = client_defaults()
    ours = {k: v for section in deploy.DEFAULTS.values() for k, v in section.items()}
    assert set(client) == set(ours)
    assert {k: ours[k] for k in client} == client


def test_ini_rules_match_the_clients(tmp_path):
    ini = tmp_path / "deploy.ini"
    ini.write_text(
        "[keys]\n"
        "; PortalSignKey=ffffffffffffffffffffffffffffffff\n"
        "portalsignkey = 0123456789abcdef0123456789abcdef\n"
        "PortalSignKey=fedcba9876543210fedcba9876543210\n"
        "PortalDataKey=\"0123456789ABCDEF\"\n"
        "GameSignKey=too-short\n"
        "[ Servers ]\n"
        "LoginServer=bad host\n"
        "PortalServer=127.0.0.7:70000\n"
        "NetTestServer=127.0.0.8:8081\n"
        "GatewayPort=0\n", encoding="utf-8")
    warnings = []
    got = deploy.load(str(ini), warnings.append)
    assert got["Keys"]["PortalSignKey"] == "0123456789abcdef0123456789abcdef"
    assert got["Keys"]["PortalDataKey"] == "0123456789ABCDEF"
    assert got["Keys"]["GameSignKey"] == deploy.DEFAULTS["Keys"]["GameSignKey"]
    assert got["Servers"]["NetTestServer"] == "127.0.0.8:8081"
    for key in ("LoginServer", "PortalServer", "GatewayPort"):
        assert got["Servers"][key] == deploy.DEFAULTS["Servers"][key]
    assert sorted(w.split()[1] for w in warnings) == ["GameSignKey", "GatewayPort", "LoginServer",
                                                      "PortalServer"]
    assert not any("too-short" in w or "bad host" in w for w in warnings)
    assert deploy.load(None) == deploy.DEFAULTS
