#!/usr/bin/env python3
"""The Windows build, checked from Linux with MinGW-w64 and wine.

Configures the launcher for Windows and compiles, syntax only, every product
source CMake selects for it, against Debian's Qt headers; checks that list
against this host's, POSIX part for Windows part. Links the code that needs
no Qt: the launcher's resources into a small executable, read back from the
PE file and, under wine, through Windows' own calls; the launcher's lock step
into a program that runs the lock semantics across real processes under wine;
the crash record's handlers into a program that faults in a plugin library
(fault_plugin.dll) and elsewhere, and reads back the note and the log; the
termination handlers into a program that gets console control events and the
end of the session.

--self-test runs the check once as the sources are and then against copies
with a broken version block, a broken manifest, a broken lock decision, a
deleted Windows part, a Windows part CMake leaves out and a shared source
that only builds on POSIX; each broken copy must make the check fail.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_file  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ICON_SIZES = [256, 128, 64, 48, 32, 24, 16]
GPU_HINTS = ["NvOptimusEnablement", "AmdPowerXpressRequestHighPerformance"]
CXXFLAGS = ["-std=c++17", "-Wall", "-Wextra", "-Werror", "-O1"]


class Check:
    def __init__(self, cxx, windres, wine, out):
        self.cxx, self.windres, self.wine, self.out = cxx, windres, wine, out
        self.failures = []

    def expect(self, ok, what):
        print(("  ok   " if ok else "  FAIL ") + what, flush=True)
        if not ok:
            self.failures.append(what)
        return ok

    def run(self, command, cwd=None, failure_expected=False):
        result = subprocess.run(command, cwd=cwd, capture_output=True, text=True,
                                errors="replace")
        if result.returncode != 0 and not failure_expected:
            print("  $ " + " ".join(command), file=sys.stderr)
            print(result.stdout + result.stderr, file=sys.stderr)
        return result

    def compile(self, source, includes=(), extra=()):
        obj = os.path.join(self.out, os.path.basename(source) + ".o")
        command = [self.cxx] + CXXFLAGS + ["-I" + i for i in includes] + list(extra) + \
            ["-c", source, "-o", obj]
        ok = self.run(command).returncode == 0
        self.expect(ok, "compiles without warnings: " + os.path.basename(source))
        return obj if ok else None

    def link(self, name, objects, libs=(), extra=()):
        exe = os.path.join(self.out, name)
        ok = None not in objects and self.run(
            [self.cxx, "-static"] + list(extra) + list(objects) + ["-o", exe] + list(libs)
        ).returncode == 0
        self.expect(ok, "links " + name)
        return exe if ok else None

    def under_wine(self, exe, arguments):
        result = self.run(self.wine + [exe] + arguments)
        lines = [line.strip() for line in result.stdout.splitlines() if line.strip()]
        return result.returncode, lines


def project_version(root):
    text = open(os.path.join(root, "CMakeLists.txt")).read()
    return re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", text).group(1)


def check_pe(check, exe, version, manifest_path):
    pe = pe_file.PeFile(exe)
    resources = pe.resources()

    group = resources.get((pe_file.RT_GROUP_ICON, "IDI_ICON1"))
    if check.expect(group is not None, "PE: icon group IDI_ICON1 present"):
        entries = pe_file.group_icon_entries(group)
        check.expect([e[0] for e in entries] == ICON_SIZES and
                     all(e[0] == e[1] and e[2] == 32 for e in entries),
                     "PE: icon group holds 32-bit images of %s (has %s)"
                     % (ICON_SIZES, [(e[0], e[2]) for e in entries]))
        for width, _, _, icon_id in entries:
            image = resources.get((pe_file.RT_ICON, icon_id))
            check.expect(image is not None and pe_file.icon_image_size(image) ==
                         (width, width, 32),
                         "PE: icon image %d is %dx%d, 32-bit" % (icon_id, width, width))

    info = resources.get((pe_file.RT_VERSION, 1))
    if check.expect(info is not None, "PE: version block present"):
        check.expect(pe_file.fixed_versions(info) == (version, version),
                     "PE: file and product version %s (has %s)"
                     % (version, pe_file.fixed_versions(info)))
        strings = pe_file.version_strings(info)
        check.expect(strings.get("FileVersion") == version and
                     strings.get("ProductVersion") == version,
                     "PE: version strings say %s" % version)

    manifest = resources.get((pe_file.RT_MANIFEST, 1))
    expected = open(manifest_path, "rb").read()
    if check.expect(manifest is not None, "PE: manifest present as resource 1"):
        check.expect(manifest == expected, "PE: manifest equals " + manifest_path)
        check_manifest_meaning(check, manifest)

    exports = pe.exports()
    for name in GPU_HINTS:
        rva = exports.get(name)
        if check.expect(rva is not None, "PE: %s exported" % name):
            section, _, _, _, flags = pe.section_of(rva)
            value = int.from_bytes(pe.bytes_at(rva, 4), "little", signed=True)
            check.expect(not flags & pe_file.IMAGE_SCN_MEM_EXECUTE and
                         flags & pe_file.IMAGE_SCN_CNT_INITIALIZED_DATA and value == 1,
                         "PE: %s is data (section %s) holding 1 (holds %d)"
                         % (name, section, value))


def check_manifest_meaning(check, manifest):
    ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3"}
    root = ElementTree.fromstring(manifest)
    level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/"
                      "v3:requestedExecutionLevel", ns)
    check.expect(level is not None and level.get("level") == "asInvoker" and
                 level.get("uiAccess") == "false",
                 "manifest asks for asInvoker without UI access")
    identity = root.find("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
    check.expect(identity is not None and
                 identity.get("name") == "Microsoft.Windows.Common-Controls" and
                 identity.get("version") == "6.0.0.0",
                 "manifest depends on Common Controls 6.0.0.0")


def check_under_windows(check, exe, version, manifest_path):
    windows_path = "Z:" + os.path.abspath(manifest_path).replace("/", "\\")
    code, lines = check.under_wine(exe, [windows_path])
    found = set(lines)
    check.expect(code == 0, "wine: resource probe runs")
    check.expect("file-version " + version in found and
                 "product-version " + version in found and
                 "product-version-text " + version in found,
                 "wine: GetFileVersionInfoW reports %s" % version)
    for size in ICON_SIZES:
        check.expect("icon-loaded %d %dx%d" % (size, size, size) in found and
                     "icon-image %d %d" % (size, size) in found,
                     "wine: LoadImageW gives the %d px icon from its own image" % size)
    check.expect("manifest same" in found, "wine: the carried manifest equals the repo's")
    for name in GPU_HINTS:
        check.expect("export %s 1" % name in found, "wine: GetProcAddress(%s) reads 1" % name)


def check_lock(check, exe):
    code, lines = check.under_wine(exe, ["run"])
    for line in lines:
        print("    " + line)
    check.expect(code == 0 and "lock check passed" in lines,
                 "wine: instance lock semantics across processes")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# (case, charged to the plugin library, the library the log line names as
# where it crashed (its code or its frame on the stack), the faulting module,
# the call in the log line or None): where the fault is, and on which thread.
CRASH_CASES = [
    ("plugin-in-call", True, True, "fault_plugin.dll", "the init call of"),
    ("plugin-thread", True, True, "fault_plugin.dll", None),
    ("host-in-call", True, False, "crash_check.exe", "the init call of"),
    ("host-thread-during-call", False, False, "crash_check.exe", "the init call of"),
    ("host-called-by-plugin", True, True, "crash_check.exe", None),
]
ACCESS_VIOLATION = 0xC0000005


def read_note(path):
    try:
        return json.loads(open(path, encoding="utf-8").read())
    except (OSError, ValueError) as error:
        print("    note unreadable: %s" % error)
        return None


def check_crash_record(check, exe, dll):
    """The launcher's crash handlers in a process that faults as each case
    says: the safe-start note must still be one JSON object, name the cause
    and the faulting module, and charge the plugin library by the evidence;
    the log must carry the [CRASH] line."""
    library = windows_path(dll).replace("\\", "/")
    for case, charged, in_plugin, module, call in CRASH_CASES:
        note_path = os.path.join(check.out, "crash-%s.json" % case)
        log_path = os.path.join(check.out, "crash-%s.log" % case)
        result = check.run(check.wine + [exe, case, windows_path(note_path),
                                         windows_path(log_path), windows_path(dll)],
                           failure_expected=True)
        # wine hands Linux the low byte of the exit code.
        code = result.returncode & 0xffffffff
        check.expect(code in (ACCESS_VIOLATION, ACCESS_VIOLATION & 0xff),
                     "wine crash %s: the process ends with the access violation's code (%#x)"
                     % (case, code))
        note = read_note(note_path) or {}
        log = open(log_path, encoding="utf-8", errors="replace").read() \
            if os.path.exists(log_path) else ""
        cause = note.get("crash", "")
        check.expect(cause.startswith("EXCEPTION_ACCESS_VIOLATION") and
                     (module + "+0x") in cause,
                     "wine crash %s: the note names the cause and the module %s (%r)"
                     % (case, module, cause))
        check.expect(note.get("crashLibrary") == (library if charged else ""),
                     "wine crash %s: the note charges %s (%r)"
                     % (case, "the plugin library" if charged else "no library",
                        note.get("crashLibrary")))
        check.expect(note.get("instance") == "wine-check" and "launched" not in note,
                     "wine crash %s: the note's own text stands, blanks cover the older text"
                     % case)
        line = next((l for l in log.splitlines() if "[CRASH]" in l), "")
        # The log names the library as Windows does, the note as Qt does.
        blamed = (' in "%s"' % windows_path(dll)) if in_plugin \
            else " in the host or a library it uses"
        check.expect(blamed in line and
                     ("during " + (call or "no plugin call")) in line and
                     " critical " in line and "#0 " in log and module in log,
                     "wine crash %s: the log's [CRASH] line and backtrace (%r)" % (case, line))

    note_path = os.path.join(check.out, "crash-terminated.json")
    result = check.run(check.wine + [exe, "terminated", windows_path(note_path),
                                     windows_path(os.path.join(check.out, "crash-t.log")),
                                     windows_path(dll)])
    note = read_note(note_path) or {}
    check.expect(result.returncode == 0 and note.get("terminated") == 2 and
                 note.get("call") == "init" and "crash" not in note,
                 "wine: an end the system forces is written into the note, in place (%r)" % note)

    note_path = os.path.join(check.out, "crash-handled.json")
    log_path = os.path.join(check.out, "crash-handled.log")
    result = check.run(check.wine + [exe, "handled", windows_path(note_path),
                                     windows_path(log_path), windows_path(dll)])
    note = read_note(note_path)
    log = open(log_path, encoding="utf-8", errors="replace").read() \
        if os.path.exists(log_path) else ""
    check.expect(result.returncode == 0 and note is not None and "crash" not in note and
                 "handled after all" in log,
                 "wine crash handled: a fault that is handled after all leaves a plain note "
                 "and says so in the log")


def check_store_lock(check, exe):
    folder = os.path.join(check.out, "store-lock")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    code, lines = check.under_wine(exe, ["run", windows_path(folder)])
    for line in lines:
        print("    " + line)
    check.expect(code == 0 and "store lock check passed" in lines,
                 "wine: the registry store's batch lock across processes")


def check_console_end(check, exe):
    """Console control events end the program like a window close: the real
    handler of src/process/TerminationSignals_win.cpp, in a console of its own."""
    code, lines = check.under_wine(exe, ["run"])
    for line in lines:
        print("    " + line)
    check.expect(code == 0 and "console end check passed" in lines,
                 "wine: a console control event ends the program like a window close")


def check_session_end(check, exe):
    """WM_QUERYENDSESSION to the hidden top-level window ends the event loop
    like a window close. wine creates windows only with a display: run under
    Xvfb when it is there."""
    if not shutil.which("xvfb-run"):
        print("  skip wine: the end of the session (no xvfb-run for a display)")
        return
    result = check.run(["xvfb-run", "-a"] + check.wine + [exe, "session-end"])
    lines = result.stdout.splitlines()
    check.expect(result.returncode == 0 and "the session may end" in lines and
                 any(l.startswith("ending the event loop on") for l in lines) and
                 "the closing sequence runs" in lines,
                 "wine (Xvfb): the end of the session ends the event loop like a window close")


QT_STAND_IN = """# Only Qt's CMake package, so the launcher's CMake files can be configured
# for Windows; nothing is compiled against it.
set(Qt5_VERSION 5.15.8)
foreach(c Core Gui Widgets Network Test WinMain)
    set(Qt5${c}_VERSION_MAJOR 5)
    set(Qt5${c}_VERSION_MINOR 15)
    set(Qt5${c}_VERSION_PATCH 8)
    set(Qt5${c}_FOUND TRUE)
    if(NOT TARGET Qt5::${c})
        add_library(Qt5::${c} SHARED IMPORTED)
        set_target_properties(Qt5::${c} PROPERTIES
            IMPORTED_LOCATION ${CMAKE_CURRENT_LIST_DIR}/Qt5${c}.dll
            IMPORTED_IMPLIB ${CMAKE_CURRENT_LIST_DIR}/libQt5${c}.a)
    endif()
