#!/usr/bin/env python3
"""The companion's figures under load, on this machine, the load from loopback addresses of
its own (127.0.0.2 and up) and the honest client on 127.0.0.1:

  1. 64 downloads of a 20 MB report at once, 8 from each of 8 addresses: all whole, and the
     server's peak memory.
  2. For 40 s, 80 slow readers, 64 slow upload bodies and 200 idle kept-alive connections from
     127.0.0.2, while 127.0.0.1 asks for /head.html every second and uploads a small report
     every 5 s: how long the header page takes (p95), how many requests failed, whether every
     upload was stored.
  3. 300 uploads at once (krugovid-companion-load, one round): peak memory, every report whole.
  4. testssl.sh, when installed: suites without forward secrecy, CBC suites, HSTS.

usage: figures.py --server PROGRAM --load-tool PROGRAM --make-certs SCRIPT
                  [--figures 1,2,3,4] [--seconds 40]
PROGRAM is a krugovid-companion (today's or another build, for a before and after).
"""
import argparse
import asyncio
import hashlib
import os
import re
import shutil
import signal
import ssl
import subprocess
import tempfile
import time

BOUNDARY = "figures-boundary-Q7"
REPORT_BYTES = 20_000_000


def memory_kb(pid, field):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


class Server:
    """A companion started for the figures, with its own certificates and folder."""

    def __init__(self, program, make_certs, work):
        self.work = work
        certs = os.path.join(work, "certs")
        subprocess.run([make_certs, certs], check=True, stdout=subprocess.DEVNULL)
        self.ca = os.path.join(certs, "ca.crt")
        self.storage = os.path.join(work, "reports")
        self.out = open(os.path.join(work, "server.out"), "w+")
        self.process = subprocess.Popen(
            [program, "--port", "0", "--cert", os.path.join(certs, "server.crt"),
             "--key", os.path.join(certs, "server.key"), "--storage", self.storage],
            stdout=self.out, stderr=subprocess.STDOUT)
        self.port = None
        for _ in range(600):
            self.out.seek(0)
            found = re.search(r"https://localhost:(\d+)", self.out.read())
            if found:
                self.port = int(found.group(1))
                break
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        if self.port is None:
            self.out.seek(0)
            raise SystemExit("the server did not start:\n" + self.out.read())
        self.pid = self.process.pid

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Peak:
    """The server's largest resident size while it runs, sampled every 50 ms."""

    def __init__(self, pid):
        self.pid = pid
        self.kb = 0
        self.task = asyncio.create_task(self.sample())

    async def sample(self):
        while True:
            self.kb = max(self.kb, memory_kb(self.pid, "VmRSS:"))
            await asyncio.sleep(0.05)

    def stop(self):
        self.task.cancel()
        return self.kb


def tls(server):
    context = ssl.create_default_context(cafile=server.ca)
    return context


async def connect(server, source, timeout=30):
    return await asyncio.wait_for(
        asyncio.open_connection("127.0.0.1", server.port, ssl=tls(server),
                                server_hostname="localhost", local_addr=(source, 0),
                                ssl_handshake_timeout=timeout), timeout)


def form(name, idnum, report):
    parts = []
    for field, value in (("username", name.encode()), ("idnum", idnum.encode()),
                         ("submit", b"true")):
        parts.append(f'--{BOUNDARY}\r\nContent-Disposition: form-data; name="{field}"\r\n\r\n'
                     .encode() + value + b"\r\n")
    parts.append(f'--{BOUNDARY}\r\nContent-Disposition: form-data; name="upload_file"; '
                 f'filename="tmp"\r\nContent-Type: application/octet-stream\r\n'
                 f'Content-Length: {len(report)}\r\n\r\n'.encode() + report + b"\r\n")
    return b"".join(parts) + f"--{BOUNDARY}--\r\n\r\n".encode()


def request(method, path, body=b"", keep_alive=False, extra=""):
    head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n{extra}"
    if body:
        head += (f"Content-Type: multipart/form-data; boundary={BOUNDARY}\r\n"
                 f"Content-Length: {len(body)}\r\n")
    if not keep_alive:
        head += "Connection: close\r\n"
    return head.encode() + b"\r\n" + body


async def read_answer(reader, sink=None):
    """The status and the body (or, with sink, the body's length, each block handed to sink)."""
    head = await reader.readuntil(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            key, value = line.split(":", 1)
            headers[key.strip().lower()] = value.strip()
    body = bytearray()
    length = 0
    if "content-length" in headers:
        left = int(headers["content-length"])
        while left > 0:
            block = await reader.read(min(left, 65536))
            if not block:
                raise ConnectionError("the answer was cut")
            left -= len(block)
            length += len(block)
            if sink:
                sink(block)
            else:
                body += block
    elif headers.get("transfer-encoding") == "chunked":
        while True:
            size = int((await reader.readuntil(b"\r\n")).split(b";")[0], 16)
            if size == 0:
                await reader.readuntil(b"\r\n")
                break
            block = await reader.readexactly(size + 2)
            length += size
            if sink:
                sink(block[:-2])
            else:
                body += block[:-2]
    return status, headers, (length if sink else bytes(body))


async def exchange(server, source, data, timeout=60):
    reader, writer = await connect(server, source, timeout)
    try:
        writer.write(data)
        await writer.drain()
        return await asyncio.wait_for(read_answer(reader), timeout)
    finally:
        writer.close()


async def upload(server, source, name, idnum, report):
    status, _, _ = await exchange(server, source, request("POST", "/upload.cgi",
                                                          form(name, idnum, report)))
    return status


def percentile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))] if values else float("nan")


