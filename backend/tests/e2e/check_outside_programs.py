"""Programs the host starts (Explorer on the log folder, the settings page through the
command interpreter) hold nothing of the host's: its answers stay pure JSON lines and its
output ends when it exits, while Explorer still runs. Natively the starts are simulated
and only the answers count."""
import json
import os
import signal
import tempfile
import time

from hostlib import Checks, Host

CALLS = [
    {"id": 1, "cmd": "open_logs_folder"},
    {"id": 2, "cmd": "open_ms_settings", "args": {"uri": "ms-settings:privacy-microphone"}},
    {"id": 3, "cmd": "get_app_info"},
]
# From the end of input to the end of output: the host's own shutdown, under Wine.
EOF_LIMIT_SECS = 15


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
    explorers = []
    # Standard error goes to a file: Wine hands every program it starts the Unix standard
    # error it runs with, for its own messages, whatever the Windows handles say.
    with tempfile.TemporaryFile() as stderr, Host.from_args(args, stderr=stderr) as host:
        logs = os.path.join(host.data_dir, "logs")
        try:
            for call in CALLS:
                host.send(call["cmd"], call.get("args"), id=call["id"])
            host.end_input()
            # Input ends here; the output must end once the host has answered and exited.
            input_end = time.monotonic()
            ended = host.wait_output_end(EOF_LIMIT_SECS)
            wait = time.monotonic() - input_end
            c.true(f"the output ends within {EOF_LIMIT_SECS} s of the input", ended,
                   f"still open after {wait:.1f} s")
            if args.wine:
                explorers = processes_naming(host.native_path(logs))
                c.true("Explorer still runs when the host's output ends", explorers,
                       "no Explorer on the log folder: the check proves nothing without one")
            # What a started program holds open ends with it: the answers can be read after all.
            end_processes(explorers)
            host.wait_output_end(30)
            code = host.close(30)
        finally:
            end_processes(explorers)
        for line in host.stray_lines:
            c.true("every output line is JSON", False, repr(line))
        answers = {key: lines[-1] for key, lines in host.replies.items()
                   if not any("unparsable" in line for line in lines)}
        c.equal("one answer per call", sorted(answers), sorted(json.dumps(call["id"]) for call in CALLS))
        for call in CALLS:
            answer = answers.get(json.dumps(call["id"]), {})
            c.equal(f"{call['cmd']} succeeds", answer.get("status"), "ok")
        c.true("the log folder was made", os.path.isdir(logs), logs)
        c.equal("exit status", code, 0)
    c.finish()


if __name__ == "__main__":
    main()
