"""A gateway site: state query, the three cloud steps, logout, refusals."""

import pytest

from conftest import ACCOUNT, TERM_MAC
from simclient import APP_UUID, STA_MODEL, SUCCESS_TEXT, VERSION, form, http, proof


def auth_state(sim, mac=TERM_MAC):
    r = http("GET", sim.url("gateway", "/wifidog/get_auth_state?mac=%s&ip=%s" % (mac, sim.term_ip)))
    assert r.status == 200
    return r.envelope()


def step1(sim, name):
    r = http("POST", sim.url("login", "/cmps/admin.php/ppi/authIdentity"),
             form([("version", VERSION), ("name", name)]))
    assert r.status == 200
    return r


def client_cookie(r):
    """The client keeps the text of the last Set-Cookie header and sends it back."""
    return r.headers.get_all("Set-Cookie")[-1]


def step2_pairs(sim, name, password, challenge, mac=TERM_MAC, gw_id="TVGW-0001"):
    return [("version", VERSION), ("mac", mac), ("ip", sim.term_ip), ("name", name),
            ("algorithm", "1"), ("challege", proof(password, challenge)),
            ("gw_address", sim.addr["gateway"].split(":")[0]), ("gw_id", gw_id),
            ("ap_mac", ""), ("sta_type", "pc"), ("sta_model", STA_MODEL),
            ("sta_nic_type", "1"), ("service_type", "0"), ("app_uuid", APP_UUID)]


def step2(sim, pairs, cookie):
    headers = {"Cookie": cookie} if cookie else {}
    r = http("POST", sim.url("login", "/cmps/admin.php/ppi/authChallege"), form(pairs), headers)
    assert r.status == 200
    return r.envelope()


def login(sim, name=ACCOUNT[0], password=ACCOUNT[1], mac=TERM_MAC):
    """Steps 1 and 2; returns the step-2 envelope."""
    r1 = step1(sim, name)
    env1 = r1.envelope()
    assert env1["resultCode"] == 0, env1
    return step2(sim, step2_pairs(sim, name, password, env1["data"]["challege_id"], mac),
                 client_cookie(r1))


def full_login(sim, **kw):
    env2 = login(sim, **kw)
    assert env2["resultCode"] == 0, env2
    r3 = http("GET", env2["data"]["redirect_url"])
    assert r3.status == 200
    return r3.envelope()


def test_gateway_login_walks_every_step_and_admits_the_terminal(sim):
    probe = http("GET", sim.url("nettest"))
    assert probe.status == 302
    location = probe.headers["Location"]
    assert "/api/login/" in location and "gw_id=TVGW-0001" in location

    before = auth_state(sim)
    assert before["resultCode"] == 0
    data = before["data"]
    assert data["auth_state"] == 1
    assert data["client_mac"] == TERM_MAC
    assert data["gw_id"] == "TVGW-0001"
    assert data["station_cloud"] == sim.addr["login"]
    for member in ("access_type", "station_sn", "online_time", "logout_reason",
                   "contact_phone", "suggest_phone", "filter_id"):
        assert member in data

    r1 = step1(sim, ACCOUNT[0])
    env1 = r1.envelope()
    challenge = env1["data"]["challege_id"]
    assert env1["resultCode"] == 0 and len(challenge) == 32
    assert client_cookie(r1).startswith("TVSID=")

    env2 = step2(sim, step2_pairs(sim, *ACCOUNT, challenge), client_cookie(r1))
    assert env2["resultCode"] == 0
    redirect = env2["data"]["redirect_url"]
    gw_ip = sim.addr["gateway"].split(":")[0]
    assert redirect.startswith("http://%s:%s/redirect?" % (gw_ip, sim.addr["gateway_redirect"].split(":")[1]))

    env3 = http("GET", redirect).envelope()
    assert env3["resultCode"] == 0
    assert set(env3["data"]) == {"willStop", "userType", "limitTime", "showtext", "redirect_url", "tips"}

    after = auth_state(sim)["data"]
    assert after["auth_state"] == 2
    probe = http("GET", sim.url("nettest"))
    assert probe.status == 200 and probe.body.startswith(SUCCESS_TEXT)

    recs = sim.requests()
    assert not [r for r in recs if r["flagged"]], [r["problems"] for r in recs if r["flagged"]]
    step2_rec = sim.last("cloud.authChallege")
    assert [n for n, _ in step2_rec["form"]][:3] == ["version", "mac", "ip"]
    assert dict(step2_rec["form"])["sta_model"] == STA_MODEL


