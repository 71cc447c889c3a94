"""The game-line service on the login server and on the portal: signed,
protected requests, protected replies, strict checks."""

import hashlib
import time

import pytest

from conftest import ACCOUNT, TERM_MAC
from simclient import enc, http, protect, unprotect

GAME_KEY = "8YI4WCmlfSWj5IXbe5bZOyqEb2Ihk7RA/c"
MAC_UPPER = TERM_MAC.upper()
CONFIG = {"common_ssid_name": "Tarvox", "game_enable": 1, "game_ssid_name": "Tarvox-Game",
          "game_help_url": "http://help.example/game",
          "game_filter": [{"id": "ct", "name": "电信出口"}]}
ACCOUNT_VALUES = {"account_type": "包月", "wireless_expire_time": "2027-01-01",
                  "wired_expire_time": "2027-02-01", "game_expire_time": "2027-03-01"}


@pytest.fixture(autouse=True)
def game_site(sim):
    sim.change({"game": {"config": CONFIG, "accounts": {ACCOUNT[0]: ACCOUNT_VALUES}}})


def game_body(pairs, key=GAME_KEY, sign_value=None):
    sign_text = "&".join("%s=%s" % p for p in pairs) + "&key=" + key
    s = sign_value or hashlib.md5(sign_text.encode("utf-8")).hexdigest()
    text = "&".join("%s=%s" % (n, enc(v)) for n, v in pairs) + "&sign=" + s
    return "data=" + protect(text)


def post(sim, role, path, body):
    r = http("POST", sim.url(role, path), body)
    assert r.status == 200
    outer = r.json()
    assert list(outer) == ["data"]
    return unprotect(outer["data"])


def config_pairs(sim, first=("gw_id", "TVGW-0001")):
    return [first, ("terminal_ip", sim.term_ip), ("terminal_mac", MAC_UPPER),
            ("terminal_network_type", "2"), ("terminal_os_type", "3"),
            ("timestamp", str(int(time.time())))]


def account_pairs(name=ACCOUNT[0], password=ACCOUNT[1]):
    proof = hashlib.md5(password.encode()).hexdigest() if password else ""
    return [("terminal_mac", MAC_UPPER), ("timestamp", str(int(time.time()))),
            ("user_name", name), ("user_password", proof)]


@pytest.mark.parametrize("role,path,first", [
    ("login", "/cmps/admin.php/game/getGameConfig", ("gw_id", "TVGW-0001")),
    ("portal", "/tportal/appuser/getGameConfig", ("nas_id", "TVNAS-01")),
])
def test_config_on_both_url_forms(sim, role, path, first):
    reply = post(sim, role, path, game_body(config_pairs(sim, first)))
    assert reply["resultCode"] == 0
    assert reply["data"] == CONFIG
    rec = sim.last("game.getGameConfig")
    assert not rec["flagged"] and rec["game"]["sign_ok"]


@pytest.mark.parametrize("role,path", [
    ("login", "/cmps/admin.php/game/getGameAccount"),
    ("portal", "/tportal/appuser/getAccount"),
])
def test_account_on_both_url_forms(sim, role, path):
    reply = post(sim, role, path, game_body(account_pairs()))
    assert reply["resultCode"] == 0
    assert reply["data"] == dict(ACCOUNT_VALUES, account=ACCOUNT[0])
    assert not sim.last("game.getGameAccount")["flagged"]


def test_wrong_password_is_refused_but_not_flagged(sim):
    reply = post(sim, "login", "/cmps/admin.php/game/getGameAccount",
                 game_body(account_pairs(password="nope")))
    assert reply["resultCode"] == 10
    assert not sim.last("game.getGameAccount")["flagged"]


@pytest.mark.parametrize("body_of,code,problem", [
    (lambda sim: game_body(config_pairs(sim), key="x" * 34), 1001, "does not verify"),
    (lambda sim: game_body(config_pairs(sim)[1:]), 1003, "lacks gw_id"),
    (lambda sim: game_body(config_pairs(sim, ("gw_id", "OTHER"))), 5, "not this site's"),
    (lambda sim: game_body([(n, "0a:bb:cc:dd:ee:ff") if n == "terminal_mac" else (n, v)
                            for n, v in config_pairs(sim)]), 0, None),
    (lambda sim: "data=" + protect("gw_id=TVGW-0001", encodings=1), 1002, "URL-encoded once"),
])
def test_broken_config_requests_are_refused_and_flagged(sim, body_of, code, problem):
    reply = post(sim, "login", "/cmps/admin.php/game/getGameConfig", body_of(sim))
    assert reply["resultCode"] == code
    rec = sim.last("game.getGameConfig")
    if problem is None:
        assert not rec["flagged"] and rec["warnings"]  # letter case is only a warning
    else:
        assert rec["flagged"] and any(problem in p for p in rec["problems"]), rec["problems"]


def test_a_member_set_to_null_is_left_out(sim):
    sim.change({"game": {"config": {"game_filter": None}}})
    reply = post(sim, "login", "/cmps/admin.php/game/getGameConfig",
                 game_body(config_pairs(sim)))
    assert "game_filter" not in reply["data"]


def test_portal_answers_an_empty_account_for_the_admitted_terminal(sim):
    sim.change({"admit": {"mac": TERM_MAC, "ip": sim.term_ip, "account": ACCOUNT[0]}})
    reply = post(sim, "portal", "/tportal/appuser/getAccount",
                 game_body(account_pairs(name="", password="")))
    assert reply["resultCode"] == 0 and reply["data"]["account"] == ACCOUNT[0]
    # The login server wants the account.
    reply = post(sim, "login", "/cmps/admin.php/game/getGameAccount",
                 game_body(account_pairs(name="", password="")))
    assert reply["resultCode"] == 1003
