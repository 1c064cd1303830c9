#!/usr/bin/env python3
"""The include checker against small trees made for each offence it must name."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(__file__).resolve().parents[2] / "scripts" / "check-includes"

README = """# Tree

## Layout

| folder | what it holds | may use |
|---|---|---|
| `low/` | the bottom | the system |
| `mid/` | the middle | `low/` |
| `top/` | the top | `mid/`, `low/` |
| `plug/` | a plug-in | `low/`, `mid/seam.h` |
| `messaging/` | a folder that keeps Windows code in *_win32.cpp files | `low/` |
| `tests/` | tests | everything |

## Next
| `elsewhere/` | not a layout row | `top/` |
"""

GOOD = {
    "low/base.h": "",
    "low/base_win32.cpp": '#include <windows.h>\n#include "low/base.h"\n',
    "mid/seam.h": '#include "low/base.h"\n',
    "mid/inner.h": "",
    "messaging/post_win32.cpp": "#include <windows.h>\n",
    "top/exports.cpp": '#include "mid/seam.h"\n#include "low/base.h"\n',
    "plug/module.cpp": '#include "mid/seam.h"\n#include "low/base.h"\n',
    "tests/all.cpp": '#include "top/exports.cpp"\n#include "plug/module.cpp"\n',
}


def run(files, readme=README):
    with tempfile.TemporaryDirectory() as folder:
        root = Path(folder)
        (root / "README.md").write_text(readme)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        done = subprocess.run([sys.executable, str(CHECKER), str(root)], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckIncludes(unittest.TestCase):
    def test_a_tree_that_keeps_its_rows_passes(self):
        code, out = run(GOOD)
        self.assertEqual(code, 0, out)
        self.assertIn("0 offences", out)

    def test_each_offence_is_named(self):
        cases = [
            ("an include against the rows", {"low/base.h": '#include "mid/seam.h"\n'},
             "low/base.h:1: includes mid/seam.h, but low/ may not use mid/"),
            ("a header of a folder the plug-in may use only in part", {"plug/module.cpp": '#include "mid/inner.h"\n'},
             "plug/module.cpp:1: includes mid/inner.h, but plug/ may not use mid/"),
            ("an include of no file", {"top/exports.cpp": '#include "mid/gone.h"\n'},
             '"mid/gone.h" names no file of the tree'),
            ("a folder without a row", {"other/x.cpp": ""},
             "other/x.cpp: its folder other/ has no row"),
            ("a row of another table is no row", {"elsewhere/x.cpp": ""},
             "elsewhere/x.cpp: its folder elsewhere/ has no row"),
            ("windows.h outside a *_win32.cpp", {"messaging/post.h": "#include <Windows.h>\n"},
             "messaging/post.h: includes windows.h but is not a *_win32.cpp file"),
            ("files that include each other", {"mid/inner.h": '#include "mid/seam.h"\n',
                                               "mid/seam.h": '#include "mid/inner.h"\n'},
             "files include each other in a circle: mid/inner.h -> mid/seam.h -> mid/inner.h"),
        ]
        for label, change, expected in cases:
            with self.subTest(label):
                code, out = run({**GOOD, **change})
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)

    def test_rows_that_use_each_other_are_a_circle(self):
        code, out = run(GOOD, README.replace("| `low/` | the bottom | the system |", "| `low/` | the bottom | `top/` |"))
        self.assertEqual(code, 1, out)
        self.assertIn("the layout table's rows make a circle: low/ -> top/ -> low/", out)


if __name__ == "__main__":
    unittest.main()
