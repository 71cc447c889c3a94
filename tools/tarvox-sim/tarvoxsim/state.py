"""What a simulated site remembers: accounts, terminals, login sessions,
faults to inject, and a record of every request it received.

One lock guards all of it; the HTTP and DNS threads and the control endpoint
take it for each read or change."""

import base64
import copy
import ipaddress
import json
import threading
import time

ENDPOINTS = (
    "gateway.get_auth_state", "gateway.userlogout", "gateway.redirect",
    "cloud.authIdentity", "cloud.authChallege", "cloud.reBindMac", "cloud.checkPortalNet",
    "portal.queryAuthState", "portal.authLogin", "portal.authLogout", "portal.reBindMac",
    "nettest.probe", "web.page", "dns.query", "crash.report",
    "game.getGameConfig", "game.getGameAccount",
    "mobile.queryLatest", "download.file",
)
AP_MEMBERS = ("text", "delay", "raw_hex", "repeat", "interval", "silent", "to_group")
HTTP_MODES = ("hang", "close", "reset", "garbage", "non_json", "big", "missing", "long",
              "value", "wrong_type", "other_mac", "status", "slow", "bad_data", "drip",
              "endless", "redirect")
DNS_MODES = ("hang", "garbage", "slow", "nxdomain", "no_answer", "value")
MEMBER_MODES = ("missing", "long", "value", "wrong_type")
# Forms mode wrong_type may be told to take.
WRONG_TYPES = (None, "string", "null", "true", "number")
# The oldest requests are forgotten beyond this, so a long benchmark run
# does not grow without bound; the record file keeps everything.
MAX_RECORDS = 10000

# Texts of the refusals the site answers with; a scenario may give its own.
REFUSAL_TEXTS = {
    1: "参数错误",
    2: "会话已过期，请重新认证",
    5: "网关未登记",
    10: "用户名或密码错误",
    11: "您的套餐已到期",
    12: "您的试用期已到期",
    13: "您的账户余额不足",
    27: "您的账号已被停用",
    32: "您尚未设置密码",
    40: "请先完善个人信息",
    43: "您的账号已绑定其他设备，是否将账号绑定到本机?",
    1001: "签名错误",
    1002: "数据解析失败",
    1003: "参数错误",
}

SITE_DEFAULTS = {
    "kind": "gateway",          # which login the net-test server sends an unadmitted terminal to
    "gw_id": "TVGW-0001",
    "station_sn": "SN-0001",
    "access_type": "1",
    "contact_phone": "400-000-0000",
    "suggest_phone": "400-000-0001",
    "station_cloud": None,      # None: the login server's address; "" sends an empty text
    "omit_station_cloud": False,
    "filter_id": "0",
    "mac_binding": False,       # bind an account to the first MAC it logs in from
    "nas_name": "TVNAS-01",
    "ac_ip": "10.1.0.1",
    "ssid": "Tarvox",
    "vlan": 12,
    "ap_mac": "5a:1c:00:00:00:01",
    "host_local": None,         # checkPortalNet answer; None: the portal address on a portal site
    "portal_host": None,        # host[:port] in portal redirects; None: the portal address
    "login_host": None,         # host[:port] in gateway redirects; None: the login address
    "challenge_length": 32,
    "cookie_name": "TVSID",
    "double_cookie": False,     # send a decoy Set-Cookie before the real one
}

ACCOUNT_DEFAULTS = {
    "password": "",
    "refuse": None,             # {"code", "msg", "at": identity|login|redirect|rebind}
    "intranet_only": False,
    "bound_mac": None,
    "single_terminal": False,   # a login elsewhere puts the other terminal offline (reason 8)
    "notices": {},              # limitTime, showtext, willStop, tips, redirect_url, userType, msg
}

TERMINAL_DEFAULTS = {
    "mac": None,
    "ip": None,
    "admitted": False,
    "account": None,
    "intranet_only": False,
    "login_time": None,
    "logout_reason": 0,
    "auth_state": None,         # forces the reported state (0, 65535, ...)
    "online_time": None,        # forces the reported online time
    "last_seen": 0.0,
}

NETTEST_DEFAULTS = {
    "force": None,              # online | gateway | portal | foreign | forbidden
    "style": "302",             # 302: Location header; page: a 200 page naming the address
    "terminal": None,           # MAC or IP of the terminal that probes from loopback
}


