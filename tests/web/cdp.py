"""A small client of Chromium's DevTools protocol, on the standard library
alone: finds the page, evaluates expressions in it, takes screenshots.

    cdp.py PORT_FILE check URL        the live view shows a cycle, then a
                                      later one that came through /events
    cdp.py PORT_FILE token URL        the same, and the token is out of the
                                      address once the page has kept it
    cdp.py PORT_FILE screenshot URL FILE
"""
import base64
import json
import os
import socket
import struct
import sys
import time
import urllib.request


class Page:
    def __init__(self, port, url):
        deadline = time.time() + 20
        while True:
            targets = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port))
            pages = [t for t in targets if t.get("type") == "page" and t.get("url", "").startswith(url.split("?")[0])]
            if pages or time.time() > deadline:
                break
            time.sleep(0.2)
        if not pages:
            raise SystemExit("cdp: no page for %s among %s" % (url, [t.get("url") for t in targets]))
        ws = pages[0]["webSocketDebuggerUrl"]
        host, path = ws[len("ws://"):].split("/", 1)
        address, port_text = host.rsplit(":", 1)
        self.sock = socket.create_connection((address, int(port_text)), timeout=20)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET /%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, host, key)).encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            reply += self.sock.recv(4096)
        if b" 101 " not in reply.split(b"\r\n")[0]:
            raise SystemExit("cdp: no websocket: %r" % reply[:200])
        self.buffer = reply.split(b"\r\n\r\n", 1)[1]
        self.next_id = 0

    def _send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _read(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise SystemExit("cdp: the browser closed the connection")
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def _receive(self):
        message = b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            message += self._read(length)
            if first & 0x80:
                return message.decode()

    def call(self, method, **params):
        self.next_id += 1
        self._send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            answer = json.loads(self._receive())
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise SystemExit("cdp: %s: %s" % (method, answer["error"]))
                return answer["result"]

    def value(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result["result"].get("value")


def wait_for(page, expression, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = page.value(expression)
        if value:
            return value
        time.sleep(0.2)
    return None


def shows_live_cycles(page):
    number = "(() => { const n = Number(document.getElementById('cycle').textContent); return n > 0 ? n : null; })()"
    first = wait_for(page, number)
    if not first:
        raise SystemExit("web: FAILED: no cycle shown; status says %r" % page.value(
            "document.getElementById('status').textContent"))
    power = page.value("document.getElementById('outputPower').textContent")
    if not power or not power.replace(".", "").isdigit():
        raise SystemExit("web: FAILED: the output power shows %r" % power)
    later = wait_for(page, "(() => { const n = Number(document.getElementById('cycle').textContent);"
                           " return n > %d ? n : null; })()" % first, 10)
    if not later:
        raise SystemExit("web: FAILED: cycle %d stayed; no later one came through /events" % first)
    rows = page.value("document.getElementById('current12V1').textContent")
    if not rows or rows == "–":
        raise SystemExit("web: FAILED: the DC table shows %r for +12V1" % rows)
    print("web: cycle %d, then %d through /events; output power %s W" % (first, later, power))


def main():
    port_file, mode, url = sys.argv[1:4]
    deadline = time.time() + 20
    while not (os.path.exists(port_file) and open(port_file).read().strip()) and time.time() < deadline:
        time.sleep(0.1)
    port = int(open(port_file).read().split()[0])
    page = Page(port, url)
    if mode in ("check", "token"):
        shows_live_cycles(page)
    if mode == "token":
        search = page.value("location.search")
        if "token" in (search or ""):
            raise SystemExit("web: FAILED: the token stayed in the address: %r" % search)
    if mode == "screenshot":
        wait_for(page, "document.getElementById('line').getAttribute('points')", 20)
        shot = page.call("Page.captureScreenshot", format="png")
        with open(sys.argv[4], "wb") as out:
            out.write(base64.b64decode(shot["data"]))


if __name__ == "__main__":
    main()
