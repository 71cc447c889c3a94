"""tarvox-sim: plays every server of a Tarvox site on the addresses it is
given, for the client's tests, its demo and site administrators."""

import argparse
import ipaddress
import json
import os
import signal
import socket
import ssl
import sys
import threading
import urllib.parse

from . import aplocation, codec, deploy, roles
from .server import DnsServer, LoopbackHTTPServer, QuietHandler, SimHTTPServer
from .state import ConfigError, SiteState

HTTP_ROLES = ("gateway", "gateway_redirect", "login", "portal", "nettest", "crash", "mobile",
              "download")
DEMO = {
    "net": "127.77.0",
    "account": ("demo", "Demo-1234"),
    "mac": "02:77:00:00:00:64",
}


class Sim:
    def __init__(self, settings, scenario, verbose=False):
        self.settings = settings
        self.keys = settings["Keys"]
        self.data_key = codec.DataKey(self.keys["PortalDataKey"])
        self.state = SiteState(scenario)
        self.verbose = verbose
        self.addr = {}
        self.servers = {}
        self.threads = []
        self.default_gateway = None
        self.tls_context = None  # the roles in tls_roles speak HTTPS with it
        self.tls_roles = ("login",)

    # -- addresses the handlers need ---------------------------------------

    def addr_text(self, role):
        ip, port = self.addr[role]
        return ip if port == 80 else "%s:%d" % (ip, port)

    def gateway_ip(self):
        return self.addr["gateway"][0] if "gateway" in self.addr else ""

    def redirect_port(self):
        return self.addr["gateway_redirect"][1] if "gateway_redirect" in self.addr else 8062

    def _or_deploy(self, role, key):
        return self.addr_text(role) if role in self.addr else self.settings["Servers"][key]

    def site_view(self):
        """The site settings with the values that default to bound addresses
        filled in."""
        with self.state.lock:
            site = dict(self.state.site)
        if site["station_cloud"] is None:
            site["station_cloud"] = self._or_deploy("login", "LoginServer")
        if site["portal_host"] is None:
            site["portal_host"] = self._or_deploy("portal", "PortalServer")
        if site["login_host"] is None:
            site["login_host"] = self._or_deploy("login", "LoginServer")
        return site

    def host_local(self):
        site = self.site_view()
        if site["host_local"] is not None:
            return site["host_local"]
        return site["portal_host"] if site["kind"] == "portal" else ""

    def gateway_login_url(self, term, site):
        gw_port = self.addr["gateway"][1] if "gateway" in self.addr else 8060
        mac = (term or {}).get("mac") or ""
        nettest = self._or_deploy("nettest", "NetTestServer")
        return ("http://%s/cmps/admin.php/api/login/?gw_address=%s&gw_port=%d&gw_id=%s&mac=%s&url=%s"
                % (site["login_host"], self.gateway_ip(), gw_port, codec.url_encode(site["gw_id"]),
                   mac, codec.url_encode("http://%s/" % nettest)))

    def gateway_redirect_url(self, term, site):
        mac = (term or {}).get("mac") or ""
        return ("http://%s:%d/redirect?gw_id=%s&mac=%s"
                % (self.gateway_ip(), self.redirect_port(), codec.url_encode(site["gw_id"]), mac))

    def portal_login_url(self, term, client_ip, site):
        term = term or {}
        params = [("wlanuserip", term.get("ip") or client_ip), ("wlanacname", site["nas_name"]),
                  ("wlanacip", site["ac_ip"]), ("ssid", site["ssid"]), ("vlan", str(site["vlan"])),
                  ("wlanapmac", site["ap_mac"])]
        if term.get("mac"):
            params.append(("wlanusermac", term["mac"].replace(":", "-")))
        query = "&".join("%s=%s" % (k, codec.url_encode(v)) for k, v in params)
        return "http://%s/tportal/web/login?%s" % (site["portal_host"], query)

    # -- start and stop ------------------------------------------------------

    def bind(self, listen):
        """Binds every role that has an address; raises OSError or ConfigError."""
        routes = {
            "gateway": roles.gateway_routes(), "gateway_redirect": roles.gateway_redirect_routes(),
            "login": roles.login_routes() + roles.game_routes(False),
            "portal": roles.portal_routes() + roles.game_routes(True),
            "nettest": roles.nettest_routes(), "crash": roles.crash_routes(),
            "mobile": roles.mobile_routes(), "download": roles.download_routes(),
        }
        try:
            for role in HTTP_ROLES:
                if role in listen:
                    tls = self.tls_context if role in self.tls_roles else None
                    srv = SimHTTPServer(listen[role], self, role.split("_")[0], routes[role], tls)
                    self.servers[role] = srv
                    self.addr[role] = srv.server_address[:2]
            if "dns" in listen:
                self.servers["dns"] = DnsServer(listen["dns"], self)
                self.addr["dns"] = self.servers["dns"].server_address[:2]
            for i, address in enumerate(listen.get("ap", []), 1):
                name = "ap%d" % i
                self.servers[name] = aplocation.ApResponder(address, self, name)
                self.addr[name] = self.servers[name].server_address[:2]
            self.servers["control"] = ControlServer(listen["control"], self)
            self.addr["control"] = self.servers["control"].server_address[:2]
        except BaseException:
            self.close()
            raise

    def start(self):
        with self.state.lock:
            names = self.state.dns_names
            if "portal" in self.addr:
                portal_ip = self.addr["portal"][0]
                for host in (self.settings["Servers"]["PortalServer"].partition(":")[0], portal_ip):
                    names.setdefault(host.lower(), portal_ip)
        self.state.mark_initial()
        for srv in self.servers.values():
            t = threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
            t.start()
            self.threads.append(t)

    def close(self):
        self.state.stopping.set()
        for srv in self.servers.values():
            if self.threads:
                srv.shutdown()
            srv.server_close()
        self.servers.clear()

    def ready_info(self):
        return {role: "%s:%d" % addr for role, addr in self.addr.items()}

    def written_deploy(self):
        """The site file for a client of this simulated site."""
        out = {sec: dict(vals) for sec, vals in self.settings.items()}
        servers = out["Servers"]
        if "login" in self.addr:
            scheme = deploy.TLS_SCHEME if self.tls_context and "login" in self.tls_roles else ""
            for key in ("LoginServer", "LoginServerFallback", "TestLoginServer"):
                servers[key] = scheme + self.addr_text("login")
        if "portal" in self.addr:
            servers["PortalServer"] = self.addr_text("portal")
        if "nettest" in self.addr:
            servers["NetTestServer"] = servers["NetTestServerFallback"] = self.addr_text("nettest")
        if "gateway" in self.addr:
            servers["GatewayPort"] = str(self.addr["gateway"][1])
        if "crash" in self.addr:
            scheme = deploy.TLS_SCHEME if self.tls_context and "crash" in self.tls_roles else ""
            servers["CrashReportServer"] = scheme + self.addr_text("crash")
        if "mobile" in self.addr:
            for key in ("MobileApiServer", "TestMobileApiServer", "MobileApiServerFallback"):
                servers[key] = self.addr_text("mobile")
        if "download" in self.addr:
            servers["DownloadServer"] = self.addr_text("download")
        # The client's built-in gateway must not point off the simulated site.
        gateway = self.addr["gateway"][0] if "gateway" in self.addr else self.default_gateway
        if gateway:
            out["Site"]["DefaultGateway"] = gateway
        return deploy.render(out)


