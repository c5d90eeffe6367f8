#!/usr/bin/env python3
"""`cmake --install` into a temporary DESTDIR, as `make install` does into the system, and the tree
it leaves: the standalone, the renderer, their manual pages, the desktop entry with its icons and
the AppStream metadata, the VST3 and LV2 bundles where hosts look for them, the factory presets and
skins where the instrument reads them; nothing else. An LV2 host's own
listing (lv2ls, lv2info) finds the installed plugin with the project's version and no nameless
preset, the framework's VST3 host loads the installed bundle, and the uninstall script then leaves
none of our files behind. Needs no root.

usage: install-tree.py BUILD_DIR INSTALL_PREFIX VERSION LV2_URI VST3_HOST
"""

import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile

FACTORY = "opt/Application Support/Pale Orchard/Tromboxel"
SKINS = ("Night Orchard.png", "Sunset Tape.png")
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
METAINFO = "share/metainfo/org.paleorchard.tromboxel.metainfo.xml"


class Failure(Exception):
    pass


def files_below(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def run(args, env=None, step="install"):
    result = subprocess.run(args, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure("%s: %s exited with status %d: %s" % (step, " ".join(args[:3]), result.returncode,
                                                            (result.stderr or result.stdout).strip()[-2000:]))
    return result.stdout


def check_tree(root, prefix, version, uri):
    prefix = prefix.strip("/")
    installed = files_below(root)
    arch = platform.machine() + "-linux"
    expected = {
        "%s/bin/Tromboxel" % prefix: "the standalone",
        "%s/bin/tromboxel-render" % prefix: "the renderer",
        "%s/share/man/man1/Tromboxel.1.gz" % prefix: "the standalone's manual page",
        "%s/share/man/man1/tromboxel-render.1.gz" % prefix: "the renderer's manual page",
        "%s/share/applications/tromboxel.desktop" % prefix: "the desktop entry",
        "%s/%s" % (prefix, METAINFO): "the AppStream metadata",
        "%s/lib/vst3/Tromboxel.vst3/Contents/%s/Tromboxel.so" % (prefix, arch): "the VST3 plugin",
        "%s/lib/lv2/Tromboxel.lv2/manifest.ttl" % prefix: "the LV2 manifest",
        "%s/lib/lv2/Tromboxel.lv2/dsp.ttl" % prefix: "the LV2 plugin description",
        "%s/lib/lv2/Tromboxel.lv2/libTromboxel.so" % prefix: "the LV2 plugin",
        "%s/Factory Presets/Bass/Bass - 303 Morlop.trbx" % FACTORY: "the start-up preset",
    }
    for skin in SKINS:
        expected["%s/Skins/%s" % (FACTORY, skin)] = "a factory skin"
    icons = ["%s/share/icons/hicolor/%dx%d/apps/tromboxel.png" % (prefix, n, n) for n in ICON_SIZES]
    for icon in icons:
        expected[icon] = "an application icon"
    for path, what in expected.items():
        if path not in installed:
            raise Failure("install: %s is missing: no %s" % (what, path))
    for program in ("Tromboxel", "tromboxel-render"):
        if not os.access(os.path.join(root, "%s/bin/%s" % (prefix, program)), os.X_OK):
            raise Failure("install: %s is not executable" % program)
    with open(os.path.join(root, "%s/share/applications/tromboxel.desktop" % prefix)) as f:
        if "\nIcon=tromboxel\n" not in f.read():
            raise Failure("install: the desktop entry does not show the installed icon")

    # Nothing outside the places the README names.
    places = tuple(["%s/bin/Tromboxel" % prefix, "%s/bin/tromboxel-render" % prefix,
                    "%s/share/man/man1/Tromboxel.1.gz" % prefix, "%s/share/man/man1/tromboxel-render.1.gz" % prefix,
                    "%s/share/applications/tromboxel.desktop" % prefix, "%s/%s" % (prefix, METAINFO)] + icons +
                   ["%s/lib/vst3/Tromboxel.vst3/" % prefix, "%s/lib/lv2/Tromboxel.lv2/" % prefix,
                    "%s/Factory Presets/" % FACTORY, "%s/Skins/" % FACTORY])
    strays = sorted(p for p in installed if not any(p == place or p.startswith(place) for place in places))
    if strays:
        raise Failure("install: files outside the documented places: %s" % ", ".join(strays[:10]))
    presets = [p for p in installed if p.endswith(".trbx")]
    print("  install: %d files: the standalone and the renderer with their manual pages, the desktop entry, %d icons, "
          "the AppStream metadata, the VST3 and LV2 bundles, %d factory presets, %d skins"
          % (len(installed), len(icons), len(presets), len(SKINS)))

    # An LV2 host finds the plugin in the installed folder, and only there.
    lv2 = os.path.join(root, prefix, "lib/lv2")
    env = dict(os.environ, LV2_PATH=lv2)
    listed = run(["lv2ls"], env, "lv2").split()
    if uri not in listed:
        raise Failure("lv2: lv2ls with LV2_PATH=%s lists %s, not %s" % (lv2, listed or "nothing", uri))
    info = run(["lv2info", uri], env, "lv2")
    if "Name:              Tromboxel" not in info:
        raise Failure("lv2: lv2info does not name the plugin Tromboxel")
    print("  lv2: lv2ls lists %s from %s" % (uri, lv2))

    bundle = os.path.join(lv2, "Tromboxel.lv2")
    with open(os.path.join(bundle, "dsp.ttl")) as f:
        dsp = f.read()
    _, minor, micro = version.split(".")
    revision = re.search(r'doap:revision\s+"([^"]*)"', dsp)
    if (not re.search(r"lv2:minorVersion\s+%s\s*;" % minor, dsp) or not re.search(r"lv2:microVersion\s+%s\s*;" % micro, dsp)
            or not revision or revision.group(1) != version):
        raise Failure("version: the LV2 plugin does not report version %s (minor %s, micro %s)" % (version, minor, micro))
    labels = []
    for name in os.listdir(bundle):
        if name.endswith(".ttl"):
            with open(os.path.join(bundle, name)) as f:
                text = f.read()
            for block in re.split(r"\.\s*\n\s*\n", text):
                if "pset:Preset" in block:
                    label = re.search(r'rdfs:label\s+"([^"]*)"', block)
                    labels.append(label.group(1) if label else "")
    if any(not label.strip() for label in labels):
        raise Failure("lv2: the bundle lists a nameless preset (%d presets: %s)" % (len(labels), labels))
    print("  lv2: version %s (lv2:minorVersion %s, lv2:microVersion %s); %d presets, none nameless"
          % (version, minor, micro, len(labels)))


def main():
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    build, prefix, version, uri, vst3host = sys.argv[1:]
    work = tempfile.mkdtemp(prefix="tromboxel-install-")
    root = os.path.join(work, "root")
    # cmake --install writes its manifest into the build folder: the one from a real install is kept.
    manifest = os.path.join(build, "install_manifest.txt")
    kept = os.path.join(work, "install_manifest.txt")
    if os.path.exists(manifest):
        shutil.copy2(manifest, kept)
    try:
        env = dict(os.environ, DESTDIR=root)
        run(["cmake", "--install", build], env)
        check_tree(root, prefix, version, uri)

        installed_vst3 = os.path.join(root, prefix.strip("/"), "lib/vst3/Tromboxel.vst3")
        out = run([vst3host, installed_vst3, version], None, "vst3")
        print("  vst3: the framework's host loads the installed bundle: " + out.splitlines()[0].replace("vst3host: ", ""))

        run(["cmake", "-P", os.path.join(build, "cmake_uninstall.cmake")], env, "uninstall")
        left = sorted(files_below(root))
        if left:
            raise Failure("uninstall: files left behind: %s" % ", ".join(left[:10]))
        folders = sorted(os.path.relpath(os.path.join(d, n), root) for d, names, _ in os.walk(root) for n in names)
        ours = [f for f in folders if "Tromboxel" in f or "Pale Orchard" in f]
        if ours:
            raise Failure("uninstall: folders left behind: %s" % ", ".join(ours))
        print("  uninstall: no file left below DESTDIR")
        print("install-tree: PASS")
        return 0
    except Failure as e:
        print("install-tree: FAIL: %s" % e)
        return 1
    finally:
        if os.path.exists(kept):
            shutil.copy2(kept, manifest)
        elif os.path.exists(manifest):
            os.remove(manifest)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
