"""The results history through the console host, read back by Python's json and csv modules.

Save, list, get, the three exports, delete, the system commands and the reset. Under Wine
the host keeps the Wine user's real %APPDATA%, so the files land where Windows puts them.
"""
import csv
import io
import json
import os
import shutil
import subprocess
import tempfile

from hostlib import Checks, Host

DEFAULT_SETTINGS = {"theme": "dark", "stickTrail": True, "pollingWindowSecs": 2, "fftSize": 4096,
                    "defaultBenchDurationSecs": 30, "gpuTempLimitC": 90, "startWithWindows": False}

# format_metric_value's examples: the value and its text in a CSV cell.
METRIC_TEXTS = [(42, "42"), (-3, "-3"), (2.5, "2.5"), (3.14159, "3.1416"), (0.00001, "0"), (-0.00001, "-0"),
                (1e15, "1000000000000000"), (2.00004, "2"), (0.12345, "0.1235")]

GPU_ENTRY = {
    "tester": "gpu",
    "deviceLabel": 'Card, "Turbo"\nEdition é',
    "settingsSummary": [{"label": "Scene", "value": "shaderAlu"}, {"label": "Load", "value": "<custom>"}],
    "summary": [{"label": f"M{k}", "value": v, "unit": "u" if k == 0 else None}
                for k, (v, _) in enumerate(METRIC_TEXTS)],
    "payload": {"z": [1, 2.5, None], "a": {"deep": {"er": True}}, "big": 18446744073709551615, "neg": -5},
    "id": "forged", "createdAt": "1999-01-01T00:00:00Z",
}
MIC_ENTRY = {
    "tester": "microphone",
    "deviceLabel": "Mic <USB> & co",
    "settingsSummary": [],
    "summary": [{"label": "M0", "value": 7, "unit": "dB"}, {"label": "Noise", "value": -60.25, "unit": ""}],
    "payload": "it's <b>",
}


def wine_user_appdata(wine):
    """The Unix folder behind the Wine user's %APPDATA%."""
    env = dict(os.environ, WINEDEBUG="-all")
    windows = subprocess.run([wine, "cmd", "/c", "echo %APPDATA%"], capture_output=True, text=True,
                             env=env, check=True).stdout.strip()
    return subprocess.run(["winepath", "-u", windows], capture_output=True, text=True, env=env,
                          check=True).stdout.strip()


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8")


def check_store(c, host, data_dir):
    first = host.call("history_save", {"entry": GPU_ENTRY})
    second = host.call("history_save", {"entry": MIC_ENTRY})
    c.true("two saves answer", first.ok and second.ok, f"{first} {second}")
    a, b = first.data, second.data
    c.true("the store sets the id", a["id"] != "forged" and len(a["id"]) == 24 and a["id"][0].isalpha(), a["id"])
    c.true("the store sets the time", a["createdAt"] != "1999-01-01T00:00:00Z" and a["createdAt"].endswith("Z"))
    c.equal("the store sets the version", a["appVersion"], "0.1.2")
    c.equal("payload keys in byte order", list(a["payload"].keys()), ["a", "big", "neg", "z"])

    listed = host.call("history_list")
    c.equal("list is newest first", [e["id"] for e in listed.data], [b["id"], a["id"]])
    c.equal("get answers the saved entry", host.call("history_get", {"id": a["id"]}).data, a)

    stored_text = read_text(os.path.join(data_dir, "history.json"))
    c.equal("history.json reads back with Python's json module", json.loads(stored_text), [a, b])
    c.true("history.json is indented by two spaces", stored_text.startswith('[\n  {\n    "id": "'), stored_text[:40])
    c.true("no line feed after the final bracket", stored_text.endswith("\n]"))
    return a, b


