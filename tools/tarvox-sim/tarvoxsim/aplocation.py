"""Access points that tell where they are installed: each joins the location
group on one address of the simulated network and answers the client's
query with a datagram whose text, from byte 12 on, is its location."""

import select
import socket
import struct
import threading
import time

GROUP = "228.0.0.8"
PORT = 8282
QUERY = bytes([0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x06])
# The first twelve bytes of an answer; the client skips them.
ANSWER_HEAD = bytes([0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00])

AP_DEFAULTS = {
    "text": "",        # the location (UTF-8 on the wire)
    "delay": 0.0,      # seconds before the answer
    "raw_hex": None,   # the whole answer as hex, in place of head + text
    "repeat": 1,       # answers per query
    "interval": 0.0,   # seconds between repeated answers
    "silent": False,   # hears the query, answers nothing
    "to_group": False,  # answers to the location group, not to the asker
}


def answer_bytes(conf):
    if conf.get("raw_hex") is not None:
        return bytes.fromhex(conf["raw_hex"])
    return ANSWER_HEAD + conf.get("text", "").encode("utf-8")


class ApResponder:
    """One access point on `address` (its IPv4 address on the simulated
    network). Shaped like the HTTP servers so the simulator starts and stops
    it with them."""

    def __init__(self, address, sim, name):
        self.sim = sim
        self.name = name
        self.address = address[0]
        self._stop = threading.Event()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            # Several access points of one test network listen on one host.
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self.sock.bind((GROUP, PORT))
            mreq = struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(self.address))
            self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
            # Answers leave from the access point's own address.
            self.out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.out.bind((self.address, 0))
            # Answers to the group go out of the access point's own link,
            # to that link only, and are not heard by the other access
            # points of the same host.
            self.out.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF,
                                socket.inet_aton(self.address))
            self.out.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
            self.out.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
        except OSError:
            self.sock.close()
            raise
        self.server_address = (self.address, PORT)

    def serve_forever(self, poll_interval=0.1):
        while not self._stop.is_set():
            ready, _, _ = select.select([self.sock], [], [], poll_interval)
            if not ready:
                continue
            try:
                data, client = self.sock.recvfrom(2048)
            except OSError:
                continue
            threading.Thread(target=self._answer, args=(data, client), daemon=True).start()

    def _answer(self, data, client):
        state = self.sim.state
        rec = state.new_record(role="ap", endpoint="ap.location",
                               client="%s:%d" % client[:2], server="%s:%d" % (self.address, PORT),
                               method="QUERY", path=None, query="", query_params=[], headers=[],
                               body=data.hex(), form=None)
        if data != QUERY:
            rec["problems"].append("query %s is not %s" % (data.hex(), QUERY.hex()))
        with state.lock:
            conf = dict(AP_DEFAULTS, **(state.ap.get(self.address) or {}))
        if conf["silent"] or rec["problems"]:
            state.finish_record(rec)
            return
        payload = answer_bytes(conf)
        target = (GROUP, PORT) if conf["to_group"] else client
        rec["reply"] = payload.hex()
        rec["reply_to"] = "%s:%d" % target[:2]
        state.finish_record(rec, status=0)
        if conf["delay"]:
            time.sleep(float(conf["delay"]))
        for i in range(int(conf["repeat"])):
            if i and conf["interval"]:
                time.sleep(float(conf["interval"]))
            if self._stop.is_set():
                return
            try:
                self.out.sendto(payload, target)
            except OSError:
                return

    def shutdown(self):
        self._stop.set()

    def server_close(self):
        self.sock.close()
        self.out.close()