# The game-line service: the network's configuration (sent as it is here) and
# the game-line values of accounts.
GAME_CONFIG_DEFAULTS = {
    "common_ssid_name": "",
    "game_enable": 0,
    "game_ssid_name": "",
    "game_help_url": "",
    "game_filter": [],
}
GAME_ACCOUNT_DEFAULTS = {
    "account_type": "",
    "wireless_expire_time": "",
    "wired_expire_time": "",
    "game_expire_time": "",
}


# The version service's answer: the members of the latest version, sent as
# the data text of the envelope. `omit` leaves members out.
VERSION_DEFAULTS = {
    "result_code": 0,
    "versionCode": 1010406,
    "versionName": "1.1.4.6",
    "versionContent": "",
    "versionDeployTime": 0,
    "versionFileSize": 0,
    "downloadUrl": "",
    "localDownloadUrl": "",
    "md5": "",
    "isMust": 0,
    "omit": [],
}
VERSION_MEMBERS = ["versionCode", "versionName", "versionContent", "versionDeployTime",
                   "versionFileSize", "downloadUrl", "localDownloadUrl", "md5", "isMust"]

# A file of the download server, by path.
DOWNLOAD_DEFAULTS = {
    "b64": "",                  # the content, Base64
    "rate": None,               # bytes per second; None: as fast as the socket takes them
    "cut": None,                # close the connection after this many bytes (a short transfer)
    "no_length": False,         # send no Content-Length (the end of the connection ends it)
}


class ConfigError(ValueError):
    pass


def normalize_mac(text):
    """aa:bb:cc:dd:ee:ff from any usual MAC form, or None."""
    if not isinstance(text, str):
        return None
    bare = text.replace(":", "").replace("-", "").lower()
    if len(bare) != 12 or any(c not in "0123456789abcdef" for c in bare):
        return None
    return ":".join(bare[i:i + 2] for i in range(0, 12, 2))


def _merge(base, defaults, change, what):
    if not isinstance(change, dict):
        raise ConfigError("%s must be an object" % what)
    for k, v in change.items():
        if k not in defaults:
            raise ConfigError("%s has no member %r" % (what, k))
        base[k] = copy.deepcopy(v)


def validate_fault(endpoint, fault):
    if endpoint not in ENDPOINTS:
        raise ConfigError("unknown endpoint %r (one of %s)" % (endpoint, ", ".join(ENDPOINTS)))
    if not isinstance(fault, dict) or "mode" not in fault:
        raise ConfigError("a fault is an object with a mode")
    mode = fault["mode"]
    modes = DNS_MODES if endpoint == "dns.query" else HTTP_MODES
    if mode not in modes:
        raise ConfigError("mode %r does not apply to %s (one of %s)" % (mode, endpoint, ", ".join(modes)))
    if mode in MEMBER_MODES and endpoint != "dns.query" and not fault.get("member"):
        raise ConfigError("mode %s needs a member" % mode)
    if mode == "value" and "value" not in fault:
        raise ConfigError("mode value needs a value")
    if mode == "status" and not isinstance(fault.get("status"), int):
        raise ConfigError("mode status needs a numeric status")
    if mode == "wrong_type" and fault.get("as") not in WRONG_TYPES:
        raise ConfigError("mode wrong_type takes as: string, null, true or number")
    if mode == "redirect" and not isinstance(fault.get("to"), str):
        raise ConfigError("mode redirect needs to: IP:PORT")
    if mode == "redirect" and fault.get("to"):
        host = fault["to"].partition(":")[0]
        try:
            if not ipaddress.IPv4Address(host).is_loopback:
                raise ValueError
        except ValueError:
            raise ConfigError("mode redirect sends clients only to a loopback address") from None
    if mode == "other_mac" and endpoint != "gateway.get_auth_state":
        raise ConfigError("mode other_mac applies to gateway.get_auth_state only")
    if mode == "bad_data" and not endpoint.startswith(("portal.", "game.")):
        raise ConfigError("mode bad_data applies to portal and game endpoints only")
    count = fault.get("count")
    if count is not None and (not isinstance(count, int) or count < 1):
        raise ConfigError("count must be a positive number")


