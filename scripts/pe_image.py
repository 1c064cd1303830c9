"""What the checks of this project read of a Windows image (a PE program or DLL, or a debug
file split off one): its format, sections, imports, exports, version resource and debug
link, as binutils' objdump and windres read them. One reader for every check, so that no
check parses the image's tables by hand.

    image = PeImage(path)                 # objdump and windres of the x86-64 mingw-w64 binutils,
    image.format                          # which read 32-bit images as well: "pei-i386", "pei-x86-64"
    image.sections, image.imports, image.exports
    image.version_info()                  # (file version, product version, {name: value}) or None
    image.debuglink()                     # (file name, CRC-32) or None
"""

import re
import subprocess

OBJDUMP = "x86_64-w64-mingw32-objdump"
WINDRES = "x86_64-w64-mingw32-windres"


class NotAnImage(ValueError):
    pass


def _run(*command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise NotAnImage(result.stderr.strip() or f"{command[0]} failed")
    return result.stdout


class PeImage:
    def __init__(self, path, objdump=OBJDUMP, windres=WINDRES):
        self.path = str(path)
        self._objdump = objdump
        self._windres = windres
        try:
            dump = _run(objdump, "-p", "-h", self.path)
        except NotAnImage as error:
            raise NotAnImage(f"not a PE file ({error})") from None
        found = re.search(r"file format (\S+)", dump)
        if not found or not found.group(1).startswith("pei-"):
            raise NotAnImage(f"not a PE file ({found.group(1) if found else 'no format'})")
        self.format = found.group(1)
        self.sections = re.findall(r"^\s*\d+\s+(\S+)\s+[0-9a-fA-F]{8}\s", dump, re.M)
        self.imports = sorted({name.lower() for name in re.findall(r"^\s*DLL Name: (\S+)", dump, re.M)})
        base = re.search(r"^ImageBase\s+([0-9a-fA-F]+)", dump, re.M)
        self.image_base = int(base.group(1), 16) if base else 0
        self.exports = _exports(dump)

    def export_addresses(self):
        """Each exported name's address in the loaded image."""
        return {name: self.image_base + rva for name, rva in self.exports.items()}

    def version_info(self):
        """(file version, product version, {string name: value}) of the version resource, or None."""
        try:
            text = _run(self._windres, "-i", self.path, "-O", "rc")
        except NotAnImage:
            return None
        file_version = re.search(r"^\s*FILEVERSION\s+(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", text, re.M)
        product_version = re.search(r"^\s*PRODUCTVERSION\s+(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", text, re.M)
        if not file_version or not product_version:
            return None
        strings = {name: _unquote(value) for name, value in re.findall(r'^\s*VALUE "([^"]+)", ("(?:[^"\\]|\\.|"")*")',
                                                                      text, re.M)}
        return ".".join(file_version.groups()), ".".join(product_version.groups()), strings

    def debuglink(self):
        """(debug file name, its CRC-32) from the .gnu_debuglink section, or None."""
        if ".gnu_debuglink" not in self.sections:
            return None
        dump = _run(self._objdump, "-s", "-j", ".gnu_debuglink", self.path)
        data = bytearray()
        for line in dump.splitlines():
            # " 235344000 4a6f7973 7469636b 2e646c6c 2e646562  Joystick.dll.deb"
            row = re.match(r"^\s[0-9a-fA-F]+((?: [0-9a-fA-F]{2,8}){1,4})", line)
            if row:
                data += bytes.fromhex(row.group(1).replace(" ", ""))
        if b"\0" not in data:
            return None
        name = data[:data.index(b"\0")].decode("ascii", "replace")
        crc_at = (len(name) + 1 + 3) & ~3
        if len(data) < crc_at + 4:
            return None
        return name, int.from_bytes(data[crc_at:crc_at + 4], "little")


def _exports(dump):
    """Exported name to its RVA, from the export table objdump -p prints."""
    rvas = {int(index): int(rva, 16)
            for index, rva in re.findall(r"^\s*\[\s*(\d+)\] \+base\[\s*\d+\] ([0-9a-fA-F]+) Export RVA", dump, re.M)}
    names_part = dump.split("[Ordinal/Name Pointer] Table", 1)
    if len(names_part) < 2:
        return {}
    names = re.findall(r"^\s*\[\s*(\d+)\] (\S+)$", names_part[1].split("\n\n", 1)[0], re.M)
    return {name: rvas.get(int(index), 0) for index, name in names}


def _unquote(value):
    """An rc string literal's text: windres writes a quote inside one as \\" and a backslash as \\\\."""
    body = value[1:-1]
    return re.sub(r'\\(.)|""', lambda match: match.group(1) if match.group(1) is not None else '"', body)
