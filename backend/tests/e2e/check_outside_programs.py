"""Programs the host starts (Explorer on the log folder, the settings page through the
command interpreter) hold nothing of the host's: its answers stay pure JSON lines and its
output ends when it exits, while Explorer still runs. Natively the starts are simulated
and only the answers count."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time

from hostlib import Checks, Host

CALLS = [
    {"id": 1, "cmd": "open_logs_folder"},
    {"id": 2, "cmd": "open_ms_settings", "args": {"uri": "ms-settings:privacy-microphone"}},
    {"id": 3, "cmd": "get_app_info"},
]
# From the end of input to the end of output: the host's own shutdown, under Wine.
EOF_LIMIT_SECS = 15


def launch(args, appdata, stderr):
    """The host with the given data folder and pipes for its input and output. Standard error
    goes to a file: Wine hands every program it starts the Unix standard error it runs
    with, for its own messages, whatever the Windows handles say."""
    env = dict(os.environ)
    if not args.wine:
        env["APPDATA"] = appdata
        return subprocess.Popen([args.host], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr, env=env)
    env.setdefault("WINEDEBUG", "-all")
    batch = os.path.join(appdata, "host.bat")
    with open(batch, "w") as f:
        f.write(f"@echo off\r\nset APPDATA={windows_path(appdata)}\r\n\"{windows_path(args.host)}\"\r\n")
    return subprocess.Popen([args.wine, "cmd", "/c", windows_path(batch)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=stderr, env=env)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def processes_naming(text):
    """Ids of the processes whose command line holds `text` (Wine shows a program's
    Windows command line)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                line = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
        except OSError:
            continue
        if text.lower() in line.lower():
            found.append(int(entry))
    return found


def end_processes(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def main():
    args = Host.parse_args()
    c = Checks()
    appdata = tempfile.mkdtemp(prefix="morlinex-e2e-")
    logs = os.path.join(appdata, "Vantrove", "Morlinex", "logs")
    explorers = []
    try:
        with open(os.path.join(appdata, "host.err"), "wb") as stderr:
            host = launch(args, appdata, stderr)
            output = []
            reader = threading.Thread(target=lambda: output.append(host.stdout.read()), daemon=True)
            reader.start()
            host.stdin.write("".join(json.dumps(call) + "\n" for call in CALLS).encode("utf-8"))
            host.stdin.close()
            # Input ends here; the output must end once the host has answered and exited.
            input_end = time.monotonic()
            reader.join(EOF_LIMIT_SECS)
            wait = time.monotonic() - input_end
            c.true(f"the output ends within {EOF_LIMIT_SECS} s of the input", not reader.is_alive(),
                   f"still open after {wait:.1f} s")
            if args.wine:
                explorers = processes_naming(windows_path(logs))
                c.true("Explorer still runs when the host's output ends", explorers,
                       "no Explorer on the log folder: the check proves nothing without one")
            # What a started program holds open ends with it: the answers can be read after all.
            end_processes(explorers)
            reader.join(30)
            try:
                host.wait(30)
            except subprocess.TimeoutExpired:
                host.kill()
        lines = output[0].decode("utf-8", "replace").splitlines() if output else []
        answers = {}
        for line in lines:
            try:
                answer = json.loads(line)
            except ValueError:
                c.true("every output line is JSON", False, repr(line))
                continue
            answers[answer.get("id")] = answer
        c.equal("one answer per call", sorted(answers, key=str), [call["id"] for call in CALLS])
        for call in CALLS:
            answer = answers.get(call["id"], {})
            c.equal(f"{call['cmd']} succeeds", answer.get("status"), "ok")
        c.true("the log folder was made", os.path.isdir(logs), logs)
        c.equal("exit status", host.returncode, 0)
    finally:
        end_processes(explorers)
        shutil.rmtree(appdata, ignore_errors=True)
    c.finish()


if __name__ == "__main__":
    main()