class SiteState:
    def __init__(self, scenario):
        self.lock = threading.RLock()
        self.site = dict(SITE_DEFAULTS)
        self.accounts = {}
        self.terminals = {}
        self.faults = {}
        self.nettest = dict(NETTEST_DEFAULTS)
        self.game_config = copy.deepcopy(GAME_CONFIG_DEFAULTS)
        self.game_accounts = {}
        self.ap = {}
        self.dns_names = {}
        self.version = copy.deepcopy(VERSION_DEFAULTS)
        self.downloads = {}
        self.sessions = {}
        self.tokens = {}
        self.records = []
        self.seq = 0
        self.record_file = None
        self.release = threading.Event()
        self.stopping = threading.Event()
        self.apply(scenario)
        self._initial = None

    # -- configuration ---------------------------------------------------

    def apply(self, change):
        """Applies a scenario or a control change; raises ConfigError."""
        if not isinstance(change, dict):
            raise ConfigError("a change must be an object")
        known = {"site", "accounts", "terminals", "faults", "nettest", "dns", "offline", "admit",
                 "game", "ap", "version", "downloads"}
        unknown = set(change) - known
        if unknown:
            raise ConfigError("unknown sections: %s" % ", ".join(sorted(unknown)))
        with self.lock:
            if "site" in change:
                _merge(self.site, SITE_DEFAULTS, change["site"], "site")
            for name, acc in _items(change.get("accounts"), "accounts"):
                if acc is None:
                    self.accounts.pop(name, None)
                    continue
                current = self.accounts.setdefault(name, copy.deepcopy(ACCOUNT_DEFAULTS))
                _merge(current, ACCOUNT_DEFAULTS, acc, "account %s" % name)
                if current["bound_mac"] is not None:
                    current["bound_mac"] = normalize_mac(current["bound_mac"]) or current["bound_mac"]
            for key, term in _items(change.get("terminals"), "terminals"):
                tkey = self._terminal_key(key)
                if term is None:
                    self.terminals.pop(tkey, None)
                    continue
                current = self.terminals.setdefault(tkey, self._new_terminal(tkey))
                _merge(current, TERMINAL_DEFAULTS, term, "terminal %s" % key)
                if current["admitted"] and current["login_time"] is None:
                    current["login_time"] = time.time()
            for endpoint, fault in _items(change.get("faults"), "faults"):
                if fault is None:
                    self.faults.pop(endpoint, None)
                else:
                    validate_fault(endpoint, fault)
                    self.faults[endpoint] = copy.deepcopy(fault)
            if "nettest" in change:
                _merge(self.nettest, NETTEST_DEFAULTS, change["nettest"], "nettest")
            if "game" in change:
                self._apply_game(change["game"])
            for address, conf in _items(change.get("ap"), "ap"):
                if conf is None:
                    self.ap.pop(address, None)
                    continue
                current = self.ap.setdefault(address, {})
                _merge(current, dict.fromkeys(AP_MEMBERS), conf, "ap %s" % address)
            dns = change.get("dns")
            if dns is not None:
                for name, addr in _items(dns.get("names"), "dns.names"):
                    if addr is None:
                        self.dns_names.pop(name.lower(), None)
                    else:
                        self.dns_names[name.lower()] = addr
            if "version" in change:
                _merge(self.version, VERSION_DEFAULTS, change["version"], "version")
            for path, entry in _items(change.get("downloads"), "downloads"):
                if not isinstance(path, str) or not path.startswith("/"):
                    raise ConfigError("a download path starts with /")
                if entry is None:
                    self.downloads.pop(path, None)
                    continue
                current = copy.deepcopy(DOWNLOAD_DEFAULTS)
                _merge(current, DOWNLOAD_DEFAULTS, entry, "download %s" % path)
                try:
                    current["data"] = base64.b64decode(current["b64"], validate=True)
                except (ValueError, TypeError):
                    raise ConfigError("download %s: b64 is not Base64" % path) from None
                self.downloads[path] = current
            if "offline" in change:
                given = change["offline"]
                term = self._find_terminal(given)
                self.put_offline(term, int(given.get("reason", 40)))
            if "admit" in change:
                given = change["admit"]
                term = self._find_terminal(given, create=True)
                self.admit(term, given.get("account"), bool(given.get("intranet_only", False)))

    def _apply_game(self, game):
        if not isinstance(game, dict) or set(game) - {"config", "accounts"}:
            raise ConfigError("game takes config and accounts")
        if "config" in game:
            config = game["config"]
            if not isinstance(config, dict):
                raise ConfigError("game.config must be an object")
            # A member set to null is left out of the reply.
            for k, v in config.items():
                if k not in GAME_CONFIG_DEFAULTS:
                    raise ConfigError("game.config has no member %r" % k)
                if v is None:
                    self.game_config.pop(k, None)
                else:
                    self.game_config[k] = copy.deepcopy(v)
        for name, acc in _items(game.get("accounts"), "game.accounts"):
            if acc is None:
                self.game_accounts.pop(name, None)
                continue
            current = self.game_accounts.setdefault(name, copy.deepcopy(GAME_ACCOUNT_DEFAULTS))
            _merge(current, GAME_ACCOUNT_DEFAULTS, acc, "game account %s" % name)

    def _terminal_key(self, key):
        mac = normalize_mac(key)
        if mac:
            return mac
        if isinstance(key, str) and key.startswith("ip:"):
            return key
        raise ConfigError("terminal key %r is neither a MAC nor ip:ADDRESS" % (key,))

    def _new_terminal(self, tkey):
        t = copy.deepcopy(TERMINAL_DEFAULTS)
        if tkey.startswith("ip:"):
            t["ip"] = tkey[3:]
        else:
            t["mac"] = tkey
        return t

    def _find_terminal(self, given, create=False):
        if not isinstance(given, dict):
            raise ConfigError("expected an object with mac or ip")
        mac, ip = normalize_mac(given.get("mac")), given.get("ip")
        if mac:
            t = self.terminals.get(mac)
            if t is None and create:
                t = self.terminals.setdefault(mac, self._new_terminal(mac))
            if t is not None and ip:
                t["ip"] = ip
        elif ip:
            t = self.terminal_by_ip(ip, create=create)
        else:
            raise ConfigError("expected mac or ip")
        if t is None:
            raise ConfigError("no such terminal")
        return t

    def mark_initial(self):
        with self.lock:
            self._initial = copy.deepcopy(
                (self.site, self.accounts, self.terminals, self.faults, self.nettest, self.dns_names,
                 self.game_config, self.game_accounts, self.ap, self.version, self.downloads))

    def reset(self, what=("requests", "state", "faults")):
        with self.lock:
            (site, accounts, terminals, faults, nettest, names, game_config,
             game_accounts, ap, version, downloads) = copy.deepcopy(self._initial)
            if "state" in what:
                self.site, self.accounts, self.terminals = site, accounts, terminals
                self.nettest, self.dns_names = nettest, names
                self.game_config, self.game_accounts, self.ap = game_config, game_accounts, ap
                self.version, self.downloads = version, downloads
                self.sessions.clear()
                self.tokens.clear()
            if "faults" in what:
                self.faults = faults
                # Wake every request held by a hang so no test waits on another's fault.
                self.release.set()
                self.release = threading.Event()
            if "requests" in what:
                self.records.clear()

    def snapshot(self):
        with self.lock:
            return copy.deepcopy({
                "site": self.site, "accounts": self.accounts, "terminals": self.terminals,
                "faults": self.faults, "nettest": self.nettest, "dns": {"names": self.dns_names},
                "game": {"config": self.game_config, "accounts": self.game_accounts},
                "ap": self.ap,
                "version": self.version,
                "downloads": {p: {k: v for k, v in d.items() if k != "data"}
                              for p, d in self.downloads.items()},
                "sessions": len(self.sessions), "tokens": len(self.tokens),
            })

    # -- terminals and accounts ------------------------------------------

    def terminal_by_mac(self, mac, ip=None, drop_on_new_ip=False):
        """The terminal with this MAC, created on first sight; the site learns
        its current address from each request. The gateway admits a MAC at one
        address: with `drop_on_new_ip`, an admitted terminal that shows up at
        another address is no longer admitted."""
        with self.lock:
            mac = normalize_mac(mac)
            t = self.terminals.get(mac)
            if drop_on_new_ip and t is not None and t["admitted"] and ip and t["ip"] != ip:
                self.put_offline(t, 0)
            if t is None:
                if ip:
                    # A terminal first seen by address (portal) now shows its MAC.
                    old = self.terminals.pop("ip:" + ip, None)
                    if old is not None:
                        old["mac"] = mac
                        t = self.terminals[mac] = old
                if t is None:
                    t = self.terminals[mac] = self._new_terminal(mac)
            if ip:
                t["ip"] = ip
            t["last_seen"] = time.time()
            return t

    def terminal_by_ip(self, ip, create=True):
        with self.lock:
            best = None
            for t in self.terminals.values():
                if t["ip"] == ip and (best is None or t["last_seen"] > best["last_seen"]):
                    best = t
            if best is None and create:
                best = self.terminals["ip:" + ip] = self._new_terminal("ip:" + ip)
            if best is not None:
                best["last_seen"] = time.time()
            return best

    def last_seen_terminal(self):
        with self.lock:
            seen = [t for t in self.terminals.values()]
            return max(seen, key=lambda t: t["last_seen"]) if seen else None

    def admit(self, term, account, intranet_only):
        with self.lock:
            acc = self.accounts.get(account) if account else None
            if acc is not None and acc["single_terminal"]:
                for other in self.terminals.values():
                    if other is not term and other["admitted"] and other["account"] == account:
                        self.put_offline(other, 8)
            term.update(admitted=True, account=account, login_time=time.time(),
                        intranet_only=intranet_only, logout_reason=0)

    def put_offline(self, term, reason):
        with self.lock:
            term.update(admitted=False, login_time=None, logout_reason=reason)

    def auth_state(self, term):
        with self.lock:
            if term["auth_state"] is not None:
                return term["auth_state"]
            if term["admitted"]:
                return 200 if term["intranet_only"] else 2
            return 1

    def online_time(self, term):
        with self.lock:
            if term["online_time"] is not None:
                return term["online_time"]
            if term["admitted"] and term["login_time"]:
                return int(time.time() - term["login_time"])
            return 0

    def refusal(self, account, at):
        """(code, msg) when the account is set to be refused at this step."""
        with self.lock:
            acc = self.accounts.get(account)
            ref = acc and acc.get("refuse")
            if not ref or ref.get("at", "login") != at:
                return None
            code = int(ref.get("code", 10))
            return code, ref.get("msg") or REFUSAL_TEXTS.get(code, "认证失败")

    # -- faults and the record -------------------------------------------

    def take_fault(self, endpoint):
        with self.lock:
            fault = self.faults.get(endpoint)
            if fault is None:
                return None
            if fault.get("count") is not None:
                fault["count"] -= 1
                if fault["count"] <= 0:
                    del self.faults[endpoint]
            return copy.deepcopy(fault)

    def new_record(self, **fields):
        """Adds a record and returns it; the handler fills in the outcome
        before it answers, so a client that has its reply sees it complete."""
        with self.lock:
            self.seq += 1
            # Every member exists from the start: readers copy records while
            # handlers still fill them in.
            rec = {"seq": self.seq, "time": round(time.time(), 3), "problems": [],
                   "warnings": [], "flagged": False, "fault": None, "status": None,
                   "result_code": None, "reply": None, "form": None, "portal": None,
                   "dns": None, "challenge": None, "outcome": None,
                   "body_b64": None, "upload": None}
            rec.update(fields)
            self.records.append(rec)
            if len(self.records) > MAX_RECORDS:
                del self.records[:len(self.records) - MAX_RECORDS]
            return rec

    def finish_record(self, rec, **fields):
        with self.lock:
            rec.update(fields)
            rec["flagged"] = bool(rec["problems"])
            if self.record_file is not None:
                self.record_file.write(json.dumps(rec, ensure_ascii=False) + "\n")
                self.record_file.flush()

    def query_records(self, since=0, endpoint=None, role=None, flagged=None):
        with self.lock:
            out = []
            for r in self.records:
                if r["seq"] <= since:
                    continue
                if endpoint and r.get("endpoint") != endpoint:
                    continue
                if role and r.get("role") != role:
                    continue
                if flagged is not None and r["flagged"] != flagged:
                    continue
                out.append(copy.deepcopy(r))
            return out


def _items(section, what):
    if section is None:
        return []
    if not isinstance(section, dict):
        raise ConfigError("%s must be an object" % what)
    return list(section.items())