endforeach()
foreach(tool moc rcc uic)
    if(NOT TARGET Qt5::${tool})
        add_executable(Qt5::${tool} IMPORTED)
        set_target_properties(Qt5::${tool} PROPERTIES IMPORTED_LOCATION /bin/true)
    endif()
endforeach()
set(Qt5_FOUND TRUE)
"""

# Where configuring puts each built file, written when the build files are.
LAYOUT_PROBE = """file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/layout.txt CONTENT "%s")
"""
LAYOUT_TARGETS = ["orvane", "OLauncher", "commandline", "mainwindow", "statistics"]

WINDOWS_INSTALL = [
    "bin/orvane.exe", "bin/OLauncher.dll", "bin/xplugins/commandline.dll",
    "bin/xplugins/mainwindow.dll", "bin/xplugins/statistics.dll", "bin/libstdc++-6.dll",
    "bin/libgcc_s_seh-1.dll", "lib/OLauncher.dll.a", "include/orvane/IPlugin.h",
    "lib/cmake/OrvaneLauncher/OrvaneLauncherConfig.cmake",
]


def configure_for_windows(check, root, out, build):
    """Configures the launcher for Windows with MinGW and a stand-in Qt package;
    the build files only, with the compile commands CMake chose for Windows."""
    qt_dir = os.path.join(out, "qt-stand-in")
    shutil.rmtree(build, ignore_errors=True)
    os.makedirs(qt_dir, exist_ok=True)
    open(os.path.join(qt_dir, "Qt5Config.cmake"), "w").write(QT_STAND_IN)
    open(os.path.join(qt_dir, "Qt5ConfigVersion.cmake"), "w").write(
        "set(PACKAGE_VERSION 5.15.8)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
    toolchain = os.path.join(out, "mingw.cmake")
    open(toolchain, "w").write(
        "set(CMAKE_SYSTEM_NAME Windows)\nset(CMAKE_SYSTEM_PROCESSOR x86_64)\n"
        "set(CMAKE_CXX_COMPILER %s)\nset(CMAKE_RC_COMPILER %s)\n" % (check.cxx, check.windres))
    probe = os.path.join(out, "layout-probe.cmake")
    open(probe, "w").write(LAYOUT_PROBE % "".join(
        "%s=$<TARGET_FILE:%s>\\n" % (t, t) for t in LAYOUT_TARGETS))
    return check.run(["cmake", "-S", root, "-B", build, "-G", "Ninja",
                      "-DCMAKE_TOOLCHAIN_FILE=" + toolchain, "-DQt5_DIR=" + qt_dir,
                      "-DCMAKE_PROJECT_INCLUDE=" + probe,
                      "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"]).returncode == 0


def check_cmake_layout(check, root, out, build):
    """Checks where the Windows build and its install put everything."""
    if not check.expect(os.path.isfile(os.path.join(build, "layout.txt")),
                        "cmake: configures for Windows (MinGW, stand-in Qt)"):
        return
    files = dict(line.split("=", 1) for line in
                 open(os.path.join(build, "layout.txt")).read().splitlines() if "=" in line)
    bin_dir = os.path.join(build, "bin")
    expected = {
        "orvane": os.path.join(bin_dir, "orvane.exe"),
        "OLauncher": os.path.join(bin_dir, "OLauncher.dll"),
        "commandline": os.path.join(bin_dir, "xplugins", "commandline.dll"),
        "mainwindow": os.path.join(bin_dir, "xplugins", "mainwindow.dll"),
        "statistics": os.path.join(bin_dir, "xplugins", "statistics.dll"),
    }
    for target, path in expected.items():
        check.expect(files.get(target) == path,
                     "cmake: %s is built as %s (is %s)"
                     % (target, os.path.relpath(path, build), files.get(target)))
    for dll in ["libstdc++-6.dll", "libgcc_s_seh-1.dll"]:
        check.expect(os.path.isfile(os.path.join(bin_dir, dll)),
                     "cmake: the compiler's %s is beside the executable" % dll)
    ninja = open(os.path.join(build, "build.ninja")).read()
    copies = re.search(r"POST_BUILD = [^\n]*copy_if_different [^\n]*OLauncher\.dll[^\n]*"
                       r"tests/tst_oapplication\n", ninja)
    check.expect(copies is not None,
                 "cmake: a test executable gets OLauncher.dll copied beside it")

    # Installing needs only the built files to exist: empty stand-ins will do.
    for path in list(expected.values()) + [os.path.join(build, "runtime", "OLauncher.dll.a")]:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "a").close()
    prefix = os.path.join(out, "cmake-install")
    shutil.rmtree(prefix, ignore_errors=True)
    installed = check.run(["cmake", "--install", build, "--prefix", prefix]).returncode == 0
    if not check.expect(installed, "cmake: installs for Windows"):
        return
    for path in WINDOWS_INSTALL:
        check.expect(os.path.isfile(os.path.join(prefix, path)), "install: " + path)
    links = [os.path.join(d, f) for d, dirs, fs in os.walk(prefix) for f in fs + dirs
             if os.path.islink(os.path.join(d, f))]
    check.expect(not links, "install: no symbolic link (%s)" % links)
    check.expect(not os.path.exists(os.path.join(prefix, "lib", "orvane")) and
                 not os.path.exists(os.path.join(prefix, "share")),
                 "install: nothing of the Linux layout")


PRODUCT_DIRS = ("src", "runtime", "sample-plugins")
QT_HEADERS = "/usr/include/x86_64-linux-gnu/qt5"
POSIX_PART = re.compile(r"^(.*?)(_posix|Posix)\.cpp$")
# Sources that only the POSIX side needs, with no Windows counterpart by
# design; each must stay out of the Windows build and in this host's.
POSIX_ONLY = {
    "runtime/registry/RegistryLock.cpp": "the file store's lock; Windows keeps the store in "
                                         "the registry, which locks by itself",
    "runtime/registry/StoreFolder.cpp": "the file store's folder and file",
    "runtime/registry/StoreText.cpp": "the file store's text",
}


# Sources that only the Windows side needs, with no POSIX counterpart by
# design; each must be in the Windows build and not in this host's.
WINDOWS_ONLY = {
    "runtime/registry/StoreBatchLock_win.cpp": "the registry store's batch lock; the file store "
                                               "has RegistryLock.cpp",
}


def windows_part(path):
    """The Windows part named for a POSIX part: a_posix.cpp -> a_win.cpp,
    APosix.cpp -> AWin.cpp; None for a source of both platforms."""
    match = POSIX_PART.match(path)
    if not match:
        return None
    return match.group(1) + ("_win" if match.group(2) == "_posix" else "Win") + ".cpp"


def product_compile_commands(root, build):
    """{source relative to root: compile flags} for every product source the
    build at `build` compiles."""
    commands = {}
    for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
        source = os.path.relpath(os.path.normpath(
            os.path.join(entry["directory"], entry["file"])), root)
        if source.split(os.sep)[0] not in PRODUCT_DIRS or not source.endswith(".cpp"):
            continue
        words = entry.get("arguments") or shlex.split(entry["command"])
        flags, take_next = [], False
        for word in words[1:]:
            if take_next:
                flags.append(word)
                take_next = False
            elif word in ("-I", "-D", "-isystem"):
                flags.append(word)
                take_next = True
            elif word.startswith(("-I", "-D", "-W", "-std=")):
                flags.append(word)
        commands[source] = flags
    return commands


def windows_sources(check, root, out, windows_build, configured):
    """The product sources of the Windows build, as CMake selects them, checked
    against the host build's: each source of both platforms is in both, each
    POSIX part has its Windows part, and the Windows build has nothing else.
    None when a configuration failed."""
    host_build = os.path.join(out, "host-build")
    shutil.rmtree(host_build, ignore_errors=True)
    host_ok = check.run(["cmake", "-S", root, "-B", host_build, "-G", "Ninja",
                         "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"]).returncode == 0
    check.expect(host_ok, "cmake: configures for this host, for its list of sources")
    windows_ok = configured and \
        os.path.isfile(os.path.join(windows_build, "compile_commands.json"))
    check.expect(windows_ok, "cmake: configures for Windows, for its list of sources "
                 "(a Windows part CMake names but cannot find fails here)")
    if not host_ok or not windows_ok:
        return None
    host = product_compile_commands(root, host_build)
    windows = product_compile_commands(root, windows_build)
    expected = set(windows_part(s) or s for s in host if s not in POSIX_ONLY) | \
        set(WINDOWS_ONLY)
    stale = sorted(s for s in POSIX_ONLY if s not in host)
    check.expect(not stale, "each source listed as POSIX-only is in this host's build (%s)"
                 % (", ".join(stale) or "all are"))
    misplaced = sorted(s for s in WINDOWS_ONLY if s in host)
    check.expect(not misplaced, "no source listed as Windows-only is in this host's build (%s)"
                 % (", ".join(misplaced) or "none is"))
    missing = sorted(expected - set(windows))
    unexpected = sorted(s for s in set(windows) - expected)
    check.expect(not missing, "every source of this host's build has its Windows counterpart "
                 "in the Windows build (missing: %s)" % (", ".join(missing) or "none"))
    check.expect(not unexpected, "the Windows build compiles no product source without a "
                 "counterpart here (%s)" % (", ".join(unexpected) or "none"))
    print("  ..   %d product sources in the Windows build" % len(windows))
    return windows


def compile_windows_sources(check, root, windows):
    """Every product source of the Windows build, syntax only, with the flags
    CMake gave it for Windows and Debian's Qt headers, two at a time."""
    qt = ["-isystem", QT_HEADERS] + [
        "-isystem" + os.path.join(QT_HEADERS, d) for d in sorted(os.listdir(QT_HEADERS))
        if os.path.isdir(os.path.join(QT_HEADERS, d))]

    def syntax(source):
        command = [check.cxx, "-fsyntax-only", "-Werror"] + windows[source] + qt + \
            [os.path.join(root, source)]
        return source, subprocess.run(command, capture_output=True, text=True, errors="replace")

    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for source, result in pool.map(syntax, sorted(windows)):
            if result.returncode != 0:
                print(result.stdout + result.stderr, file=sys.stderr)
            check.expect(result.returncode == 0, "compiles for Windows: " + source)