# -- control endpoint -----------------------------------------------------------

class ControlServer(LoopbackHTTPServer):
    def __init__(self, address, sim):
        self.sim = sim
        super().__init__(address, ControlHandler)


class ControlHandler(QuietHandler):
    server_version = "tarvox-sim-control"

    def _answer(self, status, obj, ctype="application/json; charset=utf-8"):
        body = obj if isinstance(obj, bytes) else json.dumps(obj, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def _json_body(self):
        n = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(n) if n else b""
        if not raw.strip():
            return {}
        return json.loads(raw)

    def do_GET(self):
        sim = self.server.sim
        split = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(split.query))
        if split.path == "/requests":
            flagged = {"1": True, "true": True, "0": False, "false": False}.get(q.get("flagged"))
            recs = sim.state.query_records(int(q.get("since", 0)), q.get("endpoint"),
                                           q.get("role"), flagged)
            return self._answer(200, {"requests": recs, "last_seq": sim.state.seq})
        if split.path == "/state":
            snap = sim.state.snapshot()
            snap["site_effective"] = sim.site_view()
            return self._answer(200, snap)
        if split.path == "/deploy":
            return self._answer(200, sim.written_deploy().encode("utf-8"), "text/plain; charset=utf-8")
        if split.path == "/health":
            return self._answer(200, {"ok": True, "addresses": sim.ready_info()})
        return self._answer(404, {"error": "no such control path"})

    def do_POST(self):
        sim = self.server.sim
        path = urllib.parse.urlsplit(self.path).path
        try:
            body = self._json_body()
            if path == "/state":
                sim.state.apply(body)
                return self._answer(200, sim.state.snapshot())
            if path == "/reset":
                what = body.get("what", ["requests", "state", "faults"])
                if not set(what) <= {"requests", "state", "faults"}:
                    raise ConfigError("reset takes requests, state and faults")
                sim.state.reset(what)
                return self._answer(200, {"ok": True})
            if path == "/shutdown":
                self._answer(200, {"ok": True})
                sim.state.stopping.set()
                return None
        except (ValueError, ConfigError, TypeError, KeyError) as e:
            return self._answer(400, {"error": str(e)})
        return self._answer(404, {"error": "no such control path"})


