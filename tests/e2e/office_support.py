"""LibreOffice runs of the end-to-end tests, each with a profile folder of its own.

A profile that has not yet run at LibreOffice's own version makes it run its graphics self-tests
first: about 15 CPU-seconds at every headless start, since a headless run never records the
version. The profile is written beforehand with that version as the last one seen.
"""
import os
import re
import shutil
import subprocess

_VERSION = []


def office_version():
    """LibreOffice's "major.minor", asked once per test process (None when it cannot be read)."""
    if not _VERSION:
        try:
            banner = subprocess.run([shutil.which("soffice") or "soffice", "--version"], capture_output=True,
                                    text=True, timeout=60).stdout
        except (OSError, subprocess.SubprocessError):
            banner = ""
        match = re.search(r"\s(\d+\.\d+)[.\s]", banner)
        _VERSION.append(match.group(1) if match else None)
    return _VERSION[0]


def prepared_profile(folder):
    """The -env:UserInstallation argument of a new profile in `folder`, written as above."""
    version = office_version()
    if version:
        os.makedirs(os.path.join(folder, "user"), exist_ok=True)
        with open(os.path.join(folder, "user", "registrymodifications.xcu"), "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                    'xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
                    '<item oor:path="/org.openoffice.Setup/Product"><prop oor:name="ooSetupLastVersion" oor:op="fuse">'
                    f'<value>{version}</value></prop></item>\n</oor:items>\n')
    return "-env:UserInstallation=file://" + os.path.abspath(folder)