def run_check(args, sources, out):
    os.makedirs(out, exist_ok=True)
    check = Check(args.cxx, args.windres, args.wine, out)
    root = args.root
    version = project_version(root)

    # Every product source of the Windows build, as CMake selects it.
    if sources.get("cmake", True):
        windows_build = os.path.join(out, "cmake-build")
        configured = configure_for_windows(check, root, out, windows_build)
        windows = windows_sources(check, root, out, windows_build, configured)
        if windows:
            compile_windows_sources(check, root, windows)
        check_cmake_layout(check, root, out, windows_build)

    # The parts that need no Qt, linked and run: the GPU hints with the
    # resources, the launcher's own lock step with the lock program.
    gpu = check.compile(os.path.join(root, "src/app/HighPerformanceGpu.cpp"))
    instance = os.path.join(root, "src/instance")
    lock_step = check.compile(sources["lock"], [os.path.join(instance, "platform")])
    lock_win = check.compile(os.path.join(instance, "platform/InstanceMutexWin.cpp"), [instance])
    lock_obj = check.compile(os.path.join(HERE, "lock_check.cpp"), [instance])
    probe_obj = check.compile(os.path.join(HERE, "resource_probe.cpp"))
    process = os.path.join(root, "src/process")
    crash_objs = [check.compile(sources["crash"], [process]),
                  check.compile(os.path.join(process, "CrashNote.cpp"), [process]),
                  check.compile(os.path.join(HERE, "crash_check.cpp"), [process])]
    fault_obj = check.compile(os.path.join(HERE, "fault_plugin.cpp"))
    registry = os.path.join(root, "runtime/registry")
    store_lock_objs = [check.compile(sources["store_lock"], [registry]),
                       check.compile(os.path.join(HERE, "store_lock_check.cpp"), [registry])]
    end_objs = [check.compile(os.path.join(process, "TerminationSignals_win.cpp"), [process]),
                check.compile(os.path.join(HERE, "end_check.cpp"), [process])]

    # The resources, compiled where the script lives so its relative paths hold.
    rc = sources["rc"]
    res_obj = os.path.join(out, "orvane.res.o")
    ok = check.run([check.windres, "-i", os.path.basename(rc), "-O", "coff", "-o", res_obj],
                   cwd=os.path.dirname(rc)).returncode == 0
    check.expect(ok, "windres compiles " + os.path.basename(rc))

    probe = check.link("resource_probe.exe", [probe_obj, gpu, res_obj if ok else None],
                       libs=["-lversion", "-lgdi32"])
    lock = check.link("lock_check.exe", [lock_obj, lock_step, lock_win], extra=["-municode"])
    crash = check.link("crash_check.exe", crash_objs, extra=["-municode"])
    fault_dll = check.link("fault_plugin.dll", [fault_obj], extra=["-shared"])
    store_lock = check.link("store_lock_check.exe", store_lock_objs, extra=["-municode"])
    end = check.link("end_check.exe", end_objs + crash_objs[:2], extra=["-municode"])

    if probe:
        check_pe(check, probe, version, sources["manifest"])
        check_under_windows(check, probe, version, sources["manifest"])
    if lock:
        check_lock(check, lock)
    if crash and fault_dll:
        check_crash_record(check, crash, fault_dll)
    if store_lock:
        check_store_lock(check, store_lock)
    if end:
        check_console_end(check, end)
        check_session_end(check, end)
    return check.failures


