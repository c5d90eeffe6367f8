#!/usr/bin/env python3
"""The Debian package as `make package` builds it (CPack, from the built binaries): its control
fields and file list, lintian and appstreamcli finding no error in it, and the package installed
with dpkg into a root folder of the test's own (never the machine's), where an LV2 host finds the
plugin and the installed renderer runs; then removed, leaving nothing behind but a user's presets.

usage: debian-package.py BUILD_DIR VERSION LV2_URI
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

FACTORY = "opt/Application Support/Pale Orchard/Tromboxel"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
METAINFO = "usr/share/metainfo/org.paleorchard.tromboxel.metainfo.xml"


class Failure(Exception):
    pass


def run(args, step, env=None, ok=(0,)):
    result = subprocess.run(args, env=env, capture_output=True, text=True)
    if result.returncode not in ok:
        raise Failure("%s: %s exited with status %d: %s" % (step, " ".join(args[:3]), result.returncode,
                                                            (result.stderr + result.stdout).strip()[-3000:]))
    return result.stdout


def build_package(build, out):
    run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(build, "CPackConfig.cmake")], "cpack")
    debs = [f for f in os.listdir(out) if f.endswith(".deb")]
    if len(debs) != 1:
        raise Failure("cpack: expected one package in %s, found %s" % (out, debs))
    print("  cpack: %s" % debs[0])
    return os.path.join(out, debs[0])


def check_control(deb, version):
    arch = run(["dpkg", "--print-architecture"], "control").strip()
    fields = {}
    for line in run(["dpkg-deb", "-f", deb], "control").splitlines():
        if not line.startswith(" ") and ":" in line:
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    expected = {"Package": "tromboxel", "Version": version, "Architecture": arch, "Section": "sound"}
    for key, value in expected.items():
        if fields.get(key) != value:
            raise Failure("control: %s is %r, not %r" % (key, fields.get(key), value))
    depends = [d.strip() for d in fields.get("Depends", "").split(",")]
    names = [re.split(r"[ (]", d)[0] for d in depends]
    # From the binaries: the C library, ALSA and the skin decoder (libspng) with their versions; the
    # X11 libraries the framework opens itself are named by hand.
    for library in ("libc6", "libasound2", "libfreetype6", "libspng0", "libx11-6", "libxext6"):
        if library not in names:
            raise Failure("control: Depends lacks %s: %s" % (library, fields.get("Depends")))
    if not any(d.startswith("libc6 (>=") for d in depends):
        raise Failure("control: libc6 has no version from shlibdeps: %s" % fields.get("Depends"))
    if not fields.get("Maintainer") or "\n" in fields.get("Description", ""):
        raise Failure("control: no maintainer or description")
    print("  control: tromboxel %s %s, Depends: %s" % (version, arch, fields["Depends"]))


def check_files(deb):
    listing = run(["dpkg-deb", "-c", deb], "files")
    files = set()
    for line in listing.splitlines():
        path = line.split(None, 5)[5].split(" -> ")[0]
        if not line.startswith("d"):
            files.add(path[2:] if path.startswith("./") else path)
    expected = [
        "usr/bin/Tromboxel", "usr/bin/tromboxel-render",
        "usr/lib/lv2/Tromboxel.lv2/manifest.ttl", "usr/lib/lv2/Tromboxel.lv2/libTromboxel.so",
        "usr/share/applications/tromboxel.desktop", METAINFO,
        "usr/share/man/man1/Tromboxel.1.gz", "usr/share/man/man1/tromboxel-render.1.gz",
        "usr/share/doc/tromboxel/copyright", "usr/share/doc/tromboxel/changelog.gz",
        "%s/Factory Presets/Bass/Bass - 303 Morlop.trbx" % FACTORY,
        "%s/Skins/Night Orchard.png" % FACTORY,
    ] + ["usr/share/icons/hicolor/%dx%d/apps/tromboxel.png" % (n, n) for n in ICON_SIZES]
    for path in expected:
        if path not in files:
            raise Failure("files: %s is not in the package" % path)
    if not any(p.startswith("usr/lib/vst3/Tromboxel.vst3/Contents/") and p.endswith("/Tromboxel.so") for p in files):
        raise Failure("files: no VST3 plugin below usr/lib/vst3")
    strays = sorted(p for p in files if not (p.startswith("usr/") or p.startswith(FACTORY + "/")) or
                    p.startswith("usr/local/"))
    if strays:
        raise Failure("files: outside /usr and the factory folder: %s" % ", ".join(strays[:10]))
    presets = [p for p in files if p.endswith(".trbx")]
    print("  files: %d, %d factory presets, %d icons" % (len(files), len(presets), len(ICON_SIZES)))
    return files


def check_lintian(deb):
    result = subprocess.run(["lintian", "--no-cfg", "--fail-on", "error", deb], capture_output=True, text=True)
    tags = [line for line in result.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
    errors = [t for t in tags if t.startswith("E: ")]
    if result.returncode != 0 or errors:
        raise Failure("lintian: %s" % ("\n  ".join(errors) or (result.stderr + result.stdout).strip()[-2000:]))
    warnings = [t for t in tags if t.startswith("W: ")]
    print("  lintian: no error, %d warnings%s" % (len(warnings), "".join("\n    " + w for w in warnings)))


def check_metainfo(root, version):
    metainfo = os.path.join(root, METAINFO)
    run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo], "appstream")
    with open(metainfo) as f:
        text = f.read()
    release = re.search(r'<release version="([^"]*)" date="([^"]*)"', text)
    if not release or release.group(1) != version:
        raise Failure("appstream: the newest release is not %s" % version)
    with gzip.open(os.path.join(root, "usr/share/doc/tromboxel/changelog.gz"), "rt") as f:
        changelog = f.read()
    if not changelog.startswith("tromboxel (%s)" % version):
        raise Failure("changelog: does not start with version %s" % version)
    print("  appstream: valid, release %s of %s" % (version, release.group(2)))


def new_root(work):
    """A root folder with a dpkg database of its own that knows what the machine has installed, so
    the package's dependencies are checked as they would be here, but owns none of its files."""
    root = os.path.join(work, "root")
    admin = os.path.join(root, "var/lib/dpkg")
    for folder in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, folder))
    shutil.copy("/var/lib/dpkg/status", os.path.join(admin, "status"))
    open(os.path.join(admin, "available"), "w").close()
    with open(os.path.join(admin, "status")) as f:
        stanzas = f.read().split("\n\n")
    for stanza in stanzas:
        fields = dict(line.split(":", 1) for line in stanza.splitlines() if line[:1].strip() and ":" in line)
        if "Package" in fields:
            name = fields["Package"].strip()
            for listed in (name, "%s:%s" % (name, fields.get("Architecture", "all").strip())):
                open(os.path.join(admin, "info", listed + ".list"), "w").close()
    return root


