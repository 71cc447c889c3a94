"""The version service answers only the client's exact query text; the
download server hands out files set through the control endpoint, at the
pace and with the breaks a test asks for."""

import base64
import http.client as httpclient
import json
import time

import pytest

from simclient import http

MAC = "02:11:22:33:44:55"


def query(mac=MAC, gw="TVGW-0001", sn="SN-0001", os_type=3):
    inner = '{"sn":"%s","osType":%d}' % (sn, os_type)
    return '{"token":"","mac":"%s","gatewayId":"%s","data":"%s"}' % (
        mac, gw, inner.replace('"', '\\"'))


def ask(sim, body):
    return http("POST", sim.url("mobile", "/cdnserver/appVersion/queryLatest.bin"), body)


def test_version_reply_carries_the_nine_members(sim):
    sim.change({"version": {"versionName": "1.1.5", "downloadUrl": "http://d.example/p/T.deb",
                            "md5": "a" * 32, "versionFileSize": 10, "isMust": 1}})
    r = ask(sim, query())
    assert r.status == 200
    env = r.envelope()
    assert env["resultCode"] == 0
    assert list(env["data"]) == ["versionCode", "versionName", "versionContent",
                                 "versionDeployTime", "versionFileSize", "downloadUrl",
                                 "localDownloadUrl", "md5", "isMust"]
    assert env["data"]["versionName"] == "1.1.5" and env["data"]["isMust"] == 1
    rec = sim.last("mobile.queryLatest")
    assert rec["flagged"] is False
    assert rec["version_query"] == {"mac": MAC, "gatewayId": "TVGW-0001", "sn": "SN-0001",
                                    "osType": 3}


@pytest.mark.parametrize("body", [
    '{"mac":"%s","token":"","gatewayId":"","data":"{\\"sn\\":\\"\\",\\"osType\\":3}"}' % MAC,
    query(os_type=1),
    query(mac="02-11-22-33-44-55"),
    '{"token":"","mac":"%s","gatewayId":"","data":{"sn":"","osType":3}}' % MAC,
    query() + " ",
])
def test_other_query_texts_are_refused_and_flagged(sim, body):
    r = ask(sim, body)
    assert r.json()["resultCode"] == 1
    assert sim.last("mobile.queryLatest")["flagged"] is True


def test_members_can_be_left_out(sim):
    sim.change({"version": {"omit": ["md5", "isMust"]}})
    data = ask(sim, query()).envelope()["data"]
    assert "md5" not in data and "isMust" not in data


def get(sim, path, headers=None):
    headers = {"Pragma": "no-cache", "Cache-Control": "no-cache"} if headers is None else headers
    host, port = sim.addr["download"].split(":")
    conn = httpclient.HTTPConnection(host, int(port), timeout=10)
    try:
        conn.request("GET", path, headers=headers)
        r = conn.getresponse()
        try:
            body = r.read()
        except httpclient.IncompleteRead as e:
            body = e.partial
        return r.status, r.getheader("Content-Length"), body
    finally:
        conn.close()


def test_download_serves_files_and_warns_about_caches(sim):
    data = bytes(range(256)) * 40
    sim.change({"downloads": {"/pkg/T.deb": {"b64": base64.b64encode(data).decode()}}})
    status, length, body = get(sim, "/pkg/T.deb")
    assert (status, length, body) == (200, str(len(data)), data)
    assert sim.last("download.file")["warnings"] == []
    get(sim, "/pkg/T.deb", headers={})
    assert sim.last("download.file")["warnings"]
    assert get(sim, "/pkg/other.deb")[0] == 404


def test_download_pace_and_short_transfer(sim):
    data = b"x" * 20000
    b64 = base64.b64encode(data).decode()
    sim.change({"downloads": {"/slow": {"b64": b64, "rate": 10000},
                              "/short": {"b64": b64, "cut": 5000},
                              "/nolen": {"b64": b64, "no_length": True}}})
    start = time.monotonic()
    assert get(sim, "/slow")[2] == data
    assert time.monotonic() - start >= 1.5
    status, length, body = get(sim, "/short")
    assert length == "20000" and len(body) == 5000
    status, length, body = get(sim, "/nolen")
    assert length is None and body == data


def test_bad_download_entries_are_refused(sim):
    for change in ({"downloads": {"pkg": {"b64": ""}}},
                   {"downloads": {"/p": {"b64": "***"}}},
                   {"downloads": {"/p": {"size": 3}}},
                   {"version": {"nonsense": 1}}):
        r = http("POST", sim.control + "/state", json.dumps(change),
                 {"Content-Type": "application/json"})
        assert r.status == 400, change