def source_step_fails(args, tree, out, compile_only=None):
    """Whether listing (and, for the source compile_only, compiling) the
    Windows build's product sources fails for the tree at `tree`."""
    check = Check(args.cxx, args.windres, args.wine, out)
    os.makedirs(out, exist_ok=True)
    windows_build = os.path.join(out, "cmake-build")
    configured = configure_for_windows(check, tree, out, windows_build)
    windows = windows_sources(check, tree, out, windows_build, configured)
    if windows and compile_only:
        compile_windows_sources(check, tree, {compile_only: windows.get(compile_only, [])})
    return bool(check.failures)


def broken_trees(root, scratch):
    """(what is broken, tree, source to compile) for each broken copy of the
    sources: a Windows part deleted, a Windows part left out of CMake's
    selection, a source of both platforms that only builds on POSIX."""
    def copy_tree(name):
        tree = os.path.join(scratch, name)
        shutil.copytree(root, tree, ignore=lambda folder, names: [
            n for n in names if n == ".git" or (folder == root and n.startswith("build"))])
        return tree

    def edit(path, old, new):
        text = open(path).read()
        assert old in text, "%s no longer holds %r" % (path, old)
        open(path, "w").write(text.replace(old, new, 1))

    deleted = copy_tree("deleted")
    os.remove(os.path.join(deleted, "src/process/CrashRecord_win.cpp"))

    unselected = copy_tree("unselected")
    edit(os.path.join(unselected, "sample-plugins/mainwindow/CMakeLists.txt"),
         "target_sources(mainwindow PRIVATE GameSessions_win.cpp)", "")

    posix_only = copy_tree("posix-only")
    shared = "sample-plugins/mainwindow/GameSessions.cpp"
    edit(os.path.join(posix_only, shared), '#include "GameSessions.h"\n',
         '#include "GameSessions.h"\n#include <sys/syscall.h>\n')
    return [
        ("a deleted Windows part (src/process/CrashRecord_win.cpp)", deleted, None),
        ("a Windows part CMake does not select (GameSessions_win.cpp)", unselected, None),
        ("a shared source with a POSIX-only header (GameSessions.cpp)", posix_only, shared),
    ]