def check_exports(c, host, out_dir, a, b):
    paths = {kind: os.path.join(out_dir, f"export é.{kind}") for kind in ("json", "csv", "html")}
    ids = [a["id"], b["id"], a["id"]]
    for kind, path in paths.items():
        r = host.call(f"history_export_{kind}", {"ids": ids, "path": host.native_path(path)})
        c.true(f"{kind} export answers null", r.ok and r.data is None, r)

    c.equal("JSON export reads back in selection order", json.loads(read_text(paths["json"])), [a, b, a])

    with open(paths["csv"], newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    metric_titles = ["M0 (u)"] + [f"M{k}" for k in range(1, len(METRIC_TEXTS))] + ["Noise ()"]
    c.equal("CSV header", rows[0], ["Saved (UTC)", "Tester", "Device", "App version", "OS build", "ID"] + metric_titles)
    gpu_row = [a["createdAt"], "GPU", GPU_ENTRY["deviceLabel"], "0.1.2", a["osBuild"], a["id"]] + \
        [text for _, text in METRIC_TEXTS] + [""]
    mic_row = [b["createdAt"], "Microphone", MIC_ENTRY["deviceLabel"], "0.1.2", b["osBuild"], b["id"], "7"] + \
        [""] * (len(METRIC_TEXTS) - 1) + ["-60.25"]
    c.equal("CSV rows read back by Python's csv module", rows[1:], [gpu_row, mic_row, gpu_row])
    with open(paths["csv"], "rb") as f:
        raw = f.read()
    c.true("CSV lines end with CR LF", raw.endswith(b"\r\n") and raw.count(b"\r\n") == 4, raw[-20:])

    html = read_text(paths["html"])
    c.equal("report title and heading", html.count("Vantrove Morlinex \u2014 Results report"), 2)
    c.true("report counts three results", "<p>3 results &middot; generated " in html)
    c.true("report escapes the device label", "Mic &lt;USB&gt; &amp; co" in html)
    c.true("report ends with </html>", html.endswith("</html>"))

    with open(paths["json"], "w") as f:
        f.write("old")
    r = host.call("history_export_json", {"ids": [a["id"], "nope"], "path": host.native_path(paths["json"])})
    c.equal("an unknown id names itself", r.error, {"code": "NOT_FOUND", "message": "no history entry with id nope"})
    c.equal("and leaves the old file", read_text(paths["json"]), "old")
    r = host.call("history_export_csv", {"ids": [], "path": host.native_path(os.path.join(out_dir, "none", "x.csv"))})
    c.true("a missing folder is NOT_FOUND", not r.ok and r.error["code"] == "NOT_FOUND", r)


def check_delete(c, host, a):
    c.true("delete answers null", host.call("history_delete", {"id": a["id"]}).data is None)
    r = host.call("history_get", {"id": a["id"]})
    c.equal("the deleted entry is gone", r.error, {"code": "NOT_FOUND", "message": f"no history entry with id {a['id']}"})
    r = host.call("history_delete", {"id": a["id"]})
    c.equal("deleting it again", r.error, {"code": "NOT_FOUND", "message": f"no history entry with id {a['id']}"})


def check_system_commands(c, host, data_dir, wine):
    uri = "ms-settings:privacy-microphone "
    r = host.call("open_ms_settings", {"uri": uri})
    c.equal("a trailing blank is refused", r.error,
            {"code": "INVALID_INPUT", "message": f"refusing to open a non-allowlisted URI: {uri}"})
    if not wine:
        # Under Wine these would start the real Explorer and start command; the Wine
        # suite starts the interpreter itself (tests/win32).
        c.equal("the allowed page opens", host.call("open_ms_settings", {"uri": uri.strip()}).line["status"], "ok")
        r = host.call("open_logs_folder")
        c.true("the log folder opens", r.ok and os.path.isdir(os.path.join(data_dir, "logs")), r)

    logs = os.path.join(data_dir, "logs")
    os.makedirs(os.path.join(logs, "sessions"), exist_ok=True)
    for name in ("app.log", os.path.join("sessions", "kept.log")):
        with open(os.path.join(logs, name), "w") as f:
            f.write("log")
    host.call("save_settings", {"settings": {"theme": "light"}})
    r = host.call("reset_all_data")
    c.equal("reset answers the defaults", r.data, DEFAULT_SETTINGS)
    c.equal("settings.json holds the defaults", json.loads(read_text(os.path.join(data_dir, "settings.json"))),
            DEFAULT_SETTINGS)
    c.true("no history.json", not os.path.exists(os.path.join(data_dir, "history.json")))
    c.equal("log subfolders stay, plain files go", sorted(os.listdir(logs)), ["sessions"])
    c.equal("a subfolder keeps its files", os.listdir(os.path.join(logs, "sessions")), ["kept.log"])
    c.equal("history is empty after a reset", host.call("history_list").data, [])
    c.equal("settings are the defaults after a reset", host.call("get_settings").data, DEFAULT_SETTINGS)


def main():
    args = Host.parse_args()
    c = Checks()
    out_dir = tempfile.mkdtemp(prefix="morlinex-exports-")
    wine_appdata = None
    try:
        if args.wine:
            wine_appdata = os.path.join(wine_user_appdata(args.wine), "Vantrove")
            shutil.rmtree(wine_appdata, ignore_errors=True)
            host = Host(args.host, wine=args.wine, appdata=False)
            data_dir = os.path.join(wine_appdata, "Morlinex")
        else:
            host = Host.from_args(args)
            data_dir = host.data_dir
        with host:
            a, b = check_store(c, host, data_dir)
            check_exports(c, host, out_dir, a, b)
            check_delete(c, host, a)
            check_system_commands(c, host, data_dir, args.wine)
    finally:
        shutil.rmtree(out_dir, ignore_errors=True)
        if wine_appdata:
            shutil.rmtree(wine_appdata, ignore_errors=True)
    c.finish()


if __name__ == "__main__":
    main()