def test_a_used_step3_address_is_refused(sim):
    env2 = login(sim)
    url = env2["data"]["redirect_url"]
    assert http("GET", url).envelope()["resultCode"] == 0
    again = http("GET", url).envelope()
    assert again["resultCode"] != 0
    assert sim.last("gateway.redirect")["flagged"]


def test_wrong_password_is_refused_without_admitting(sim):
    env2 = login(sim, password="not-the-password")
    assert env2["resultCode"] == 10
    assert env2["resultMsg"] == "用户名或密码错误"
    assert "redirect_url" in env2["data"]
    rec = sim.last("cloud.authChallege")
    assert not rec["flagged"] and rec["outcome"] == "wrong password"
    assert auth_state(sim)["data"]["auth_state"] == 1


def test_unknown_account_is_refused_at_identity(sim):
    env = step1(sim, "nobody").envelope()
    assert env["resultCode"] == 10
    assert sim.state()["sessions"] == 0


def _drop(pairs, name):
    return [p for p in pairs if p[0] != name]


def _swap(pairs, a, b):
    out = list(pairs)
    i, j = [n for n, _ in out].index(a), [n for n, _ in out].index(b)
    out[i], out[j] = out[j], out[i]
    return out


@pytest.mark.parametrize("case, mutate, send_cookie, code, problem", [
    ("missing field", lambda p: _drop(p, "gw_address"), True, 1, "lacks gw_address"),
    ("fields out of order", lambda p: _swap(p, "mac", "ip"), True, 1, "wrong order"),
    ("no cookie", lambda p: p, False, 2, "no Cookie"),
    ("proof not built on the challenge", lambda p: [(n, "QxWyEz" if n == "challege" else v) for n, v in p],
     True, 10, "proof"),
    ("another gateway", lambda p: [(n, "OTHER" if n == "gw_id" else v) for n, v in p], True, 5, "gw_id"),
    ("MAC without colons", lambda p: [(n, "021122334455" if n == "mac" else v) for n, v in p], True, 1, "MAC"),
])
def test_step2_that_breaks_the_protocol_is_refused_and_flagged(sim, case, mutate, send_cookie, code, problem):
    r1 = step1(sim, ACCOUNT[0])
    challenge = r1.envelope()["data"]["challege_id"]
    pairs = mutate(step2_pairs(sim, *ACCOUNT, challenge))
    env = step2(sim, pairs, client_cookie(r1) if send_cookie else None)
    assert env["resultCode"] == code, case
    rec = sim.last("cloud.authChallege")
    assert rec["flagged"], case
    assert any(problem in p for p in rec["problems"]), rec["problems"]


@pytest.mark.parametrize("code, at", [(11, "login"), (12, "login"), (13, "login"), (27, "login"),
                                      (32, "login"), (40, "login"), (21, "identity"), (55, "redirect")])
def test_account_refusals_carry_their_code_and_text(sim, code, at):
    msg = "refused with %d" % code
    sim.change({"accounts": {ACCOUNT[0]: {"refuse": {"code": code, "msg": msg, "at": at}}}})
    if at == "identity":
        env = step1(sim, ACCOUNT[0]).envelope()
    elif at == "login":
        env = login(sim)
    else:
        env = http("GET", login(sim)["data"]["redirect_url"]).envelope()
    assert (env["resultCode"], env["resultMsg"]) == (code, msg)
    assert auth_state(sim)["data"]["auth_state"] == 1


def test_mac_binding_refuses_another_terminal_until_rebound(sim):
    other = "02:aa:bb:cc:dd:ee"
    sim.change({"site": {"mac_binding": True}})
    full_login(sim)
    env = login(sim, mac=other)
    assert env["resultCode"] == 43 and env["resultMsg"]

    rebind = [("version", VERSION), ("gw_id", "TVGW-0001"), ("name", ACCOUNT[0]), ("mac", other),
              ("sta_type", "pc"), ("sta_model", STA_MODEL), ("sta_nic_type", "1"), ("app_uuid", APP_UUID)]
    r = http("POST", sim.url("login", "/cmps/admin.php/ppi/reBindMac"), form(rebind))
    assert r.envelope()["resultCode"] == 0
    assert sim.state()["accounts"][ACCOUNT[0]]["bound_mac"] == other
    assert login(sim, mac=other)["resultCode"] == 0