def broken_copies(root, scratch):
    """(what is broken, sources) for each deliberately broken copy."""
    def copy_resources(name):
        base = os.path.join(scratch, name)
        shutil.copytree(os.path.join(root, "resources/windows"), os.path.join(base, "windows"))
        os.makedirs(os.path.join(base, "icons"))
        shutil.copy(os.path.join(root, "resources/icons/orvane.ico"), os.path.join(base, "icons"))
        return os.path.join(base, "windows")

    def edit(path, old, new):
        text = open(path).read()
        assert old in text, "%s no longer holds %r" % (path, old)
        open(path, "w").write(text.replace(old, new, 1))

    intact = default_sources(root)

    version_dir = copy_resources("version")
    edit(os.path.join(version_dir, "orvane.rc"), "FILEVERSION     10,41,210,1001",
         "FILEVERSION     10,41,210,1000")

    manifest_dir = copy_resources("manifest")
    edit(os.path.join(manifest_dir, "orvane.manifest"), 'level="asInvoker"',
         'level="requireAdministrator"')

    lock_copy = os.path.join(scratch, "InstanceMutex.cpp")
    shutil.copy(intact["lock"], lock_copy)
    edit(lock_copy, "handle && error == ERROR_ALREADY_EXISTS", "error != ERROR_SUCCESS")

    crash_copy = os.path.join(scratch, "CrashRecord_win.cpp")
    shutil.copy(intact["crash"], crash_copy)
    edit(crash_copy, "CrashNote::chargeFor(blamed, onMainThread())", "CrashNote::noBlame")

    store_lock_copy = os.path.join(scratch, "StoreBatchLock_win.cpp")
    shutil.copy(intact["store_lock"], store_lock_copy)
    edit(store_lock_copy, "LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY",
         "LOCKFILE_FAIL_IMMEDIATELY")

    intact["cmake"] = False
    return [
        ("the version block", dict(intact, rc=os.path.join(version_dir, "orvane.rc"))),
        ("the manifest", dict(intact, rc=os.path.join(manifest_dir, "orvane.rc"))),
        ("the lock's handling of 183", dict(intact, lock=lock_copy)),
        ("the crash record's charge", dict(intact, crash=crash_copy)),
        ("the store lock's exclusion", dict(intact, store_lock=store_lock_copy)),
    ]


