import json
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import simclient  # noqa: E402

TERM_MAC = "02:11:22:33:44:55"
ACCOUNT = ("alice", "s3cret")


def site_args(tmp_path, net, scenario):
    path = tmp_path / "scenario.json"
    path.write_text(json.dumps(scenario), encoding="utf-8")
    return ["--scenario", str(path), "--gateway", net + ".1:0", "--redirect-port", "0",
            "--login", net + ".2:0", "--portal", net + ".3:0", "--nettest", net + ".4:0",
            "--crash", net + ".6:0", "--dns", net + ".5:0", "--control", net + ".9:0",
            "--mobile", net + ".7:0", "--download", net + ".8:0"]


@pytest.fixture(scope="module")
def sim(tmp_path_factory):
    """One site with every role for a whole test module; reset before each test."""
    net = simclient.unique_net()
    scenario = {
        "accounts": {ACCOUNT[0]: {"password": ACCOUNT[1]}},
        "terminals": {TERM_MAC: {"ip": net + ".100"}},
        "nettest": {"terminal": TERM_MAC},
    }
    proc = simclient.SimProcess(site_args(tmp_path_factory.mktemp("site"), net, scenario))
    proc.net = net
    proc.term_ip = net + ".100"
    yield proc
    proc.stop()


@pytest.fixture(autouse=True)
def _fresh_site(request):
    if "sim" in request.fixturenames:
        request.getfixturevalue("sim").reset()
