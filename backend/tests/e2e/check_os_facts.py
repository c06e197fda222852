"""get_app_info's operating-system facts from the registry: under Wine from the real
registry (values set with `wine reg add`), natively from a simulated machine profile."""
import json
import os
import subprocess
import tempfile

from hostlib import Checks, Host

CURRENT_VERSION = r"HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion"
VALUE_NAMES = ["ProductName", "EditionID", "DisplayVersion", "ReleaseId", "CurrentBuild", "UBR", "InstallationType"]

# Each case: the registry values (str: REG_SZ, int: REG_DWORD; missing: deleted) and
# the facts get_app_info must answer. The last case leaves an ordinary machine behind
# for the checks that run after this one in the same prefix.
CASES = [
    ("revision stored as text",
     {"ProductName": "Windows 10 Home", "EditionID": "Core", "DisplayVersion": "22H2",
      "CurrentBuild": "19045", "UBR": "6466"},
     {"osName": "Windows 10", "osEdition": "Home", "osVersion": "22H2", "osBuild": "19045"}),
    ("server keeps its product name",
     {"ProductName": "Windows Server 2019 Standard", "EditionID": "ServerStandard", "ReleaseId": "1809",
      "CurrentBuild": "17763", "UBR": 5000, "InstallationType": "server"},
     {"osName": "Windows Server 2019 Standard", "osEdition": "Server Standard", "osVersion": "1809",
      "osBuild": "17763.5000"}),
    ("empty display version, unknown build, over-long product name",
     {"ProductName": "W" * 256, "EditionID": "Mystery", "DisplayVersion": "", "ReleaseId": "2009",
      "CurrentBuild": "22000 ", "UBR": 1},
     {"osName": "Windows", "osEdition": None, "osVersion": "2009", "osBuild": ""}),
    ("255 characters are read whole",
     {"ProductName": "Windows 11 " + "x" * 244, "CurrentBuild": "+022631"},
     {"osName": "Windows 11", "osEdition": "x" * 244, "osVersion": "", "osBuild": "22631"}),
    ("Windows 11 behind a Windows 10 product name",
     {"ProductName": "Windows 10 Pro", "EditionID": "Professional", "DisplayVersion": "23H2",
      "CurrentBuild": "22000", "UBR": 6466},
     {"osName": "Windows 11", "osEdition": "Pro", "osVersion": "23H2", "osBuild": "22000.6466"}),
]


def wine_reg(wine, *args):
    subprocess.run([wine, "reg", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, WINEDEBUG="-all"))


def set_wine_registry(wine, values):
    for name in VALUE_NAMES:
        if name not in values:
            subprocess.run([wine, "reg", "delete", CURRENT_VERSION, "/v", name, "/f"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=dict(os.environ, WINEDEBUG="-all"))
            continue
        value = values[name]
        kind = "REG_DWORD" if isinstance(value, int) else "REG_SZ"
        wine_reg(wine, "add", CURRENT_VERSION, "/v", name, "/t", kind, "/d", str(value), "/f")


def machine_profile(values):
    key = r"SOFTWARE\Microsoft\Windows NT\CurrentVersion"
    f = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
    json.dump({"registry": {key: values}}, f)
    f.close()
    return f.name


def main():
    args = Host.parse_args()
    c = Checks()
    if args.wine:
        # The registry is read afresh on every call: one host sees every change.
        with Host.from_args(args) as host:
            for name, values, expected in CASES:
                set_wine_registry(args.wine, values)
                info = host.call("get_app_info")
                c.true(f"{name}: answers", info.ok, info)
                if info.ok:
                    c.equal(name, {k: info.data[k] for k in expected}, expected)
            info = host.call("get_app_info")
            c.equal("data folder", info.data["dataDir"], host.native_path(host.data_dir))
    else:
        for name, values, expected in CASES:
            profile = machine_profile(values)
            try:
                with Host.from_args(args, machine=profile) as host:
                    info = host.call("get_app_info")
                    c.true(f"{name}: answers", info.ok, info)
                    if info.ok:
                        c.equal(name, {k: info.data[k] for k in expected}, expected)
                        c.equal(f"{name}: data folder", info.data["dataDir"], host.data_dir)
            finally:
                os.unlink(profile)
    c.finish()


if __name__ == "__main__":
    main()