def test_step3_carries_the_accounts_notices(sim):
    notices = {"limitTime": "120", "showtext": "2小时", "willStop": 3, "tips": "注意", "redirect_url":
               "http://news.example/", "msg": "账号将于3天后停用"}
    sim.change({"accounts": {ACCOUNT[0]: {"notices": notices}}})
    env3 = full_login(sim)
    assert env3["resultMsg"] == "账号将于3天后停用"
    data = env3["data"]
    assert data["limitTime"] == "120" and data["showtext"] == "2小时"
    assert data["willStop"] == 3 and data["tips"] == "注意"
    assert data["redirect_url"] == "http://news.example/"


def test_intranet_only_account_is_admitted_with_state_200(sim):
    sim.change({"accounts": {ACCOUNT[0]: {"intranet_only": True}}})
    full_login(sim)
    assert auth_state(sim)["data"]["auth_state"] == 200
    assert http("GET", sim.url("nettest")).status == 403


def test_site_puts_terminal_offline_with_a_reason(sim):
    full_login(sim)
    sim.change({"offline": {"mac": TERM_MAC, "reason": 41}})
    data = auth_state(sim)["data"]
    assert (data["auth_state"], data["logout_reason"]) == (1, 41)
    assert http("GET", sim.url("nettest")).status == 302


def test_login_elsewhere_puts_the_first_terminal_offline(sim):
    sim.change({"accounts": {ACCOUNT[0]: {"single_terminal": True}}})
    full_login(sim)
    full_login(sim, mac="02:00:00:00:00:02")
    data = auth_state(sim)["data"]
    assert (data["auth_state"], data["logout_reason"]) == (1, 8)


def test_user_logout_drops_the_terminal(sim):
    full_login(sim)
    r = http("GET", sim.url("gateway", "/wifidog/userlogout?mac=%s&ip=%s&reason=1" % (TERM_MAC, sim.term_ip)))
    assert r.json()["resultCode"] == 0
    data = auth_state(sim)["data"]
    assert (data["auth_state"], data["logout_reason"]) == (1, 1)


def test_admitted_terminal_at_a_new_address_is_no_longer_admitted(sim):
    full_login(sim)
    r = http("GET", sim.url("gateway", "/wifidog/get_auth_state?mac=%s&ip=%s.101" % (TERM_MAC, sim.net)))
    assert r.envelope()["data"]["auth_state"] == 1
    assert sim.state()["terminals"][TERM_MAC]["ip"] == sim.net + ".101"


def test_online_time_and_forced_states(sim):
    sim.change({"terminals": {TERM_MAC: {"admitted": True, "online_time": 3600}}})
    assert auth_state(sim)["data"]["online_time"] == 3600
    for forced in (0, 65535):
        sim.change({"terminals": {TERM_MAC: {"auth_state": forced}}})
        assert auth_state(sim)["data"]["auth_state"] == forced


def test_state_query_without_ip_is_refused_and_flagged(sim):
    r = http("GET", sim.url("gateway", "/wifidog/get_auth_state?mac=%s" % TERM_MAC))
    assert r.json()["resultCode"] == 1
    assert sim.last("gateway.get_auth_state")["flagged"]


def test_check_portal_net_on_a_gateway_site_names_no_portal(sim):
    env = http("GET", sim.url("login", "/cmps/admin.php/mpi/checkPortalNet")).envelope()
    assert env["resultCode"] == 0 and env["data"]["hostLocal"] == ""


def test_double_set_cookie_sends_the_real_one_second(sim):
    sim.change({"site": {"double_cookie": True}})
    r1 = step1(sim, ACCOUNT[0])
    assert len(r1.headers.get_all("Set-Cookie")) == 2
    challenge = r1.envelope()["data"]["challege_id"]
    assert step2(sim, step2_pairs(sim, *ACCOUNT, challenge), client_cookie(r1))["resultCode"] == 0


def test_unknown_path_is_flagged(sim):
    assert http("GET", sim.url("login", "/cmps/admin.php/ppi/nothing")).status == 404
    assert sim.requests(flagged=1)[-1]["path"] == "/cmps/admin.php/ppi/nothing"