def default_sources(root):
    return {
        "rc": os.path.join(root, "resources/windows/orvane.rc"),
        "manifest": os.path.join(root, "resources/windows/orvane.manifest"),
        "lock": os.path.join(root, "src/instance/platform/InstanceMutex.cpp"),
        "crash": os.path.join(root, "src/process/CrashRecord_win.cpp"),
        "store_lock": os.path.join(root, "runtime/registry/StoreBatchLock_win.cpp"),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--windres", required=True)
    parser.add_argument("--wine", required=True, help="wine command, split on blanks")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    args.wine = args.wine.split()

    print("Windows check: the sources as they are")
    failures = run_check(args, default_sources(args.root), os.path.join(args.out, "check"))
    if not args.self_test:
        print("Windows check " + ("FAILED: " + "; ".join(failures) if failures else "passed"))
        return 1 if failures else 0

    missed = []
    with tempfile.TemporaryDirectory() as scratch:
        for what, sources in broken_copies(args.root, scratch):
            print("Windows check self-test: %s broken" % what)
            broken = run_check(args, sources, os.path.join(args.out, "broken"))
            print("  -> " + ("the check failed, as it must" if broken else
                             "the check did NOT fail"))
            if not broken:
                missed.append(what)
        for what, tree, source in broken_trees(args.root, scratch):
            print("Windows check self-test: %s" % what)
            broken = source_step_fails(args, tree, os.path.join(args.out, "broken-tree"), source)
            print("  -> " + ("the check failed, as it must" if broken else
                             "the check did NOT fail"))
            if not broken:
                missed.append(what)
    ok = not failures and not missed
    print("Windows check self-test " + ("passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