def dpkg(root, args, step):
    # The package has no maintainer scripts; the desktop's triggers (icon cache, menus) belong to
    # the machine, not to this root.
    return run(["dpkg", "--root=" + root, "--log=/dev/null", "--force-not-root", "--no-triggers"] + args, step)


def check_apt_would_install(deb):
    """apt, asked to simulate `apt-get install ./tromboxel_*.deb` here, finds every dependency."""
    if shutil.which("apt-get") is None:
        print("  apt: no apt-get, not simulated")
        return
    out = run(["apt-get", "install", "--simulate", "--no-install-recommends", os.path.abspath(deb)], "apt")
    if not re.search(r"^Inst tromboxel ", out, re.M):
        raise Failure("apt: a simulated install does not install tromboxel: %s" % out[-1000:])
    others = [line.split()[1] for line in out.splitlines() if line.startswith("Inst ") and line.split()[1] != "tromboxel"]
    print("  apt: a simulated apt-get install resolves every dependency%s"
          % (" (it would also install %s)" % ", ".join(others) if others else ""))


def tree(root):
    """Every file and folder below the root but dpkg's own database."""
    found = set()
    for folder, names, files in os.walk(root):
        for name in names + files:
            path = os.path.relpath(os.path.join(folder, name), root)
            if path not in ("var", "var/lib") and not path.startswith("var/lib/dpkg"):
                found.add(path)
    return found


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    build, version, uri = sys.argv[1:]
    work = tempfile.mkdtemp(prefix="tromboxel-package-")
    try:
        deb = build_package(build, os.path.join(work, "out"))
        check_control(deb, version)
        check_files(deb)
        check_lintian(deb)
        check_apt_would_install(deb)

        root = new_root(work)
        before = tree(root)
        dpkg(root, ["--install", deb], "install")
        status = run(["dpkg-query", "--admindir=" + os.path.join(root, "var/lib/dpkg"), "-W", "-f",
                      "${Status} ${Version}", "tromboxel"], "install")
        if status != "install ok installed %s" % version:
            raise Failure("install: dpkg reports %r" % status)
        check_metainfo(root, version)
        print("  install: dpkg installed tromboxel %s into the test's own root" % version)

        env = dict(os.environ, LV2_PATH=os.path.join(root, "usr/lib/lv2"))
        listed = run(["lv2ls"], "lv2", env).split()
        if uri not in listed:
            raise Failure("lv2: lv2ls with LV2_PATH in the root lists %s, not %s" % (listed or "nothing", uri))
        print("  lv2: lv2ls lists %s from the installed package" % uri)
        params = run([os.path.join(root, "usr/bin/tromboxel-render"), "--list-params"], "renderer")
        if not re.search(r"^release\s+Release\s", params, re.M):
            raise Failure("renderer: the installed tromboxel-render does not list its parameters")
        print("  renderer: the installed tromboxel-render lists %d parameters" % (len(params.splitlines()) - 1))

        # A musician's own presets, which removing the program must leave alone.
        mine = os.path.join(root, "home/musician/Documents/Tromboxel Presets/Mine.trbx")
        os.makedirs(os.path.dirname(mine))
        with open(mine, "w") as f:
            f.write("<PARAMS/>\n")
        dpkg(root, ["--remove", "tromboxel"], "remove")
        left = sorted(tree(root) - before - {"home", "home/musician", "home/musician/Documents",
                                             "home/musician/Documents/Tromboxel Presets",
                                             "home/musician/Documents/Tromboxel Presets/Mine.trbx"})
        if left:
            raise Failure("remove: left behind: %s" % ", ".join(left[:10]))
        if not os.path.isfile(mine):
            raise Failure("remove: the user's preset is gone")
        print("  remove: nothing left but the user's preset")
        print("debian-package: PASS")
        return 0
    except Failure as e:
        print("debian-package: FAIL: %s" % e)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
