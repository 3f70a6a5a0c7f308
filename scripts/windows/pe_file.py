"""A small reader of 64-bit PE files: sections, resources, exports.

Only what the Windows check needs; the standard library alone.
"""

import struct

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24

IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_CNT_INITIALIZED_DATA = 0x00000040


class PeError(Exception):
    pass


class PeFile:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if self.data[:2] != b"MZ":
            raise PeError("not an MZ file")
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        _, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", self.data, pe + 4)
        optional = pe + 24
        if struct.unpack_from("<H", self.data, optional)[0] != 0x20B:
            raise PeError("not a PE32+ (64-bit) image")
        directories = optional + 112
        count = struct.unpack_from("<I", self.data, optional + 108)[0]
        self.directories = [struct.unpack_from("<II", self.data, directories + 8 * i)
                            for i in range(count)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, va, rsize, raw = struct.unpack_from("<8sIIII", self.data, table + 40 * i)
            flags = struct.unpack_from("<I", self.data, table + 40 * i + 36)[0]
            self.sections.append((name.rstrip(b"\0").decode(), va, max(vsize, rsize), raw, flags))

    def section_of(self, rva):
        for section in self.sections:
            _, va, size, _, _ = section
            if va <= rva < va + size:
                return section
        raise PeError("address 0x%x is in no section" % rva)

    def offset(self, rva):
        _, va, _, raw, _ = self.section_of(rva)
        return raw + rva - va

    def bytes_at(self, rva, size):
        start = self.offset(rva)
        return self.data[start:start + size]

    def c_string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    # Resources: {(type, name): bytes}, names as int ids or upper-case strings;
    # of several languages the first is taken.
    def resources(self):
        rva, size = self.directories[2]
        if not size:
            return {}
        base = self.offset(rva)

        def entries(table):
            named, ids = struct.unpack_from("<HH", self.data, base + table + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, base + table + 16 + 8 * i)
                if name & 0x80000000:
                    at = base + (name & 0x7FFFFFFF)
                    length = struct.unpack_from("<H", self.data, at)[0]
                    name = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                yield name, target

        found = {}
        for rtype, types in entries(0):
            for name, names in entries(types & 0x7FFFFFFF):
                for _, leaf in entries(names & 0x7FFFFFFF):
                    data_rva, data_size = struct.unpack_from("<II", self.data, base + leaf)
                    found.setdefault((rtype, name), self.bytes_at(data_rva, data_size))
        return found

    # Exports: {name: rva}.
    def exports(self):
        rva, size = self.directories[0]
        if not size:
            return {}
        (functions, names, ordinals) = struct.unpack_from("<III", self.bytes_at(rva + 28, 12))
        count = struct.unpack_from("<I", self.bytes_at(rva + 24, 4))[0]
        found = {}
        for i in range(count):
            name_rva = struct.unpack_from("<I", self.bytes_at(names + 4 * i, 4))[0]
            ordinal = struct.unpack_from("<H", self.bytes_at(ordinals + 2 * i, 2))[0]
            found[self.c_string(name_rva)] = struct.unpack_from(
                "<I", self.bytes_at(functions + 4 * ordinal, 4))[0]
        return found


def group_icon_entries(group):
    """(width, height, bit count, icon id) of each image of an icon group."""
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    if kind != 1:
        raise PeError("icon group of type %d" % kind)
    result = []
    for i in range(count):
        w, h, _, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        result.append((w or 256, h or 256, bits, icon_id))
    return result


def icon_image_size(image):
    """(width, height, bit count) from an icon image: PNG or DIB."""
    if image[:8] == b"\x89PNG\r\n\x1a\n":
        w, h, depth, colour = struct.unpack_from(">IIBB", image, 16)
        channels = {6: 4, 2: 3, 4: 2, 0: 1}.get(colour, 1)
        return w, h, depth * channels
    _, w, h, _, bits = struct.unpack_from("<IiiHH", image, 0)
    return w, h // 2, bits  # a DIB icon's height counts its mask too


def version_blocks(data, at=0, end=None):
    """Walks a VS_VERSIONINFO tree: yields (path, value bytes, is_text)."""
    end = len(data) if end is None else end

    def align(n):
        return (n + 3) & ~3

    def walk(at, end, path):
        while at + 6 <= end:
            length, value_length, is_text = struct.unpack_from("<HHH", data, at)
            if length == 0:
                return
            key_end = at + 6
            while data[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = data[at + 6:key_end].decode("utf-16-le")
            value_at = align(key_end + 2)
            value_size = value_length * 2 if is_text else value_length
            value = data[value_at:value_at + value_size]
            yield path + (key,), value, bool(is_text)
            yield from walk(align(value_at + value_size), at + length, path + (key,))
            at = align(at + length)

    yield from walk(at, end, ())


def fixed_versions(version_resource):
    """(file version, product version) as dotted text from VS_FIXEDFILEINFO."""
    for path, value, _ in version_blocks(version_resource):
        if path == ("VS_VERSION_INFO",):
            signature, _, fms, fls, pms, pls = struct.unpack_from("<IIIIII", value, 0)
            if signature != 0xFEEF04BD:
                raise PeError("no VS_FIXEDFILEINFO signature")

            def dotted(ms, ls):
                return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

            return dotted(fms, fls), dotted(pms, pls)
    raise PeError("no VS_VERSION_INFO block")


def version_strings(version_resource):
    """{key: text} of every StringFileInfo table."""
    strings = {}
    for path, value, is_text in version_blocks(version_resource):
        if len(path) == 4 and path[1] == "StringFileInfo" and is_text:
            strings[path[3]] = value.decode("utf-16-le").rstrip("\0")
    return strings