# -- command line -----------------------------------------------------------------

def _in_private_netns():
    """True in a network namespace other than PID 1's, or, where PID 1's
    cannot be read (a container), in one that `ip netns add` made."""
    try:
        own = os.stat("/proc/self/ns/net")
    except OSError:
        return False
    try:
        return own.st_ino != os.stat("/proc/1/ns/net").st_ino
    except OSError:
        pass
    try:
        names = os.listdir("/run/netns")
    except OSError:
        return False
    for name in names:
        try:
            st = os.stat(os.path.join("/run/netns", name))
        except OSError:
            continue
        if (st.st_ino, st.st_dev) == (own.st_ino, own.st_dev):
            return True
    return False


def parse_listen(text, default_port, what):
    """(ip, port) from IP[:PORT]; only IPv4 literals, loopback unless this
    process runs in a network namespace of its own."""
    host, _, port = str(text).partition(":")
    try:
        ip = ipaddress.IPv4Address(host)
    except ValueError:
        raise ConfigError("%s: %r is not an IPv4 address" % (what, host)) from None
    if port and not (port.isdigit() and int(port) <= 65535):
        raise ConfigError("%s: %r is not a port" % (what, port))
    if ip.is_unspecified:
        raise ConfigError("%s: refusing to listen on every address" % what)
    if not ip.is_loopback and not _in_private_netns():
        raise ConfigError("%s: %s is not a loopback address; other addresses are allowed "
                          "only inside a network namespace of their own" % (what, ip))
    return str(ip), int(port) if port else default_port


def _from_deploy(value, default_port):
    """A [Servers] value that names an IPv4 literal gives a listen address."""
    host, port = deploy.split_host_port(value, default_port)
    try:
        ipaddress.IPv4Address(host)
    except ValueError:
        return None
    return "%s:%d" % (host, port)


def resolve_listen(args, scenario, settings):
    given = dict(scenario.get("listen") or {})
    for role in ("gateway", "login", "portal", "nettest", "crash", "mobile", "download", "dns",
                 "control"):
        if getattr(args, role, None):
            given[role] = getattr(args, role)
    if args.redirect_port is not None:
        given["redirect_port"] = args.redirect_port
    servers = settings["Servers"]
    for role, key in (("login", "LoginServer"), ("portal", "PortalServer"), ("nettest", "NetTestServer")):
        if role not in given:
            from_deploy = _from_deploy(servers[key], 80)
            if from_deploy:
                given[role] = from_deploy
            else:
                note("%s not started: [Servers] %s is a name; give its address with --%s"
                     % (role, key, role))
    listen = {}
    gw_port = int(servers["GatewayPort"])
    for role in ("gateway", "login", "portal", "nettest", "crash", "mobile", "download", "dns"):
        if given.get(role):
            listen[role] = parse_listen(given[role], gw_port if role == "gateway" else
                                        53 if role == "dns" else 8090 if role == "mobile" else 80,
                                        role)
    if "gateway" in listen:
        listen["gateway_redirect"] = (listen["gateway"][0], int(given.get("redirect_port", 8062)))
    listen["control"] = parse_listen(given.get("control", "127.0.0.1:0"), 0, "control")
    aps = list(given.get("ap") or []) + list(getattr(args, "ap_location", None) or [])
    listen["ap"] = [parse_listen(a, aplocation.PORT, "ap") for a in aps]
    return listen


