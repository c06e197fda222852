"""Drives morlinex_host (native, or the Windows build under Wine) for end-to-end checks.

    with Host.from_args() as host:
        reply = host.call("get_settings")
        assert reply.ok and reply.data["theme"] == "dark"

Each check script is run by CTest as `python3 check_x.py --host PATH [--wine WINE]`.
A Host gets a fresh, empty APPDATA folder unless one is given.
"""
import argparse
import itertools
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time


class Reply:
    def __init__(self, line):
        self.line = line
        self.status = line.get("status")
        self.ok = self.status == "ok"
        self.data = line.get("data")
        self.error = line.get("error")

    def __repr__(self):
        return json.dumps(self.line)


class Host:
    def __init__(self, host, wine=None, machine=None, appdata=None, env=None, extra_args=(), stderr=None):
        self.wine = wine
        self._own_appdata = appdata is None
        # appdata=False (Wine only): the host keeps the Wine user's own %APPDATA%.
        self.appdata = tempfile.mkdtemp(prefix="morlinex-e2e-") if appdata is None else appdata
        self.replies = {}
        self.channels = {}
        self.stderr_lines = []
        self.stray_lines = []  # standard output lines that are not JSON, blank ones included
        self._cond = threading.Condition()
        self._ids = itertools.count(1)
        args = list(extra_args)
        if machine:
            args += ["--machine", self.native_path(machine)]
        full_env = dict(os.environ)
        full_env.update(env or {})
        if wine:
            # Wine sets APPDATA from the prefix's profile; a batch file sets it for the host.
            self._bat = tempfile.NamedTemporaryFile("w", suffix=".bat", delete=False)
            self._bat.write("@echo off\r\n")
            if self.appdata is not False:
                self._bat.write(f"set APPDATA={self.native_path(self.appdata)}\r\n")
            quoted = " ".join(f'"{a}"' for a in [self.native_path(host)] + args)
            self._bat.write(quoted + "\r\n")
            self._bat.close()
            command = [wine, "cmd", "/c", self.native_path(self._bat.name)]
            full_env.setdefault("WINEDEBUG", "-all")
        else:
            command = [host] + args
            full_env["APPDATA"] = self.appdata
        # stderr: a file to send standard error to instead of collecting it in stderr_lines.
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE if stderr is None else stderr, env=full_env)
        self._reader = threading.Thread(target=self._read_stdout, daemon=True)
        self._reader.start()
        self._err_reader = None
        if stderr is None:
            self._err_reader = threading.Thread(target=self._read_stderr, daemon=True)
            self._err_reader.start()

    # -- construction from the command line of a check script ------------------------
    @staticmethod
    def parse_args():
        p = argparse.ArgumentParser()
        p.add_argument("--host", required=True)
        p.add_argument("--wine")
        return p.parse_args()

    @classmethod
    def from_args(cls, args=None, **kw):
        args = args or cls.parse_args()
        return cls(args.host, wine=args.wine, **kw)

    def native_path(self, path):
        """A path as the host sees it (Z:\\... under Wine)."""
        if not self.wine:
            return path
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    @property
    def data_dir(self):
        return os.path.join(self.appdata, "Vantrove", "Morlinex")

    # -- talking to the host -----------------------------------------------------------
    def _read_stdout(self):
        for raw in self.proc.stdout:
            text = raw.decode("utf-8", "replace").rstrip("\r\n")
            if not text:
                self.stray_lines.append(text)
                continue
            try:
                line = json.loads(text)
            except ValueError:
                self.stray_lines.append(text)
                line = {"unparsable": text}
            with self._cond:
                if "channel" in line:
                    self.channels.setdefault(line["channel"], []).append((time.monotonic(), line["message"]))
                else:
                    self.replies.setdefault(json.dumps(line.get("id")), []).append(line)
                self._cond.notify_all()

    def _read_stderr(self):
        for raw in self.proc.stderr:
            self.stderr_lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))

    def wait_stderr(self, prefix, timeout=10):
        """Waits until a line of standard error starts with `prefix`; True when one did."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(line.startswith(prefix) for line in list(self.stderr_lines)):
                return True
            time.sleep(0.02)
        return False

    def send_raw(self, text):
        self.proc.stdin.write(text.encode("utf-8") + b"\n")
        self.proc.stdin.flush()

    def send(self, cmd, args=None, id=None):
        """Sends a call without waiting; returns its id."""
        if id is None:
            id = next(self._ids)
        call = {"id": id, "cmd": cmd}
        if args is not None:
            call["args"] = args
        self.send_raw(json.dumps(call))
        return id

    def wait_reply(self, id, timeout=30):
        key = json.dumps(id)
        deadline = time.monotonic() + timeout
        with self._cond:
            while not self.replies.get(key):
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no reply to call {id} within {timeout} s")
                self._cond.wait(left)
            return Reply(self.replies[key].pop(0))

    def call(self, cmd, args=None, timeout=30):
        return self.wait_reply(self.send(cmd, args), timeout)

    def wait_messages(self, channel, count, timeout=10):
        """The first `count` messages of a channel ("__CHANNEL__:<n>" or n)."""
        name = channel if isinstance(channel, str) else f"__CHANNEL__:{channel}"
        deadline = time.monotonic() + timeout
        with self._cond:
            while len(self.channels.get(name, [])) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"{name}: {len(self.channels.get(name, []))} of {count} messages")
                self._cond.wait(left)
            return [m for _, m in self.channels[name][:count]]

    def messages(self, channel):
        name = channel if isinstance(channel, str) else f"__CHANNEL__:{channel}"
        with self._cond:
            return [m for _, m in self.channels.get(name, [])]

    def timed_messages(self, channel):
        name = channel if isinstance(channel, str) else f"__CHANNEL__:{channel}"
        with self._cond:
            return list(self.channels.get(name, []))

    def end_input(self):
        if self.proc.stdin and not self.proc.stdin.closed:
            self.proc.stdin.close()

    def wait_output_end(self, timeout):
        """Waits until standard output is closed, by the host and whatever holds it; True when it was."""
        self._reader.join(timeout)
        return not self._reader.is_alive()

    def close(self, timeout=60):
        """Ends input and waits for the host to exit; returns its exit status."""
        self.end_input()
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise
        self._reader.join(5)
        if self._err_reader:
            self._err_reader.join(5)
        return code

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        try:
            if self.proc.poll() is None:
                code = self.close()
                if exc[0] is None and code != 0:
                    raise AssertionError(f"host exited with status {code}: {self.stderr_lines}")
        finally:
            if self._own_appdata:
                shutil.rmtree(self.appdata, ignore_errors=True)
            if self.wine:
                os.unlink(self._bat.name)
        return False


class Checks:
    """Collects named checks so one script reports every failure, then exits 1 if any."""

    def __init__(self):
        self.failures = []
        self.count = 0

    def equal(self, name, actual, expected):
        self.count += 1
        if actual != expected:
            self.failures.append(f"{name}:\n  expected {expected!r}\n  actual   {actual!r}")

    def true(self, name, condition, detail=""):
        self.count += 1
        if not condition:
            self.failures.append(f"{name}: {detail}")

    def finish(self):
        for f in self.failures:
            print("FAIL", f)
        print(f"{self.count - len(self.failures)} of {self.count} checks passed")
        sys.exit(1 if self.failures else 0)