async def figure_downloads(server):
    report = bytes((i * 7919) % 251 for i in range(1_000_000)) * (REPORT_BYTES // 1_000_000)
    status = await upload(server, "127.0.0.1", "Большой Отчёт", "20", report)
    if status != 200:
        return f"1. the 20 MB report could not be uploaded: {status}"
    _, _, head = await exchange(server, "127.0.0.1", request("GET", "/head.html"))
    expected = hashlib.sha256(head + report).hexdigest()
    await asyncio.sleep(1)
    before = memory_kb(server.pid, "VmRSS:")
    peak = Peak(server.pid)

    async def download(source):
        digest = hashlib.sha256()
        try:
            reader, writer = await connect(server, source)
            writer.write(request("GET", "/reports/20"))
            await writer.drain()
            status, _, _ = await asyncio.wait_for(read_answer(reader, digest.update), 600)
            writer.close()
            return status == 200 and digest.hexdigest() == expected
        except (OSError, asyncio.TimeoutError, ConnectionError, asyncio.IncompleteReadError):
            return False

    started = time.monotonic()
    whole = await asyncio.gather(*(download(f"127.0.0.{2 + i % 8}") for i in range(64)))
    took = time.monotonic() - started
    peak_kb = peak.stop()
    return (f"1. 64 downloads of a 20 MB report (8 from each of 127.0.0.2-9): "
            f"{sum(whole)} of 64 whole in {took:.1f} s; server VmRSS {before // 1024} MiB "
            f"before, peak {peak_kb // 1024} MiB during, VmHWM {memory_kb(server.pid, 'VmHWM:') // 1024} MiB")


async def figure_slow_clients(server, seconds):
    stop = asyncio.Event()
    held = {"slow readers": 0, "slow bodies": 0, "idle": 0}
    report = b"<p>a small report</p>\n" * 2000
    await upload(server, "127.0.0.1", "Читатель", "21", b"x" * 5_000_000)

    async def persist(kind, attack):
        # Comes back at once, as an attacker would, a second after each refusal.
        while not stop.is_set():
            try:
                reader, writer = await connect(server, "127.0.0.2", 10)
            except (OSError, asyncio.TimeoutError):
                await asyncio.sleep(1)
                continue
            held[kind] += 1
            try:
                await attack(reader, writer)
            except (OSError, asyncio.TimeoutError, ConnectionError,
                    asyncio.IncompleteReadError, ssl.SSLError):
                pass
            finally:
                writer.close()
            await asyncio.sleep(1)

    async def slow_reader(reader, writer):
        writer.write(request("GET", "/reports/21", keep_alive=True))
        await writer.drain()
        while not stop.is_set():
            if not await reader.read(1024):
                return
            await asyncio.sleep(1)

    async def slow_body(reader, writer):
        writer.write(f"POST /upload.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                     f"multipart/form-data; boundary={BOUNDARY}\r\nContent-Length: 1000000\r\n\r\n"
                     .encode())
        while not stop.is_set():
            writer.write(b"x")
            await writer.drain()
            await asyncio.sleep(3)

    async def idle(reader, writer):
        writer.write(request("GET", "/head.html", keep_alive=True))
        await writer.drain()
        await read_answer(reader)
        while not stop.is_set():
            if await reader.read(1) == b"":
                return

    attackers = ([persist("slow readers", slow_reader) for _ in range(80)] +
                 [persist("slow bodies", slow_body) for _ in range(64)] +
                 [persist("idle", idle) for _ in range(200)])
    tasks = [asyncio.create_task(a) for a in attackers]
    peak = Peak(server.pid)
    await asyncio.sleep(2)

    latencies, failed, uploads = [], [], []
    # The honest client is curl, a process of its own, so that the attackers' event loop here
    # adds nothing to what it measures.
    upload_file = os.path.join(server.work, "honest-form")
    base = ["curl", "--silent", "--output", "/dev/null", "--write-out", "%{http_code} %{time_total}",
            "--cacert", server.ca, "--interface", "127.0.0.1", "--max-time", "60"]

    async def curl(*args):
        process = await asyncio.create_subprocess_exec(*base, *args, stdout=subprocess.PIPE)
        out, _ = await process.communicate()
        code, took = (out.decode().split() + ["0", "0"])[:2]
        return int(code), float(took)

    async def honest_gets():
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            asked = time.monotonic()
            status, took = await curl(f"https://localhost:{server.port}/head.html")
            (latencies if status == 200 else failed).append(took)
            await asyncio.sleep(max(0, 1 - (time.monotonic() - asked)))

    async def honest_uploads():
        end = time.monotonic() + seconds
        n = 0
        while time.monotonic() < end:
            asked = time.monotonic()
            n += 1
            with open(upload_file, "wb") as out:
                out.write(form(f"Честный {n}", str(100 + n), report))
            status, _ = await curl("--data-binary", f"@{upload_file}", "--header",
                                   f"Content-Type: multipart/form-data; boundary={BOUNDARY}",
                                   f"https://localhost:{server.port}/upload.cgi")
            uploads.append((str(100 + n), status))
            await asyncio.sleep(max(0, 5 - (time.monotonic() - asked)))

    await asyncio.gather(honest_gets(), honest_uploads())
    stop.set()
    for task in tasks:
        task.cancel()
    await asyncio.gather(*tasks, return_exceptions=True)
    peak_kb = peak.stop()
    stored = 0
    for idnum, status in uploads:
        if status != 200:
            continue
        try:
            got_status, _, body = await exchange(server, "127.0.0.1",
                                                 request("GET", f"/reports/{idnum}"))
            stored += got_status == 200 and body.endswith(report)
        except (OSError, asyncio.TimeoutError, ConnectionError, asyncio.IncompleteReadError):
            pass
    return (f"2. {seconds} s of 80 slow readers, 64 slow bodies and 200 idle connections from "
            f"127.0.0.2 ({held['slow readers']}, {held['slow bodies']} and {held['idle']} "
            f"connections made): GET /head.html from 127.0.0.1 answered {len(latencies)}, "
            f"failed {len(failed)}, p95 {percentile(latencies, 0.95):.2f} s, slowest "
            f"{max(latencies + failed, default=float('nan')):.2f} s; uploads stored "
            f"{stored} of {len(uploads)}; server peak VmRSS {peak_kb // 1024} MiB")


def figure_uploads(server, load_tool):
    result = subprocess.run(
        [load_tool, "--port", str(server.port), "--ca", server.ca, "--storage", server.storage,
         "--pid", str(server.pid), "--uploads", "300", "--rounds", "1"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = result.stdout.strip().splitlines()
    keep = [l.strip() for l in lines if l.startswith(("round", "stored", "server memory", "timings"))
            or l.startswith("  ")]
    return ("3. 300 uploads at once (krugovid-companion-load, exit "
            f"{result.returncode}):\n     " + "\n     ".join(keep))


def figure_tls(server):
    if shutil.which("testssl") is None and shutil.which("testssl.sh") is None:
        return "4. testssl.sh is not installed (apt-get install testssl.sh)"
    program = shutil.which("testssl") or shutil.which("testssl.sh")
    result = subprocess.run(
        [program, "--quiet", "--color", "0", "--warnings", "off", "--sneaky", "-p", "-f", "-E",
         "-P", "-h", f"127.0.0.1:{server.port}"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=900)
    text = result.stdout
    suites = re.findall(r"^\s*x[0-9a-f]+\s+(\S+)\s", text, re.M)
    no_fs = [s for s in suites if not s.startswith(("ECDHE", "DHE", "TLS_"))]
    cbc = [s for s in suites if "CBC" in s or (s.endswith(("-SHA", "-SHA256", "-SHA384"))
                                                and "GCM" not in s and "CHACHA" not in s)]
    hsts = re.search(r"Strict Transport Security\s+(.*)", text)
    order = re.search(r"Has server cipher order\?\s+(.*)", text)
    protocols = ", ".join(p for p in ("SSLv2", "SSLv3", "TLS 1 ", "TLS 1.1", "TLS 1.2", "TLS 1.3")
                          if re.search(rf"^\s*{re.escape(p.strip())}\s+offered", text, re.M))
    return (f"4. testssl.sh: protocols offered: {protocols or '?'}; {len(suites)} suites, "
            f"{len(no_fs)} without forward secrecy {no_fs or ''}, {len(cbc)} CBC {cbc or ''}; "
            f"server cipher order: {order.group(1).strip() if order else '?'}; "
            f"HSTS: {hsts.group(1).strip() if hsts else 'none'}")


async def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--server", required=True)
    parser.add_argument("--load-tool", required=True)
    parser.add_argument("--make-certs", required=True)
    parser.add_argument("--figures", default="1,2,3,4")
    parser.add_argument("--seconds", type=int, default=40)
    args = parser.parse_args()
    wanted = set(args.figures.split(","))
    print(f"figures of {args.server}, load average {os.getloadavg()[0]:.1f}", flush=True)
    for figure in ("1", "2", "3", "4"):
        if figure not in wanted:
            continue
        # A fresh server for each, so that one figure's load does not weigh on the next.
        with tempfile.TemporaryDirectory() as work:
            server = Server(args.server, args.make_certs, work)
            try:
                if figure == "1":
                    line = await figure_downloads(server)
                elif figure == "2":
                    line = await figure_slow_clients(server, args.seconds)
                elif figure == "3":
                    line = figure_uploads(server, args.load_tool)
                else:
                    line = figure_tls(server)
                if not server.alive():
                    line += " (the server died)"
                print(line, flush=True)
            finally:
                server.stop()


if __name__ == "__main__":
    asyncio.run(main())