def note(text):
    print("tarvox-sim: " + text, file=sys.stderr, flush=True)


def demo_setup(args):
    """A ready-made site: one account, one terminal, on 127.77.0.x."""
    net = args.demo_net
    dns53 = _can_bind_udp(net + ".53", 53)
    kind = args.kind or "gateway"
    # The version service too: the window asks it once online, and its name
    # must not go to the machine's resolver.
    listen = {"login": net + ".2:8080", "portal": net + ".3:8080", "nettest": net + ".4:8080",
              "mobile": net + ".6:8090",
              "dns": "%s.53:%d" % (net, 53 if dns53 else 5353), "control": net + ".9:8099"}
    if kind == "gateway":
        listen["gateway"] = net + ".1"
    name, password = DEMO["account"]
    scenario = {
        "listen": listen,
        "site": {"kind": kind},
        "accounts": {name: {"password": password,
                            "notices": {"tips": "欢迎使用 Tarvox 模拟网络"}}},
        "terminals": {DEMO["mac"]: {"ip": net + ".100"}},
        "nettest": {"terminal": DEMO["mac"]},
    }
    return scenario, dns53


def _can_bind_udp(ip, port):
    parse_listen("%s:%d" % (ip, port), port, "demo")
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.bind((ip, port))
        except OSError:
            return False
    return True


def demo_text(sim, dns53, net):
    name, password = DEMO["account"]
    lines = [
        "",
        "Tarvox demo site (%s network) is running." % sim.state.site["kind"],
        "Account: %s   Password: %s" % (name, password),
        "The simulated platform must report one adapter:",
        "  MAC %s, IPv4 %s/24, default gateway %s.1, DNS server %s.53"
        % (DEMO["mac"], net + ".100", net, net),
        "Control endpoint: http://%s/ (GET /requests, GET /state, POST /state, POST /reset)"
        % sim.ready_info()["control"],
    ]
    if not dns53:
        lines.append("Port 53 cannot be bound (not root?): the DNS responder listens on port "
                     "5353, so the client's portal DNS probe (port 53) finds nothing; a portal "
                     "site is then found through checkPortalNet.")
    lines += ["", "deploy.ini for the client:", "", sim.written_deploy()]
    return "\n".join(lines)


