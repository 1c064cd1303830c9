#!/usr/bin/env python3
"""The release bundle packed from this tree's two Windows builds, and the bundle check
against copies of it spoilt in each way that would hurt a user.

    check_dist_test.py BUILD_ROOT      (the folder holding build/win32 and build/win64)

Exits 77 (skipped) when the 64-bit build's shipping files are not there: the bundle needs
both builds, and make test builds win64 before win32.
"""
import hashlib
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DIST = ROOT / "scripts" / "dist"
CHECK = ROOT / "scripts" / "check-dist"
BUILD_ROOT = None
SKIPPED = 77


def project_version():
    import re
    return re.search(r"project\(\s*\w+\s+VERSION\s+(\d+\.\d+\.\d+)",
                     (ROOT / "CMakeLists.txt").read_text()).group(1)


def check(bundle, *options):
    result = subprocess.run([sys.executable, str(CHECK), str(bundle), *options],
                            capture_output=True, text=True, timeout=420)
    return result.returncode, result.stdout + result.stderr


class ReleaseBundle(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        out = Path(cls.work.name)
        reference = ROOT / "docs" / "reference.md"
        packed = subprocess.run([sys.executable, str(DIST), "--build-root", str(BUILD_ROOT),
                                 "--out", str(out / "dist"), "--reference", str(reference)],
                                capture_output=True, text=True, timeout=300)
        if packed.returncode != 0:
            raise AssertionError(f"scripts/dist failed:\n{packed.stdout}{packed.stderr}")
        cls.bundle = Path(packed.stdout.strip().splitlines()[-1])
        cls.version = project_version()
        cls.top = f"joystick-plugin-{cls.version}/"
        with zipfile.ZipFile(cls.bundle) as archive:
            cls.files = {info.filename[len(cls.top):]: archive.read(info) for info in archive.infolist()}

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def spoilt(self, name, changes, fix_sums=True):
        """A copy of the bundle with files replaced (bytes), added, or removed (None)."""
        files = dict(self.files)
        for path, content in changes.items():
            if content is None:
                files.pop(path, None)
            else:
                files[path] = content
        if fix_sums:
            files["SHA256SUMS"] = "".join(
                f"{hashlib.sha256(files[path]).hexdigest()}  {path}\n"
                for path in sorted(files) if path != "SHA256SUMS").encode()
        bundle = Path(self.work.name) / f"{name}.zip"
        with zipfile.ZipFile(bundle, "w") as archive:
            for path, content in files.items():
                archive.writestr(self.top + path, content)
        return bundle

    def objcopy(self, path, *options):
        triple = "x86_64-w64-mingw32" if "x64/" in path else "i686-w64-mingw32"
        source = Path(self.work.name) / "in.bin"
        target = Path(self.work.name) / "out.bin"
        source.write_bytes(self.files[path])
        subprocess.run([f"{triple}-objcopy", *options, str(source), str(target)], check=True, timeout=60)
        return target.read_bytes()

    def test_the_packed_bundle_passes_and_each_plugin_loads_in_a_process_of_its_width(self):
        status, output = check(self.bundle, "--run")
        self.assertEqual(status, 0, output)
        self.assertIn("answer the same identity and manifest; each joyhost drives a pad", output)

    def test_the_packed_bundle_is_reproducible(self):
        out = Path(self.work.name) / "again"
        packed = subprocess.run([sys.executable, str(DIST), "--build-root", str(BUILD_ROOT), "--out", str(out),
                                 "--reference", str(Path(self.work.name) / "dist" / self.top / "reference.md")],
                                capture_output=True, text=True, timeout=300)
        self.assertEqual(packed.returncode, 0, packed.stderr)
        self.assertEqual(Path(packed.stdout.strip()).read_bytes(), self.bundle.read_bytes())

    def test_each_spoilt_bundle_is_refused_with_its_reason(self):
        debug_section = Path(self.work.name) / "debug_info.bin"
        debug_section.write_bytes(bytes(512))
        unstripped_x64 = self.objcopy("x64/Joystick.dll", f"--add-section=.debug_info={debug_section}")
        flipped = bytearray(self.files["Joystick.dll"])
        flipped[len(flipped) // 2] ^= 0xFF
        cases = [
            ("changed after packing", {"Joystick.dll": bytes(flipped)}, False,
             "SHA256SUMS: Joystick.dll does not match its checksum"),
            ("a file the list does not name", {"extra.txt": b"x"}, False, "SHA256SUMS: extra.txt not listed"),
            ("the stand-in driver beside the plug-in", {"winmm.dll": self.files["tools/x86/winmm.dll"]}, True,
             "winmm.dll: the stand-in winmm.dll outside the tools folders"),
            ("the stand-in XInput beside the 64-bit plug-in",
             {"x64/xinput1_4.dll": self.files["tools/x64/xinput1_4.dll"]}, True,
             "x64/xinput1_4.dll: the stand-in xinput1_4.dll outside the tools folders"),
            ("the stand-in XInput left out", {"tools/x86/xinput1_4.dll": None}, True,
             "tools/x86/xinput1_4.dll: missing"),
            ("another DLL in the stand-in XInput's place",
             {"tools/x64/xinput1_4.dll": self.files["tools/x64/winmm.dll"]}, True, "tools/x64/xinput1_4.dll: exports"),
            ("the 64-bit stand-in XInput among the 32-bit tools",
             {"tools/x86/xinput1_4.dll": self.files["tools/x64/xinput1_4.dll"]}, True,
             "tools/x86/xinput1_4.dll: built as pei-x86-64, expected pei-i386"),
            ("a stand-in XInput without its version resource",
             {"tools/x86/xinput1_4.dll": self.objcopy("tools/x86/xinput1_4.dll", "--remove-section=.rsrc")}, True,
             "tools/x86/xinput1_4.dll: has no version resource"),
            ("the reference left out", {"reference.md": None}, True, "reference.md: missing"),
            ("the plug-in with its debug sections", {"x64/Joystick.dll": unstripped_x64}, True,
             "x64/Joystick.dll: not stripped"),
            ("the plug-in without its version resource",
             {"Joystick.dll": self.objcopy("Joystick.dll", "--remove-section=.rsrc")}, True,
             "Joystick.dll: has no version resource"),
            ("a tool without its version resource",
             {"tools/x64/joyhost.exe": self.objcopy("tools/x64/joyhost.exe", "--remove-section=.rsrc")}, True,
             "tools/x64/joyhost.exe: has no version resource"),
            ("the plug-in without its debug link",
             {"Joystick.dll": self.objcopy("Joystick.dll", "--remove-section=.gnu_debuglink")}, True,
             "Joystick.dll: has no .gnu_debuglink"),
            ("a debug file that is not the plug-in's",
             {"debug/x64/Joystick.dll.debug": self.files["debug/x64/Joystick.dll.debug"] + b"\0"}, True,
             "x64/Joystick.dll: its debug link's CRC does not match"),
            ("another DLL in the plug-in's place", {"x64/Joystick.dll": self.files["tools/x64/winmm.dll"]}, True,
             "x64/Joystick.dll: exports"),
            ("a tool that is not a program at all", {"tools/x86/joyhost.exe": b"#!/bin/sh\n"}, True,
             "tools/x86/joyhost.exe: unreadable as a PE file: not a PE file"),
            ("the 64-bit plug-in where the 32-bit one belongs", {"Joystick.dll": self.files["x64/Joystick.dll"]},
             True, "Joystick.dll: built as pei-x86-64, expected pei-i386"),
        ]
        for name, changes, fix_sums, fault in cases:
            with self.subTest(name):
                status, output = check(self.spoilt(name.replace(" ", "_"), changes, fix_sums))
                self.assertEqual(status, 1, output)
                self.assertIn(fault, output)

    def test_a_bundle_of_another_version_is_refused(self):
        status, output = check(self.bundle, "--version", "0.0.1")
        self.assertEqual(status, 1, output)
        self.assertIn("outside the bundle's folder joystick-plugin-0.0.1/", output)


if __name__ == "__main__":
    BUILD_ROOT = Path(sys.argv.pop(1)).resolve()
    needed = [BUILD_ROOT / build / "bin" / name for build in ("win32", "win64")
              for name in ("Joystick.dll", "joyhost.exe", "winmm.dll", "xinput1_4.dll")]
    absent = [str(path) for path in needed if not path.is_file()]
    if absent:
        print("skipped: the bundle needs both Windows builds; missing " + ", ".join(absent))
        sys.exit(SKIPPED)
    unittest.main()
