"""The crash report server: the reporter's exact multipart form is accepted
and recorded byte for byte; any other shape is refused and named."""

import base64
import http.client as httpclient

import pytest

from simclient import http

B = "---------------------------7d629031603ca"
DUMP = b"TarvoxAssist crash dump\n\x00\xff\r\n--not-a-boundary\r\n"


def form(email="a@b.example", name="1.1.4.6-20261213-101010-1-1.dmp", desc="\u7a0b\u5e8f",
         data=DUMP, boundary=B, order=("Email", "FileName", "Description"), file_name=None):
    values = {"Email": email, "FileName": name, "Description": desc}
    body = ("--%s\r\n" % boundary).encode()
    for field in order:
        body += ('Content-Disposition: form-data; name="%s"\r\n\r\n%s\r\n--%s\r\n'
                 % (field, values[field], boundary)).encode("utf-8")
    body += ('Content-Disposition: form-data; name="filedata"; filename="%s"\r\n'
             "Content-Type: application/octet-stream\r\n\r\n" % (file_name or name)).encode()
    return body + data + ("\r\n--%s--\r\n" % boundary).encode()


class Answer:
    def __init__(self, status, body):
        self.status, self.body = status, body


def post(sim, body, ctype="multipart/form-data; boundary=" + B):
    host, port = sim.addr["crash"].split(":")
    conn = httpclient.HTTPConnection(host, int(port), timeout=5)
    try:
        conn.request("POST", "/report", body, {"Content-Type": ctype, "User-Agent": "TarvoxAssist"})
        r = conn.getresponse()
        return Answer(r.status, r.read())
    finally:
        conn.close()


def test_the_reporters_form_is_accepted_and_kept_byte_for_byte(sim):
    body = form()
    r = post(sim, body)
    assert (r.status, r.body) == (200, b"OK")
    rec = sim.last("crash.report")
    assert not rec["problems"] and not rec["warnings"]
    assert base64.b64decode(rec["body_b64"]) == body
    up = rec["upload"]
    assert up["boundary"] == B
    assert up["fields"] == {"Email": "a@b.example", "FileName": "1.1.4.6-20261213-101010-1-1.dmp",
                            "Description": "\u7a0b\u5e8f"}
    assert up["file_name"] == "1.1.4.6-20261213-101010-1-1.dmp"
    assert base64.b64decode(up["file_b64"]) == DUMP and up["file_size"] == len(DUMP)


def test_empty_texts_are_fields_with_empty_values(sim):
    assert post(sim, form(email="", desc="")).status == 200
    assert sim.last("crash.report")["upload"]["fields"] == {
        "Email": "", "FileName": "1.1.4.6-20261213-101010-1-1.dmp", "Description": ""}


@pytest.mark.parametrize("body, ctype, problem", [
    (form(order=("FileName", "Email", "Description")), None, "part 'Email'"),
    (form()[:-4], None, "closing boundary"),
    (form(file_name="other.dmp"), None, "differs from the file part's name"),
    (form(), "application/x-www-form-urlencoded", "is not multipart/form-data"),
    (form(boundary="other"), None, "does not start with the boundary"),
    (form(desc="x\r\n--%s\r\ny" % B), None, "parts, expected 4"),
], ids=["order", "unclosed", "file name", "content type", "boundary", "boundary in a text"])
def test_other_shapes_are_refused_and_named(sim, body, ctype, problem):
    r = post(sim, body, ctype) if ctype else post(sim, body)
    assert r.status == 400
    rec = sim.last("crash.report")
    assert rec["flagged"]
    assert any(problem in p for p in rec["problems"]), rec["problems"]


def test_a_status_fault_answers_500(sim):
    sim.change({"faults": {"crash.report": {"mode": "status", "status": 500}}})
    assert post(sim, form()).status == 500


def test_the_written_deploy_names_the_crash_server(sim):
    text = http("GET", sim.control + "/deploy").body.decode()
    assert "CrashReportServer=%s\n" % sim.addr["crash"] in text.replace("\r\n", "\n")