def main(argv=None):
    ap = argparse.ArgumentParser(prog="tarvox-sim", description=__doc__)
    ap.add_argument("--scenario", help="JSON scenario file")
    ap.add_argument("--deploy", help="deploy.ini with the site's hosts and keys")
    ap.add_argument("--gateway", help="gateway address IP[:PORT] (port: GatewayPort, 8060)")
    ap.add_argument("--redirect-port", type=int, help="gateway step-3 port (8062)")
    ap.add_argument("--login", help="cloud login server IP[:PORT] (default from LoginServer)")
    ap.add_argument("--portal", help="portal server IP[:PORT] (default from PortalServer)")
    ap.add_argument("--nettest", help="net-test server IP[:PORT] (default from NetTestServer)")
    ap.add_argument("--crash", help="crash report server IP[:PORT] (port 80); not started unless given")
    ap.add_argument("--mobile", help="mobile API server (version service) IP[:PORT] (port 8090); "
                    "not started unless given")
    ap.add_argument("--download", help="download server IP[:PORT] (port 80); not started unless given")
    ap.add_argument("--dns", help="DNS responder IP[:PORT] (port 53)")
    ap.add_argument("--control", help="control endpoint IP[:PORT] (127.0.0.1:0)")
    ap.add_argument("--kind", choices=("gateway", "portal"), help="kind of site")
    ap.add_argument("--ap-location", action="append", default=[], metavar="IP",
                    help="an access point answering the location query on this address "
                         "(repeatable)")
    ap.add_argument("--account", action="append", default=[], metavar="NAME:PASSWORD")
    ap.add_argument("--record", help="append every request as a JSON line to this file")
    ap.add_argument("--write-deploy", metavar="PATH", help="write the client's deploy.ini here")
    ap.add_argument("--demo", action="store_true", help="start a ready-made demo site")
    ap.add_argument("--demo-net", default=DEMO["net"], metavar="127.A.B",
                    help="first three numbers of the demo's addresses (127.77.0)")
    ap.add_argument("--tls-cert", metavar="PEM", help="the login server speaks HTTPS with this "
                    "certificate chain (and --tls-key)")
    ap.add_argument("--tls-key", metavar="PEM", help="private key of --tls-cert")
    ap.add_argument("--tls-roles", default="login", help="roles that speak HTTPS with "
                    "--tls-cert: login, crash or both, comma-separated (login)")
    ap.add_argument("--ready-file", metavar="PATH", help="also write the READY line to this "
                    "file (whole, by renaming), for a caller that cannot read our output")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args(argv)

    try:
        scenario, dns53 = demo_setup(args) if args.demo else ({}, True)
        if args.scenario:
            with open(args.scenario, encoding="utf-8") as f:
                loaded = json.load(f)
            base = os.path.dirname(os.path.abspath(args.scenario))
            if loaded.get("deploy") and not args.deploy:
                args.deploy = os.path.join(base, loaded["deploy"])
            for key, value in loaded.items():
                # A scenario given with --demo adds to the demo's sections.
                if isinstance(value, dict) and isinstance(scenario.get(key), dict):
                    scenario[key] = dict(scenario[key], **value)
                else:
                    scenario[key] = value
        settings = deploy.load(args.deploy)
        listen = resolve_listen(args, scenario, settings)
        site_change = {k: v for k, v in scenario.items() if k not in ("listen", "deploy")}
        if args.kind:
            site_change.setdefault("site", {})["kind"] = args.kind
        for given in args.account:
            name, sep, password = given.partition(":")
            if not sep or not name:
                raise ConfigError("--account takes NAME:PASSWORD")
            site_change.setdefault("accounts", {})[name] = {"password": password}
        sim = Sim(settings, site_change, args.verbose)
        if bool(args.tls_cert) != bool(args.tls_key):
            raise ConfigError("--tls-cert and --tls-key go together")
        if args.tls_cert:
            sim.tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            sim.tls_context.load_cert_chain(args.tls_cert, args.tls_key)
            sim.tls_roles = tuple(r for r in args.tls_roles.split(",") if r)
            if not set(sim.tls_roles) <= {"login", "crash"}:
                raise ConfigError("--tls-roles takes login and crash")
        if args.demo:
            sim.default_gateway = args.demo_net + ".1"
    except (ConfigError, OSError, ValueError) as e:
        note(str(e))
        return 2

    try:
        sim.bind(listen)
    except OSError as e:
        hint = ""
        if e.errno == 13:
            hint = " (ports below 1024 need root)"
        note("cannot listen: %s%s" % (e, hint))
        return 2
    if args.record:
        sim.state.record_file = open(args.record, "a", encoding="utf-8")
    if args.write_deploy:
        with open(args.write_deploy, "w", encoding="utf-8") as f:
            f.write(sim.written_deploy())

    stop = sim.state.stopping
    # SIGTERM and SIGINT are taken here by sigtimedwait, never by a Python
    # handler: a handler that set `stop` could run while this thread holds
    # the event's own lock inside stop.wait(), and then waits for itself for
    # ever, so the simulator never exits. Blocked before any thread starts,
    # so every thread inherits the mask and the signal stays pending for this
    # wait.
    stop_signals = {signal.SIGTERM, signal.SIGINT}
    signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals)
    sim.start()
    ready = "READY " + json.dumps(sim.ready_info(), sort_keys=True)
    if args.ready_file:
        temp = args.ready_file + ".part"
        with open(temp, "w", encoding="utf-8") as f:
            f.write(ready + "\n")
        os.replace(temp, args.ready_file)
    print(ready, flush=True)
    if args.demo:
        print(demo_text(sim, dns53, args.demo_net), flush=True)
    # The control endpoint's /shutdown sets `stop` instead.
    while not stop.is_set() and signal.sigtimedwait(stop_signals, 0.2) is None:
        pass
    sim.close()
    return 0
