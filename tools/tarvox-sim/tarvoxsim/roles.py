"""The servers of a site: the gateway, the cloud login server, the portal
server, the net-test server and the crash report server. Each handler checks what the client sent,
refuses what a real server would refuse, and answers from the site state."""

import base64
import copy
import re
import secrets
import string
import time

from . import codec
from .server import Reply, Route
from .state import REFUSAL_TEXTS, VERSION_MEMBERS, normalize_mac

CLIENT_VERSION = "1.1.4.6"
SUCCESS_TEXT = '{"resultCode":0,"data":"\\"\\""}'
FOREIGN_LOGIN = "http://captive.example/login?from=tarvox-sim"
APP_UUID = re.compile(r"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
IPV4 = re.compile(r"^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}$")

STEP2_FIELDS = ["version", "mac", "ip", "name", "algorithm", "challege", "gw_address", "gw_id",
                "ap_mac", "sta_type", "sta_model", "sta_nic_type", "service_type", "app_uuid"]
GAME_FIELDS = ["auth_mode", "filter_id"]
CLOUD_REBIND_FIELDS = ["version", "gw_id", "name", "mac", "sta_type", "sta_model",
                       "sta_nic_type", "app_uuid"]

# Portal requests: (sign fields in their order, required ones, how the values
# enter the sign when the body and the sign string differ).
PORTAL_FIELDS = {
    "queryAuthState": (["timestamp", "userIp", "userName"], None),
    "authLogin": (["apMac", "appUuid", "nasIp", "nasName", "passwd", "ssid", "staModel",
                   "staType", "timestamp", "userIp", "userMac", "userName", "vlan"],
                  ["appUuid", "staModel", "staType"]),
    "authLogout": (["timestamp", "userIp"], None),
    "reBindMac": (["appUuid", "btype", "nasName", "passwd", "staModel", "staType", "timestamp",
                   "userMac", "userName"], None),
}
# How the client sends values in the protected body while signing them raw:
# every value URL-encoded (values of unreserved characters look the same
# either way). Another encoding is accepted when the sign verifies with it,
# and noted.
SIGN_BASES = {}


def envelope(code, msg=None, data=None, data_kind="text", status=200, headers=None):
    model = {"resultCode": code, "resultMsg": msg if msg is not None else
             ("success" if code == 0 else REFUSAL_TEXTS.get(code, "认证失败"))}
    if data is not None:
        model["data"] = data
    return Reply(status, model=model, data_kind=data_kind, headers=headers)


def check_fields(req, pairs, expected, what="form"):
    """Problems for missing, extra, repeated or reordered fields; True when
    the fields are exactly the expected ones in order."""
    names = [n for n, _ in pairs]
    if names == expected:
        return True
    missing = [n for n in expected if n not in names]
    extra = [n for n in names if n not in expected]
    if missing:
        req.problem("%s lacks %s" % (what, ", ".join(missing)))
    if extra:
        req.problem("%s has unexpected %s" % (what, ", ".join(extra)))
    if len(set(names)) != len(names):
        req.problem("%s repeats a field" % what)
    if not missing and not extra:
        req.problem("%s fields in the wrong order: %s, expected %s"
                    % (what, ",".join(names), ",".join(expected)))
    return False


def check_plain(req, raw, what):
    """Values travel byte for byte unless a byte needs escaping: a gateway
    that splits its query without decoding would not know a MAC sent as
    02%3A54%3A... . A needless escape is refused. False when one was found."""
    needless = codec.needless_escapes(raw or b"")
    if needless:
        req.problem("%s escapes characters that need no escaping: %s"
                    % (what, " ".join(sorted(set(needless)))))
        return False
    return True


def check_ip(req, value, what):
    if not IPV4.match(value or ""):
        req.problem("%s %r is not a dotted IPv4 address" % (what, value))
        return False
    return True


def check_mac(req, value, what, exact):
    """A MAC in any case with colons is read; `exact` is the form the client
    must use, and another case is a warning."""
    if not codec.MAC_COLON_ANY.match(value or ""):
        req.problem("%s %r is not a MAC with colons" % (what, value))
        return False
    if not exact.match(value):
        req.warn("%s %r is not in the expected letter case" % (what, value))
    return True


def _notices(state, account):
    with state.lock:
        acc = state.accounts.get(account) or {}
        return dict(acc.get("notices") or {})


# -- gateway -------------------------------------------------------------------

def gateway_routes():
    return [
        Route("GET", "/wifidog/get_auth_state", "gateway.get_auth_state", get_auth_state),
        Route("GET", "/wifidog/userlogout", "gateway.userlogout", user_logout),
    ]


def gateway_redirect_routes():
    return [Route("GET", "/redirect", "gateway.redirect", gateway_redirect)]


def get_auth_state(req):
    params = req.rec["query_params"]
    check_fields(req, params, ["mac", "ip"], "query")
    p = dict(params)
    mac, ip = p.get("mac"), p.get("ip")
    if not (check_plain(req, req.query.encode("latin-1", "replace"), "query")
            and check_mac(req, mac, "mac", codec.MAC_COLON_LOWER) and check_ip(req, ip, "ip")):
        return envelope(1)
    state = req.state
    term = state.terminal_by_mac(mac, ip, drop_on_new_ip=True)
    site = req.sim.site_view()
    data = {
        "auth_state": state.auth_state(term),
        "gw_id": site["gw_id"],
        "access_type": site["access_type"],
        "station_sn": site["station_sn"],
        "client_mac": normalize_mac(mac),
        "online_time": state.online_time(term),
        "logout_reason": term["logout_reason"],
        "contact_phone": site["contact_phone"],
        "suggest_phone": site["suggest_phone"],
        "filter_id": site["filter_id"],
    }
    if not site["omit_station_cloud"]:
        data["station_cloud"] = site["station_cloud"]
    return envelope(0, data=data)


def user_logout(req):
    params = req.rec["query_params"]
    check_fields(req, params, ["mac", "ip", "reason"], "query")
    p = dict(params)
    mac, ip, reason = p.get("mac"), p.get("ip"), p.get("reason", "")
    if not (check_plain(req, req.query.encode("latin-1", "replace"), "query")
            and check_mac(req, mac, "mac", codec.MAC_COLON_LOWER) and check_ip(req, ip, "ip")):
        return envelope(1)
    if not codec.DIGITS.match(reason):
        req.problem("reason %r is not a number" % reason)
        return envelope(1)
    term = req.state.terminal_by_mac(mac, ip)
    if term["admitted"]:
        req.state.put_offline(term, int(reason))
    return envelope(0)


def gateway_redirect(req):
    """The address that cloud step 2 hands out: admits the terminal and
    answers with the account's notices."""
    p = dict(req.rec["query_params"])
    site = req.sim.site_view()
    token = p.get("token")
    if token is None:
        # A browser sent here by the net-test page: on to the login page.
        return Reply(302, body="", headers=[("Location", req.sim.gateway_login_url(None, site))])
    state = req.state
    with state.lock:
        grant = state.tokens.pop(token, None)
    if grant is None:
        req.problem("unknown or already used token")
        return envelope(2, "认证已失效，请重新认证", data={})
    refused = state.refusal(grant["account"], "redirect")
    if refused:
        return envelope(refused[0], refused[1], data={})
    term = state.terminal_by_mac(grant["mac"], grant["ip"])
    state.admit(term, grant["account"], grant["intranet_only"])
    n = _notices(state, grant["account"])
    data = {
        "willStop": n.get("willStop", 0),
        "userType": n.get("userType", 1),
        "limitTime": n.get("limitTime", 0),
        "showtext": n.get("showtext", ""),
        "redirect_url": n.get("redirect_url", ""),
        "tips": n.get("tips", ""),
    }
    return envelope(0, n.get("msg", "认证成功"), data=data)


# -- cloud login server ------------------------------------------------------

def login_routes():
    return [
        Route("POST", "/cmps/admin.php/ppi/authIdentity", "cloud.authIdentity", auth_identity),
        Route("POST", "/cmps/admin.php/ppi/authChallege", "cloud.authChallege", auth_challenge),
        Route("POST", "/cmps/admin.php/ppi/reBindMac", "cloud.reBindMac", cloud_rebind),
        Route("GET", "/cmps/admin.php/mpi/checkPortalNet", "cloud.checkPortalNet", check_portal_net),
        Route("GET", "/cmps/admin.php/api/", "web.page", web_page, prefix=True),
        Route("GET", "/shop/user/complete_all_data", "web.page", web_page),
    ]


def _form(req, known):
    """The decoded pairs, or None when the body escapes what needs no
    escaping (refused with 1)."""
    pairs = codec.decode_form(req.body, known)
    req.rec["form"] = [[n, v] for n, v in pairs]
    if req.body and len(req.body.split(b"&")) != len(pairs):
        req.warn("a value holds a raw '&'; values are sent URL-encoded")
    if not check_plain(req, req.body, "form"):
        return None
    return pairs


def _version(req, p):
    if p.get("version") != CLIENT_VERSION:
        req.warn("version %r, expected %s" % (p.get("version"), CLIENT_VERSION))


def auth_identity(req):
    pairs = _form(req, ["version", "name"])
    if pairs is None:
        return envelope(1, data={})
    ok = check_fields(req, pairs, ["version", "name"])
    p = dict(pairs)
    _version(req, p)
    name = p.get("name", "")
    if not ok or not name:
        if not name:
            req.problem("empty name")
        return envelope(1, data={})
    state = req.state
    with state.lock:
        known = name in state.accounts
        site = dict(state.site)
    if not known:
        return envelope(10, data={})
    refused = state.refusal(name, "identity")
    if refused:
        return envelope(refused[0], refused[1], data={})
    sid = secrets.token_hex(16)
    alphabet = string.ascii_letters + string.digits
    challenge = "".join(secrets.choice(alphabet) for _ in range(int(site["challenge_length"])))
    with state.lock:
        state.sessions[sid] = {"name": name, "challenge": challenge, "time": time.time()}
    req.rec["challenge"] = challenge
    cookie = site["cookie_name"]
    headers = []
    if site["double_cookie"]:
        headers.append(("Set-Cookie", "%s=%s; path=/" % (cookie, "0" * 32)))
    headers.append(("Set-Cookie", "%s=%s; path=/" % (cookie, sid)))
    return envelope(0, data={"challege_id": challenge}, headers=headers)


def _session(req):
    name = req.sim.site_view()["cookie_name"]
    raw = req.headers.get("Cookie")
    if raw is None:
        req.problem("no Cookie header; the identity step's cookie must be sent back")
        return None
    sid = None
    for part in raw.split(";"):
        k, _, v = part.strip().partition("=")
        if k == name:
            sid = v
    with req.state.lock:
        session = req.state.sessions.pop(sid, None) if sid else None
    if session is None:
        req.problem("Cookie %r names no open session" % raw)
    return session


def auth_challenge(req):
    pairs = _form(req, STEP2_FIELDS + GAME_FIELDS)
    if pairs is None:
        _session(req)
        return envelope(1, data={})
    names = [n for n, _ in pairs]
    expected = STEP2_FIELDS + (GAME_FIELDS if "auth_mode" in names else [])
    fields_ok = check_fields(req, pairs, expected)
    p = dict(pairs)
    session = _session(req)
    if not fields_ok:
        return envelope(1, data={})
    if session is None:
        return envelope(2, data={})
    _version(req, p)
    site = req.sim.site_view()
    checks = [check_mac(req, p["mac"], "mac", codec.MAC_COLON_LOWER), check_ip(req, p["ip"], "ip")]
    if p["name"] != session["name"]:
        req.problem("name %r differs from the identity step's %r" % (p["name"], session["name"]))
        return envelope(2, data={})
    if p["algorithm"] != "1":
        req.problem("algorithm %r, expected 1" % p["algorithm"])
        checks.append(False)
    if "auth_mode" in p and p["auth_mode"] != "2":
        req.problem("auth_mode %r; it is sent only as 2" % p["auth_mode"])
        checks.append(False)
    if not all(checks):
        return envelope(1, data={})
    if p["gw_id"] != site["gw_id"]:
        req.problem("gw_id %r is not this site's gateway %r" % (p["gw_id"], site["gw_id"]))
        return envelope(5, data={})
    if p["gw_address"] != req.sim.gateway_ip():
        req.warn("gw_address %r is not the gateway's address %s" % (p["gw_address"], req.sim.gateway_ip()))
    if p["sta_type"] != "pc":
        req.warn("sta_type %r, expected pc" % p["sta_type"])
    if p["sta_nic_type"] not in ("0", "1", "2"):
        req.warn("sta_nic_type %r, expected 0, 1 or 2" % p["sta_nic_type"])
    if not codec.DIGITS.match(p["service_type"]):
        req.warn("service_type %r is not a number" % p["service_type"])
    if not APP_UUID.match(p["app_uuid"]):
        req.warn("app_uuid %r is not an upper-case GUID text" % p["app_uuid"])

    challenge = session["challenge"]
    if not codec.proof_shape_ok(p["challege"], challenge):
        req.problem("password proof does not interleave the challenge id read backwards")
        return envelope(10, data={"redirect_url": ""})
    state = req.state
    with state.lock:
        acc = dict(state.accounts.get(p["name"]) or {})
    if not acc or p["challege"] != codec.password_proof(acc["password"], challenge):
        req.rec["outcome"] = "wrong password"
        return envelope(10, data={"redirect_url": ""})
    return _admit_or_refuse(req, p["name"], acc, normalize_mac(p["mac"]), p["ip"], site)


def _binding_refusal(req, name, acc, mac, site):
    """43 when the account is bound to another terminal; binds it on its first
    login otherwise."""
    if not site["mac_binding"]:
        return None
    if acc.get("bound_mac") and acc["bound_mac"] != mac:
        return 43, REFUSAL_TEXTS[43]
    with req.state.lock:
        if name in req.state.accounts:
            req.state.accounts[name]["bound_mac"] = mac
    return None


def _admit_or_refuse(req, name, acc, mac, ip, site):
    refused = req.state.refusal(name, "login") or _binding_refusal(req, name, acc, mac, site)
    if refused:
        ref = acc.get("refuse") or {}
        return envelope(refused[0], refused[1], data={"redirect_url": ref.get("redirect_url", "")})
    token = secrets.token_hex(16)
    with req.state.lock:
        req.state.tokens[token] = {"mac": mac, "ip": ip, "account": name,
                                   "intranet_only": bool(acc.get("intranet_only"))}
    url = "http://%s:%d/redirect?token=%s" % (req.sim.gateway_ip(), req.sim.redirect_port(), token)
    return envelope(0, data={"redirect_url": url})


def cloud_rebind(req):
    pairs = _form(req, CLOUD_REBIND_FIELDS)
    if pairs is None:
        return envelope(1, data={})
    if not check_fields(req, pairs, CLOUD_REBIND_FIELDS):
        return envelope(1, data={})
    p = dict(pairs)
    _version(req, p)
    if not check_mac(req, p["mac"], "mac", codec.MAC_COLON_LOWER):
        return envelope(1, data={})
    site = req.sim.site_view()
    if p["gw_id"] != site["gw_id"]:
        req.problem("gw_id %r is not this site's gateway %r" % (p["gw_id"], site["gw_id"]))
        return envelope(5, data={})
    return _rebind(req, p["name"], normalize_mac(p["mac"]), envelope)


def _rebind(req, name, mac, reply):
    state = req.state
    with state.lock:
        known = name in state.accounts
    if not known:
        return reply(10, data={})
    refused = state.refusal(name, "rebind")
    if refused:
        return reply(refused[0], refused[1], data={})
    with state.lock:
        state.accounts[name]["bound_mac"] = mac
    return reply(0, "绑定成功", data={})


def check_portal_net(req):
    if req.rec["query_params"]:
        req.warn("checkPortalNet takes no parameters")
    return envelope(0, data={"hostLocal": req.sim.host_local()})


def web_page(req):
    """Pages a user's browser opens from the client. The profile-completion
    link is signed; its sign is checked."""
    if req.path == "/shop/user/complete_all_data":
        p = dict(req.rec["query_params"])
        key = req.sim.keys["PortalSignKey"]
        with req.state.lock:
            names = list(req.state.accounts)
        match = [n for n in names if codec.profile_link_sign(n, key) == (p.get("user"), p.get("sign"))]
        if not match:
            req.problem("profile link user/sign do not verify for any account")
            return Reply(403, body="<html><body>链接无效</body></html>")
    return Reply(200, body="<html><head><title>Tarvox</title></head><body>Tarvox %s</body></html>"
                 % req.path)


# -- portal server -----------------------------------------------------------

def portal_routes():
    routes = [Route("POST", "/tportal/app/" + name, "portal." + name, _portal_handler(name))
              for name in PORTAL_FIELDS]
    routes.append(Route("GET", "/tportal/web/", "web.page", web_page, prefix=True))
    routes.append(Route("GET", "/shop/user/complete_all_data", "web.page", web_page))
    return routes


def protected(code, msg=None, data=None):
    return envelope(code, msg, data=data if data is not None else {}, data_kind="protected")


def _sign_candidates(name, pairs):
    """(basis, pairs) to try, the form the client is meant to use first."""
    decoded = [(n, codec.text(codec.url_decode(v))) for n, v in pairs]
    as_sent = [(n, codec.text(v)) for n, v in pairs]
    pw_only = [(n, d if n == "passwd" else s) for (n, s), (_, d) in zip(as_sent, decoded)]
    order = {"as-sent": as_sent, "passwd-decoded": pw_only, "all-decoded": decoded}
    first = SIGN_BASES.get(name, "all-decoded")
    return [(first, order.pop(first))] + list(order.items())


def _protected_plain(req, record_key):
    """(parameter bytes, record info) of a protected body data=..., or
    (refusal Reply, info)."""
    outer = codec.split_pairs(req.body)
    req.rec["form"] = [[n, codec.text(v or b"")] for n, v in outer]
    data = [v for n, v in outer if n == "data"]
    if [n for n, _ in outer] != ["data"]:
        req.problem("the body must be the single field data=")
    info = {"decrypted": None, "params": None, "sign_ok": None, "sign_basis": None}
    req.rec[record_key] = info
    if not data or data[0] is None:
        return protected(1002), info
    plain, err = req.sim.data_key.unprotect_request(data[0])
    if plain is None:
        req.problem(err)
        return protected(1002), info
    info["decrypted"] = codec.text(plain)
    if not check_plain(req, plain, "parameters"):
        return protected(1003), info
    return plain, info


def _portal_params(req, name):
    """The verified parameters of a portal request, or a refusal Reply."""
    plain, info = _protected_plain(req, "portal")
    if isinstance(plain, Reply):
        return plain
    fields, required = PORTAL_FIELDS[name]
    pairs = codec.split_pairs(plain, fields + ["sign"])
    info["params"] = [[n, codec.text(v or b"")] for n, v in pairs]
    if not pairs or pairs[-1][0] != "sign":
        req.problem("the parameters do not end with sign")
        return protected(1001)
    sign = codec.text(pairs[-1][1] or b"")
    pairs = pairs[:-1]
    names = [n for n, _ in pairs]
    expected = [f for f in fields if f in names] if required else fields
    missing = [f for f in (required or []) if f not in names]
    if missing:
        req.problem("lacks %s" % ", ".join(missing))
    if not check_fields(req, pairs, expected, "sign fields") or missing:
        return protected(1003)
    key = req.sim.keys["PortalSignKey"]
    candidates = _sign_candidates(name, pairs)
    for basis, candidate in candidates:
        if codec.portal_sign(candidate, key) == sign:
            info.update(sign_ok=True, sign_basis=basis)
            if basis != candidates[0][0]:
                req.warn("sign verifies with %s values, not the usual form" % basis)
            return dict(candidate)
    info["sign_ok"] = False
    req.problem("sign %r does not verify" % sign)
    return protected(1001)


def _portal_values(req, p, site):
    """Checks of single values; False when the request must be refused."""
    ok = True
    if "userIp" in p:
        ok &= check_ip(req, p["userIp"], "userIp")
    if "timestamp" in p:
        if not codec.DIGITS.match(p["timestamp"]):
            req.problem("timestamp %r is not a number" % p["timestamp"])
            ok = False
        elif abs(int(p["timestamp"]) - time.time()) > 300:
            req.warn("timestamp is more than five minutes away from now")
    if "staType" in p and p["staType"] != "pc":
        req.warn("staType %r, expected pc" % p["staType"])
    if "vlan" in p and not codec.DIGITS.match(p["vlan"]):
        req.problem("vlan %r is not a number" % p["vlan"])
        ok = False
    if "nasName" in p and p["nasName"] != site["nas_name"]:
        req.warn("nasName %r is not this site's %r" % (p["nasName"], site["nas_name"]))
    return ok


def _portal_handler(name):
    def handle(req):
        p = _portal_params(req, name)
        if isinstance(p, Reply):
            return p
        site = req.sim.site_view()
        if not _portal_values(req, p, site):
            return protected(1003)
        return PORTAL_ACTIONS[name](req, p, site)
    return handle


def portal_query(req, p, site):
    state = req.state
    term = state.terminal_by_ip(p["userIp"])
    return protected(0, data={
        "authState": state.auth_state(term),
        "nasName": site["nas_name"],
        "stationSn": site["station_sn"],
        "onlineTime": state.online_time(term),
        "logoutReason": term["logout_reason"],
        "contactPhone": site["contact_phone"],
        "suggestPhone": site["suggest_phone"],
    })


def portal_login(req, p, site):
    mac = None
    if "userMac" in p:
        if not codec.MAC_BARE_LOWER.match(p["userMac"]):
            req.problem("userMac %r is not 12 lower-case hex digits" % p["userMac"])
            return protected(1003)
        mac = normalize_mac(p["userMac"])
    if "userIp" not in p:
        req.warn("no userIp; the terminal is known by its MAC only")
    state = req.state
    name = p.get("userName", "")
    with state.lock:
        acc = dict(state.accounts.get(name) or {})
    if not acc or p.get("passwd", "") != acc["password"]:
        req.rec["outcome"] = "wrong password" if acc else "unknown account"
        return protected(10)
    refused = state.refusal(name, "login") or _binding_refusal(req, name, acc, mac, site)
    if refused:
        return protected(refused[0], refused[1])
    if mac:
        term = state.terminal_by_mac(mac, p.get("userIp"))
    else:
        term = state.terminal_by_ip(p.get("userIp", req.client_ip))
    intranet = bool(acc.get("intranet_only"))
    state.admit(term, name, intranet)
    n = _notices(state, name)
    data = {"authState": 200 if intranet else 2}
    if n.get("tips"):
        data["tips"] = n["tips"]
    return protected(0, n.get("msg", "认证成功"), data)


def portal_logout(req, p, site):
    term = req.state.terminal_by_ip(p["userIp"], create=False)
    if term is not None and term["admitted"]:
        req.state.put_offline(term, 0)
    return protected(0)


def portal_rebind(req, p, site):
    if not check_mac(req, p["userMac"], "userMac", codec.MAC_COLON_UPPER):
        return protected(1003)
    if p["btype"] != "3":
        req.problem("btype %r, expected 3" % p["btype"])
        return protected(1003)
    with req.state.lock:
        acc = req.state.accounts.get(p["userName"])
        password_ok = acc is not None and acc["password"] == p["passwd"]
    if not password_ok:
        return protected(10)
    return _rebind(req, p["userName"], normalize_mac(p["userMac"]), protected)


PORTAL_ACTIONS = {"queryAuthState": portal_query, "authLogin": portal_login,
                  "authLogout": portal_logout, "reBindMac": portal_rebind}


# -- game-line service --------------------------------------------------------
#
# On the login server ("/cmps/admin.php/game/...") and on the portal
# ("/tportal/appuser/..."). Bodies are protected like the portal's; the sign
# is the MD5 of the pairs (raw values) followed by "&key=" and GameSignKey.

GAME_CONFIG_FIELDS = ["terminal_ip", "terminal_mac", "terminal_network_type", "terminal_os_type",
                      "timestamp"]
GAME_ACCOUNT_FIELDS = ["terminal_mac", "timestamp", "user_name", "user_password"]


def game_routes(on_portal):
    if on_portal:
        return [Route("POST", "/tportal/appuser/getGameConfig", "game.getGameConfig",
                      _game_handler(game_config, True)),
                Route("POST", "/tportal/appuser/getAccount", "game.getGameAccount",
                      _game_handler(game_account, True))]
    return [Route("POST", "/cmps/admin.php/game/getGameConfig", "game.getGameConfig",
                  _game_handler(game_config, False)),
            Route("POST", "/cmps/admin.php/game/getGameAccount", "game.getGameAccount",
                  _game_handler(game_account, False))]


def game_sign(pairs, key):
    return codec.md5_hex("&".join("%s=%s" % (n, v) for n, v in pairs) + "&key=" + key)


def _game_params(req, expected):
    """The verified parameters of a game-line request, or a refusal Reply."""
    plain, info = _protected_plain(req, "game")
    if isinstance(plain, Reply):
        return plain
    pairs = codec.split_pairs(plain, expected + ["sign", "key"])
    info["params"] = [[n, codec.text(v or b"")] for n, v in pairs]
    if not pairs or pairs[-1][0] != "sign":
        req.problem("the parameters do not end with sign")
        return protected(1001)
    sign = codec.text(pairs[-1][1] or b"")
    pairs = pairs[:-1]
    if not check_fields(req, pairs, expected, "sign fields"):
        return protected(1003)
    values = [(n, codec.text(codec.url_decode(v or b""))) for n, v in pairs]
    if game_sign(values, req.sim.keys["GameSignKey"]) != sign:
        info["sign_ok"] = False
        req.problem("sign %r does not verify" % sign)
        return protected(1001)
    info.update(sign_ok=True, sign_basis="all-decoded")
    return dict(values)


def _game_handler(action, on_portal):
    def handle(req):
        site = req.sim.site_view()
        if action is game_config:
            first = "nas_id" if on_portal else "gw_id"
            expected = [first] + GAME_CONFIG_FIELDS
        else:
            expected = GAME_ACCOUNT_FIELDS
        p = _game_params(req, expected)
        if isinstance(p, Reply):
            return p
        ok = check_mac(req, p["terminal_mac"], "terminal_mac", codec.MAC_COLON_UPPER)
        if not codec.DIGITS.match(p["timestamp"]):
            req.problem("timestamp %r is not a number" % p["timestamp"])
            ok = False
        elif abs(int(p["timestamp"]) - time.time()) > 300:
            req.warn("timestamp is more than five minutes away from now")
        if not ok:
            return protected(1003)
        return action(req, p, site, on_portal)
    return handle


def game_config(req, p, site, on_portal):
    ok = check_ip(req, p["terminal_ip"], "terminal_ip")
    if p["terminal_network_type"] not in ("1", "2"):
        req.problem("terminal_network_type %r, expected 1 or 2" % p["terminal_network_type"])
        ok = False
    if p["terminal_os_type"] != "3":
        req.problem("terminal_os_type %r, expected 3" % p["terminal_os_type"])
        ok = False
    if not ok:
        return protected(1003)
    if on_portal:
        if p["nas_id"] != site["nas_name"]:
            req.warn("nas_id %r is not this site's %r" % (p["nas_id"], site["nas_name"]))
    elif p["gw_id"] != site["gw_id"]:
        req.problem("gw_id %r is not this site's gateway %r" % (p["gw_id"], site["gw_id"]))
        return protected(5)
    with req.state.lock:
        config = copy.deepcopy(req.state.game_config)
    return protected(0, data=config)


def game_account(req, p, site, on_portal):
    state = req.state
    name, proof = p["user_name"], p["user_password"]
    if not name:
        if not on_portal or proof:
            req.problem("an empty user_name is only for a portal, with an empty user_password")
            return protected(1003)
        # A portal knows the account from the terminal it admitted.
        with state.lock:
            term = state.terminals.get(normalize_mac(p["terminal_mac"]))
            name = (term or {}).get("account") or ""
    else:
        with state.lock:
            acc = state.accounts.get(name)
        if acc is None or proof != codec.md5_hex(acc["password"]):
            req.rec["outcome"] = "wrong password" if acc else "unknown account"
            return protected(10)
    with state.lock:
        values = copy.deepcopy(state.game_accounts.get(name))
    if values is None:
        return protected(10, "账号无游戏专线信息")
    data = {"account": name}
    data.update(values)
    return protected(0, data=data)


# -- net-test server ---------------------------------------------------------

def nettest_routes():
    return [Route("GET", "/", "nettest.probe", nettest_probe, prefix=True)]


def _probing_terminal(req, chosen):
    """The terminal behind a probe: the one with the source address, else the
    one named in the scenario, else the one the site heard from last."""
    state = req.state
    with state.lock:
        for t in state.terminals.values():
            if t["ip"] == req.client_ip:
                return t
        if chosen:
            mac = normalize_mac(chosen)
            if mac and mac in state.terminals:
                return state.terminals[mac]
            t = state.terminal_by_ip(chosen, create=False)
            if t is not None:
                return t
        return state.last_seen_terminal()


def nettest_probe(req):
    with req.state.lock:
        nettest = dict(req.state.nettest)
    site = req.sim.site_view()
    term = _probing_terminal(req, nettest["terminal"])
    mode = nettest["force"]
    if mode is None:
        if term is not None and term["admitted"]:
            mode = "forbidden" if term["intranet_only"] else "online"
        else:
            mode = site["kind"]
    req.rec["outcome"] = mode
    if mode == "online":
        return Reply(200, body=SUCCESS_TEXT, content_type="application/json")
    if mode == "forbidden":
        return Reply(403, body="Forbidden")
    page = nettest["style"] == "page"
    if mode == "gateway":
        if page:
            address = req.sim.gateway_redirect_url(term, site)
        else:
            address = req.sim.gateway_login_url(term, site)
    elif mode == "portal":
        address = req.sim.portal_login_url(term, req.client_ip, site)
    else:
        address = FOREIGN_LOGIN
    if page:
        return Reply(200, body="<html><head><script type=\"text/javascript\">"
                               "location.href='%s'</script></head><body></body></html>" % address)
    return Reply(302, body="", headers=[("Location", address)])


# -- crash report server --------------------------------------------------------

CRASH_FIELDS = ["Email", "FileName", "Description"]
CRASH_MAX_BODY = 64 << 20


def crash_routes():
    return [Route("POST", "/report", "crash.report", crash_report,
                  content_type="multipart/form-data", max_body=CRASH_MAX_BODY)]


def parse_crash_upload(ctype, body):
    """The reporter's form: its three text fields in their order, then the
    file part. Returns (upload, problems); the upload holds what it could
    read."""
    problems = []
    m = re.match(r"^multipart/form-data; boundary=(\S+)$", ctype or "")
    if not m:
        return None, ["Content-Type %r is not multipart/form-data with a boundary" % ctype]
    boundary = m.group(1).encode("latin-1")
    delim = b"--" + boundary
    upload = {"boundary": boundary.decode("latin-1"), "fields": {}, "file_name": None,
              "file_size": None}
    if not body.startswith(delim + b"\r\n"):
        return upload, ["the body does not start with the boundary line"]
    closing = b"\r\n" + delim + b"--\r\n"
    if not body.endswith(closing):
        problems.append("the body does not end with the closing boundary line")
        return upload, problems
    parts = body[len(delim) + 2:len(body) - len(closing)].split(b"\r\n" + delim + b"\r\n")
    if len(parts) != len(CRASH_FIELDS) + 1:
        return upload, ["%d parts, expected %d" % (len(parts), len(CRASH_FIELDS) + 1)]
    for name, part in zip(CRASH_FIELDS, parts):
        head, sep, value = part.partition(b"\r\n\r\n")
        expected = ('Content-Disposition: form-data; name="%s"' % name).encode("ascii")
        if not sep or head != expected:
            problems.append("part %r: head %r, expected %r" % (name, head, expected))
            continue
        upload["fields"][name] = value.decode("utf-8", "replace")
    head, sep, data = parts[-1].partition(b"\r\n\r\n")
    fm = re.match(rb'^Content-Disposition: form-data; name="filedata"; filename="([^"\r\n]*)"'
                  rb"\r\nContent-Type: application/octet-stream$", head)
    if not sep or not fm:
        problems.append("file part: head %r" % head)
    else:
        upload["file_name"] = fm.group(1).decode("utf-8", "replace")
        upload["file_size"] = len(data)
        upload["file_b64"] = base64.b64encode(data).decode("ascii")
        if upload["fields"].get("FileName") not in (None, upload["file_name"]):
            problems.append("FileName %r differs from the file part's name %r"
                            % (upload["fields"]["FileName"], upload["file_name"]))
    return upload, problems


def crash_report(req):
    upload, problems = parse_crash_upload(req.headers.get("Content-Type"), req.body)
    req.rec["upload"] = upload
    for p in problems:
        req.problem(p)
    agent = req.headers.get("User-Agent")
    if agent != "TarvoxAssist":
        req.warn("User-Agent %r, expected 'TarvoxAssist'" % agent)
    if problems:
        return Reply(400, body="Bad Request")
    return Reply(200, body="OK", content_type="text/plain; charset=utf-8")


# -- mobile API server: the version service --------------------------------------

def mobile_routes():
    return [Route("POST", "/cdnserver/appVersion/queryLatest.bin", "mobile.queryLatest",
                  query_latest)]


_VERSION_BODY = re.compile(
    r'^\{"token":"(?P<token>[^"\\]*)","mac":"(?P<mac>[^"\\]*)","gatewayId":"(?P<gw>[^"\\]*)",'
    r'"data":"\{\\"sn\\":\\"(?P<sn>[^"\\]*)\\",\\"osType\\":(?P<os>-?[0-9]+)\}"\}$')


def query_latest(req):
    """The client's JSON text, byte for byte: token, mac, gatewayId and the
    data text with sn and osType, in that order and nothing else."""
    text = codec.text(req.body)
    m = _VERSION_BODY.match(text)
    if not m:
        req.problem("body %r is not the version query's JSON text" % text[:200])
        return envelope(1)
    if m.group("token") != "":
        req.warn("token %r, expected an empty text" % m.group("token"))
    check_mac(req, m.group("mac"), "mac", codec.MAC_COLON_LOWER)
    if m.group("os") != "3":
        req.problem("osType %s, expected 3" % m.group("os"))
    req.rec["version_query"] = {"mac": m.group("mac"), "gatewayId": m.group("gw"),
                                "sn": m.group("sn"), "osType": int(m.group("os"))}
    if req.rec["problems"]:
        return envelope(1)
    with req.state.lock:
        v = dict(req.state.version)
    data = {k: v[k] for k in VERSION_MEMBERS if k not in v["omit"]}
    return envelope(int(v["result_code"]), data=data)


# -- download server -----------------------------------------------------------

def download_routes():
    return [Route("GET", "/", "download.file", download_file, prefix=True)]


def download_file(req):
    """A file set through the control endpoint, always fresh: the client is
    expected to ask past every cache."""
    with req.state.lock:
        entry = req.state.downloads.get(req.path)
        entry = dict(entry) if entry else None
    if entry is None:
        return Reply(404, body="Not Found")
    pragma = (req.headers.get("Pragma") or "").lower()
    cache = (req.headers.get("Cache-Control") or "").lower()
    if "no-cache" not in pragma or "no-cache" not in cache:
        req.warn("Pragma %r / Cache-Control %r: the download may come from a cache" % (pragma, cache))
    reply = Reply(200, body=entry["data"], content_type="application/octet-stream")
    reply.rate, reply.cut, reply.no_length = entry["rate"], entry["cut"], entry["no_length"]
    return reply
