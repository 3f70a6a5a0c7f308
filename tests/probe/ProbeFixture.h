#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// Test fixture around the probe plugin: real Qt plugin libraries whose
// behaviour each test chooses and which journal every call they receive.
//
// Libraries
//   Library::Probe        offers IPlugin, and IMainWindow, ICommandLine,
//                         IBuriedpoint as configured ("offers").
//   Library::NotIPlugin   the same probe, but never answers "OVL.IPlugin/1.0".
//   Library::NotQtPlugin  a plain shared library without Qt plugin metadata.
//   Library::OtherInterfaceId  the probe built against an IPlugin whose
//                         identifier is "OVL.IPlugin/2.0": it declares and
//                         answers that one instead of "OVL.IPlugin/1.0".
//   Library::OtherMetadataInterfaceId  the probe that answers
//                         "OVL.IPlugin/1.0" but whose metadata declares
//                         "OVL.IPlugin/0.9".
//   Library::OtherSdk     the probe whose metadata names SDK "2.1".
//   Library::MissingSymbol  a Qt plugin that cannot be opened: it needs data
//                         that no library defines.
// Metadata JSON of the probes: {"name": "Probe", "version": "3.1.4",
// "sdkVersion": "1.0"} (OtherSdk: name "Probe from another SDK", "2.1").
// A process never unloads a plugin library, and a second library at a path
// already loaded is the first one again, so every test case installs its
// probes under names from freshLibraryName().
//
// Configuration: "<library file name>.json" beside the installed copy,
// written by installProbe(). Every key is optional; defaults in brackets.
//   "id"                   string UUID the plugin reports
//                          ["{91240a5d-8a30-46b6-b9db-40412ff98cc4}"]
//   "idAfterSetup"         string UUID reported once setup() has run [absent]
//   "objectIsNull"         bool; object() answers null, as a broken plugin
//                          might [false]
//   "setupResult"          bool returned by setup() [true]
//   "initOrder"            int written to *initOrder in setup() [absent:
//                          left as received]
//   "initSleepMs"          int, init() sleeps this long [0]
//   "startResult"          bool returned by start() [true]
//   "offers"               list of "IMainWindow", "ICommandLine",
//                          "IBuriedpoint"; qt_metacast answers null for the
//                          others [all three]
//   "exitAfterStartMs"     int; after start() a single-shot timer calls
//                          QCoreApplication::exit("exitCode") [absent: never]
//   "exitWhenFileExists"   string path; once start() has run, the probe
//                          removes that file as soon as it appears and calls
//                          QCoreApplication::exit("exitCode") [absent: never]
//   "exitCode"             int for the above [0]
//   "showWidgetOnStart"    bool; start() shows a small QWidget (needs a
//                          QApplication) [false]
//   "hideWidgetAfterMs"    int; hides that widget again after this long
//                          [absent: stays shown until the plugin is freed]
//   "quitOnQuitRequested"  int; onQuitRequested() calls
//                          QCoreApplication::exit with it [absent: journal only]
//   "logLines"             list of strings; start() logs each twice, with
//                          qInfo().noquote() as it is and with qWarning()
//                          quoted as Qt's debug stream writes strings [none]
//   "optionText"           string returned by optionText(1); other options
//                          give "" [""]
//   "ticketDelayMs"        int; a report ticket counts finished this many ms
//                          after sendLauncherEvent()/sendReport(); -1 = never [0]
//   "finishViaQueuedWork"  bool; a ticket then finishes only when a
//                          QTimer::singleShot("ticketDelayMs") fires on the GUI
//                          thread, i.e. only while an event loop spins [false]
//   "lookupDuringShutdown" list of string UUIDs; shutdown() asks the manager
//                          it got in setup() for its own id and then for each
//                          of these [[]]
//   "askAccessorsDuringShutdown" bool; shutdown() then notes, for the
//                          main-window and the command-line plugin, whether
//                          the manager still finds it and whether the
//                          runtime's accessor hands it out [false]
//   "failIn"               name of the call in which the probe ends the
//                          process: "construct" (while the loader makes the
//                          instance), "fillInfo", "setup", "init",
//                          "afterInit", "start", "shutdown", "destroy",
//                          "prepareStartup", "onHostReady", "onQuitRequested",
//                          "handleCommandLine", "sendLauncherEvent",
//                          "sendReport" [absent: never]
//   "failOnThreadAfterMs"  int; init() starts a thread of the probe's own
//                          that ends the process this long after, as
//                          "failBy" says [absent: never]
//   "failOnThreadWhenFileExists"  string path; the same, once that file
//                          exists (after "failOnThreadAfterMs" more, if given)
//   "signalStack"          bool; that thread first gives itself a signal
//                          stack (SignalStack::giveThisThreadOne) [false]
//   "failBy"               how: "segv" (SIGSEGV), "abort", "throw" (an
//                          uncaught std::runtime_error), "exit" (std::exit
//                          with "failExitCode" [0]), "hang" (never returns),
//                          "overflow" (endless recursion: the stack
//                          overflows), "foreign" (a thread running only the
//                          C library's code crashes) ["segv"]; the journal
//                          gets a "failing" line first
//   "failText"             string; what() of the exception "throw" throws
//                          ["probe fails in <call>"]
//   "failTextLatin1"       bool; that text as Latin-1 bytes, which are no
//                          UTF-8 when it holds non-ASCII characters [false]
//   "slowCalls"            object call name -> ms; the call sleeps this long
//                          once its journal line is written [{}]
//   "holdLoaderLock"       string path of a library whose constructor never
//                          returns (loaderLockHolderPath()); init() opens it
//                          on a thread of its own and returns once that
//                          thread holds the dynamic loader's lock [absent]
//   "journal"              path of the journal [<library path>.journal]
//   "laterRuns"            object whose keys replace the ones above when the
//                          journal already holds a "start" from another
//                          process, i.e. on the run after a restart [absent]
//   "exitCodeOnLaterRuns"  int; shorthand for "laterRuns": {"exitCode": N}
//
// Journal: one compact JSON object per line, appended and flushed per call:
//   {"call": ..., "arg": ..., "pid": N, "loop": <QThread loopLevel>,
//    "ms": <ms since epoch>, "lib": "<library file name>"}
// Calls and their "arg": fillInfo; setup (the init order received); init;
// afterInit; start; shutdown; lookup (the id asked for, plus "found": bool);
// prepareStartup (bool); onQuitRequested; onHostReady; handleCommandLine
// (the text); optionText (the number); sendLauncherEvent ({"event", "text"});
// sendReport; isReportFinished (the ticket's serial, plus "result": 0 or 1);
// destroyed (from the destructor). Several probes may share one journal
// ("journal"), which then holds their calls in the order they happened.
// Tickets carry the process id as batch and a serial counting from 1.
//
// In-process tests: QCoreApplication::exit leaves a quit state behind that
// makes every later QEventLoop::exec return at once; only
// QCoreApplication::exec clears it. So run QCoreApplication::exec, not a
// local QEventLoop, around a probe configured to exit or quit.
namespace ProbeFixture {

enum class Library {
    Probe,
    NotIPlugin,
    NotQtPlugin,
    OtherInterfaceId,
    OtherMetadataInterfaceId,
    OtherSdk,
    MissingSymbol
};

// Where the build put the library.
QString builtLibraryPath(Library library = Library::Probe);

// A library whose constructor writes "loader-held" into the current folder
// and then never returns, keeping the dynamic loader's lock.
QString loaderLockHolderPath();

// "lib<stem><n>.so", n counting up within this process.
QString freshLibraryName(const QString &stem = QStringLiteral("probe"));

// Copies the library to folder/fileName (making the folder) and writes
// config beside it. Returns the copy's absolute path, empty on failure.
QString installProbe(const QString &folder, const QString &fileName,
                     const QJsonObject &config = QJsonObject(), Library library = Library::Probe);

// The configuration of a probe with identifier `id` that ends the launch
// with `exitCode` as soon as it has started.
QJsonObject exitingProbe(const QString &id, int exitCode = 0);

// The journal a probe installed at libraryPath writes unless configured.
QString journalPathOf(const QString &libraryPath);

// Every line of a journal; an absent journal reads as empty.
QList<QJsonObject> readJournal(const QString &journalPath);

// The "call" of each line, e.g. {"fillInfo", "setup", "init", ...}.
QStringList callsOf(const QList<QJsonObject> &journal);

// The calls one launcher process (by its pid) made, in journal order.
QStringList callsOfProcess(const QList<QJsonObject> &journal, qint64 pid);

// The lines of one kind of call, in journal order.
QList<QJsonObject> callsNamed(const QList<QJsonObject> &journal, const QString &call);

// A file with a few lines of text. Returns its absolute path.
QString writeTextFile(const QString &folder, const QString &fileName);

// A file of random bytes, meant to be named like a library.
QString writeJunkLibrary(const QString &folder, const QString &fileName);

// Removes the folder with all it holds and makes it again, empty.
bool resetFolder(const QString &folder);

} // namespace ProbeFixture
