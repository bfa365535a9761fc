/*
 * Answers the Windows service-manager calls by D-Bus calls to systemd. OpenSCManager connects and
 * stores a THandle under a number that serves as the opaque handle; OpenService derives a service
 * handle from it that shares the connection. Later calls look their handle up with Find, ask
 * systemd for unit properties and translate these through TUnitState and StatusOf into Windows
 * records. A failing call leaves a code and a text in fLastError and fLastDetail, which the next
 * call may overwrite or clear, so they must be read at once.
 */
#include "Platform/SystemdServiceControl.h"

#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace zorb {

namespace {

const QString kSystemd = QStringLiteral("org.freedesktop.systemd1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString kUnit = QStringLiteral("org.freedesktop.systemd1.Unit");
const QString kService = QStringLiteral("org.freedesktop.systemd1.Service");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const std::string kServiceSuffix = ".service";

// Requests that may wait for the user to type a password.
constexpr int kPromptTimeoutMs = 120000;
constexpr long kCgroup2Magic = 0x63677270;  // CGROUP2_SUPER_MAGIC

std::string Std(const QString& aText) {
  return aText.toStdString();
}

QString Q(const std::string& aText) {
  return QString::fromStdString(aText);
}

bool EndsWith(const std::string& aText, const std::string& aEnd) {
  // The size test keeps the subtraction from wrapping when the text is shorter than the ending.
  return aText.size() >= aEnd.size() &&
         aText.compare(aText.size() - aEnd.size(), aEnd.size(), aEnd) == 0;
}

// "X" names the unit "X.service"; a full unit name is taken as it is.
std::string UnitOf(const std::string& aServiceName) {
  return EndsWith(aServiceName, kServiceSuffix) ? aServiceName : aServiceName + kServiceSuffix;
}

// Undoes UnitOf. The name must end in ".service", or the unsigned subtraction could wrap; both
// callers pass names that went through IsListedService.
std::string ServiceOf(const std::string& aUnitName) {
  return aUnitName.substr(0, aUnitName.size() - kServiceSuffix.size());
}

// A service unit we list: not a template ("x@.service") and not another kind.
bool IsListedService(const std::string& aUnitName) {
  // The size test turns away the bare suffix ".service", which the first ending test alone would
  // accept.
  return EndsWith(aUnitName, kServiceSuffix) && !EndsWith(aUnitName, "@" + kServiceSuffix) &&
         aUnitName.size() > kServiceSuffix.size();
}

// One argument of a command line, quoted when it would not read back as one word.
std::string QuoteArgument(const std::string& aArgument) {
  // An empty argument is not plain: it must come out as a pair of quotes, or it would vanish from
  // the line.
  const bool plain =
      !aArgument.empty() && aArgument.find_first_of(" \t\n\"'\\") == std::string::npos;
  if (plain) {
    return aArgument;
  }
  std::string quoted = "\"";
  for (char c : aArgument) {
    // A quote or backslash inside gets a backslash before it: a"b is written as "a\"b".
    if (c == '"' || c == '\\') {
      quoted += '\\';
    }
    quoted += c;
  }
  return quoted + "\"";
}

// The Windows code for a D-Bus error of the bus or of systemd.
std::uint32_t CodeOfError(const std::string& aName) {
  // Several D-Bus names share one Windows code, so FailCall also puts the original name into the
  // detail text.
  static const std::map<std::string, std::uint32_t> kCodes = {
      {"org.freedesktop.DBus.Error.AccessDenied", ERROR_ACCESS_DENIED},
      {"org.freedesktop.DBus.Error.AuthFailed", ERROR_ACCESS_DENIED},
      {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", ERROR_ACCESS_DENIED},
      {"org.freedesktop.systemd1.NoSuchUnit", ERROR_SERVICE_DOES_NOT_EXIST},
      {"org.freedesktop.systemd1.LoadFailed", ERROR_SERVICE_DOES_NOT_EXIST},
      {"org.freedesktop.DBus.Error.FileNotFound", ERROR_SERVICE_DOES_NOT_EXIST},
      {"org.freedesktop.systemd1.UnitMasked", ERROR_SERVICE_DISABLED},
      {"org.freedesktop.systemd1.UnitInactive", ERROR_SERVICE_NOT_ACTIVE},
      {"org.freedesktop.DBus.Error.NotSupported", ERROR_INVALID_SERVICE_CONTROL},
      {"org.freedesktop.systemd1.JobTypeNotApplicable", ERROR_SERVICE_CANNOT_ACCEPT_CTRL},
      {"org.freedesktop.systemd1.OnlyByDependency", ERROR_SERVICE_CANNOT_ACCEPT_CTRL},
      {"org.freedesktop.systemd1.TransactionIsDestructive", ERROR_SERVICE_CANNOT_ACCEPT_CTRL},
      {"org.freedesktop.systemd1.TransactionJobsConflicting", ERROR_SERVICE_CANNOT_ACCEPT_CTRL},
      {"org.freedesktop.systemd1.TransactionOrderIsCyclic", ERROR_SERVICE_DEPENDENCY_FAIL},
      {"org.freedesktop.systemd1.ShuttingDown", ERROR_SERVICE_CANNOT_ACCEPT_CTRL},
      {"org.freedesktop.DBus.Error.InvalidArgs", ERROR_INVALID_PARAMETER},
      {"org.freedesktop.DBus.Error.NoMemory", ERROR_NOT_ENOUGH_MEMORY},
      {"org.freedesktop.DBus.Error.ServiceUnknown", RPC_S_SERVER_UNAVAILABLE},
      {"org.freedesktop.DBus.Error.NameHasNoOwner", RPC_S_SERVER_UNAVAILABLE},
      {"org.freedesktop.DBus.Error.NoServer", RPC_S_SERVER_UNAVAILABLE},
      {"org.freedesktop.DBus.Error.NoReply", RPC_S_SERVER_UNAVAILABLE},
      {"org.freedesktop.DBus.Error.Timeout", RPC_S_SERVER_UNAVAILABLE},
      {"org.freedesktop.DBus.Error.TimedOut", RPC_S_SERVER_UNAVAILABLE},
      {"org.freedesktop.DBus.Error.Disconnected", RPC_S_SERVER_UNAVAILABLE},
  };
  const auto found = kCodes.find(aName);
  return found == kCodes.end() ? RPC_S_CALL_FAILED : found->second;
}

// Whether systemd under aRootDir can freeze units: it needs the unified cgroup
// hierarchy with the freezer in it, and answers every freeze with "does not
// support freezing" otherwise.
bool FreezerSupported(const std::string& aRootDir) {
  const std::string cgroup = aRootDir + "/sys/fs/cgroup";
  struct statfs info {};
  // A missing directory fails the first test. Under the older cgroup layouts another file system
  // is mounted here, and the second test fails.
  if (statfs(cgroup.c_str(), &info) != 0 || static_cast<long>(info.f_type) != kCgroup2Magic) {
    return false;
  }
  // The root cgroup has no cgroup.freeze file of its own, so the file is looked for in init.scope,
  // a child group that systemd makes for itself.
  return access((cgroup + "/init.scope/cgroup.freeze").c_str(), F_OK) == 0;
}

}  // namespace

// One connection to the bus, shared by a manager handle and the service handles
// opened through it; disconnected when the last of them is closed.
struct TSystemdServiceControl::TBus {
  explicit TBus(QString aName, QDBusConnection aConnection, bool aCanFreeze)
      : Name(std::move(aName)), Connection(std::move(aConnection)), CanFreeze(aCanFreeze) {}
  // Qt keeps named connections in a table for the whole process, so dropping the Connection member
  // would not close this one; it must be disconnected by its name.
  ~TBus() { QDBusConnection::disconnectFromBus(Name); }
  // A copy would disconnect the same name while the other object still uses it.
  TBus(const TBus&) = delete;
  TBus& operator=(const TBus&) = delete;

  // A method call on systemd; on failure the reply is an error message.
  QDBusMessage Call(const QString& aPath, const QString& aInterface, const QString& aMethod,
                    const QVariantList& aArguments = {}, bool aMayPrompt = false) {
    QDBusMessage message = QDBusMessage::createMethodCall(kSystemd, aPath, aInterface, aMethod);
    message.setArguments(aArguments);
    // The permission to prompt and the longer wait belong together, since the reply may be held
    // back until the user has answered. A timeout of -1 stands for the default of the D-Bus
    // library.
    message.setInteractiveAuthorizationAllowed(aMayPrompt);
    return Connection.call(message, QDBus::Block, aMayPrompt ? kPromptTimeoutMs : -1);
  }
  QDBusMessage CallManager(const QString& aMethod, const QVariantList& aArguments = {},
                           bool aMayPrompt = false) {
    return Call(kManagerPath, kManager, aMethod, aArguments, aMayPrompt);
  }
  QDBusMessage GetAll(const QString& aPath, const QString& aInterface) {
    return Call(aPath, kProperties, QStringLiteral("GetAll"), {aInterface});
  }
  QDBusPendingCall GetAllAsync(const QString& aPath, const QString& aInterface) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kSystemd, aPath, kProperties, QStringLiteral("GetAll"));
    message.setArguments({aInterface});
    return Connection.asyncCall(message);
  }

  QString Name;
  QDBusConnection Connection;
  bool CanFreeze;
};

// One service as the enumerations report it.
struct TSystemdServiceControl::TUnitRow {
  std::string Service;
  std::string Display;
  SERVICE_STATUS Status;
};

// What a handle number in fHandles stands for. The shared Bus keeps the connection up while a
// handle uses it, so a service handle still works after its manager handle is closed. Access is
// the mask asked for at opening, which Find tests on later calls.
struct TSystemdServiceControl::THandle {
  bool IsManager = false;
  std::shared_ptr<TBus> Bus;
  std::uint32_t Access = 0;
  // Service handles: the unit and its object path.
  std::string Unit;
  QString Path;
  // Manager handles: the rows of an enumeration whose size was asked for, kept
  // for the call that fetches them, so that both see one list.
  std::vector<TUnitRow> HeldRows;
};

namespace {

// What a status is made from.
struct TUnitState {
  std::string ActiveState;
  std::string FreezerState;
  std::string JobType;  // empty: no job
  bool CanStop = false;
  bool CanFreeze = false;
  std::uint32_t ExitStatus = 0;
};

// Works in two steps: ActiveState, refined by FreezerState, gives a state, and a queued job may
// then override it. Values not named here, such as "inactive" and "failed", stay SERVICE_STOPPED.
std::uint32_t CurrentStateOf(const TUnitState& aUnit) {
  const std::string& active = aUnit.ActiveState;
  std::uint32_t state = SERVICE_STOPPED;
  if (active == "active" || active == "reloading") {
    state = SERVICE_RUNNING;
    // Freezing leaves ActiveState at "active", so a frozen unit can be told by its FreezerState
    // alone.
    if (aUnit.FreezerState == "frozen") {
      state = SERVICE_PAUSED;
    } else if (aUnit.FreezerState == "freezing") {
      state = SERVICE_PAUSE_PENDING;
    } else if (aUnit.FreezerState == "thawing") {
      state = SERVICE_CONTINUE_PENDING;
    }
  } else if (active == "activating") {
    state = SERVICE_START_PENDING;
  } else if (active == "deactivating") {
    state = SERVICE_STOP_PENDING;
  }
  // A job that systemd has queued but not begun shows what it is about to do.
  if (!aUnit.JobType.empty()) {
    // A running unit with a queued "stop" reads as SERVICE_STOP_PENDING, while one with a
    // "restart" stays SERVICE_RUNNING. A stopped unit with a "start" reads as
    // SERVICE_START_PENDING. States that are already pending are left alone.
    if (aUnit.JobType == "stop" && (state == SERVICE_RUNNING || state == SERVICE_PAUSED)) {
      state = SERVICE_STOP_PENDING;
    } else if (aUnit.JobType != "stop" && state == SERVICE_STOPPED) {
      state = SERVICE_START_PENDING;
    }
  }
  return state;
}

// A change systemd is carrying out and ends by itself (or by its timeouts):
// starting, stopping, reloading, freezing, thawing.
bool InTransition(const TUnitState& aUnit) {
  // Reloading counts here although CurrentStateOf calls it running, so QueryStatus gives such a
  // unit a check point and a wait hint as well.
  return aUnit.ActiveState == "activating" || aUnit.ActiveState == "deactivating" ||
         aUnit.ActiveState == "reloading" || aUnit.FreezerState == "freezing" ||
         aUnit.FreezerState == "thawing";
}

SERVICE_STATUS StatusOf(const TUnitState& aUnit, bool aManagerCanFreeze) {
  SERVICE_STATUS status;
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = CurrentStateOf(aUnit);
  // A stopped service accepts no controls. ControlService relies on these bits to refuse a request
  // before it goes to systemd.
  if (status.dwCurrentState != SERVICE_STOPPED) {
    if (aUnit.CanStop) {
      status.dwControlsAccepted |= SERVICE_ACCEPT_STOP;
    }
    // The unit must allow freezing, and so must the host, as FreezerSupported found it at
    // connecting.
    if (aUnit.CanFreeze && aManagerCanFreeze) {
      status.dwControlsAccepted |= SERVICE_ACCEPT_PAUSE_CONTINUE;
    }
  }
  // A failed unit counts as stopped, and the exit code tells it from one that ended normally.
  // ERROR_SERVICE_SPECIFIC_ERROR sends the reader to the second field, which holds the status of
  // the process itself.
  if (aUnit.ActiveState == "failed") {
    status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = aUnit.ExitStatus;
  }
  return status;
}

QVariantMap PropertiesOf(const QDBusMessage& aReply) {
  // An error or an empty reply becomes an empty map, whose look-ups give empty texts and false. A
  // caller that must tell failure apart has to check the reply type itself.
  if (aReply.type() != QDBusMessage::ReplyMessage || aReply.arguments().isEmpty()) {
    return {};
  }
  return qdbus_cast<QVariantMap>(aReply.arguments().at(0));
}

// The type of the unit's job ("start", "stop", ...), empty without one.
std::string JobTypeOf(const QVariant& aJob, QDBusConnection& aConnection) {
  // The Job property is a structure of id and object path, which Qt hands over undecoded as a
  // QDBusArgument. A missing property cannot be converted and counts as no job.
  if (!aJob.canConvert<QDBusArgument>()) {
    return {};
  }
  const QDBusArgument argument = aJob.value<QDBusArgument>();
  uint id = 0;
  QDBusObjectPath path;
  argument.beginStructure();
  argument >> id >> path;
  argument.endStructure();
  // systemd gives id 0 when the unit has no job.
  if (id == 0) {
    return {};
  }
  // The property holds just the id and the path, so the type takes a second, blocking call.
  QDBusMessage get =
      QDBusMessage::createMethodCall(kSystemd, path.path(), kProperties, QStringLiteral("Get"));
  get.setArguments({QStringLiteral("org.freedesktop.systemd1.Job"), QStringLiteral("JobType")});
  const QDBusMessage reply = aConnection.call(get);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return "start";  // finished in between; the next query tells
  }
  return Std(qdbus_cast<QDBusVariant>(reply.arguments().at(0)).variant().toString());
}

// JobType and ExitStatus stay at their defaults, as they are not plain properties of the unit;
// callers fill them in from elsewhere.
TUnitState UnitStateOf(const QVariantMap& aUnit) {
  TUnitState state;
  state.ActiveState = Std(aUnit.value(QStringLiteral("ActiveState")).toString());
  state.FreezerState = Std(aUnit.value(QStringLiteral("FreezerState")).toString());
  state.CanStop = aUnit.value(QStringLiteral("CanStop")).toBool();
  state.CanFreeze = aUnit.value(QStringLiteral("CanFreeze")).toBool();
  return state;
}

// The first command of an ExecStart property as one command line.
std::string CommandLineOf(const QVariant& aExecStart) {
  if (!aExecStart.canConvert<QDBusArgument>()) {
    return {};
  }
  const QDBusArgument argument = aExecStart.value<QDBusArgument>();
  std::string line;
  bool first = true;
  argument.beginArray();
  while (!argument.atEnd()) {
    QString path;
    QStringList argv;
    bool ignoreFailure = false;
    qulonglong t1 = 0, t2 = 0, t3 = 0, t4 = 0;
    uint pid = 0;
    int code = 0, status = 0;
    argument.beginStructure();
    // D-Bus data carries no field names, so the values must be read in this order and with these
    // types. Those after argv are read to get past them, also in the commands after the first.
    argument >> path >> argv >> ignoreFailure >> t1 >> t2 >> t3 >> t4 >> pid >> code >> status;
    argument.endStructure();
    if (first) {
      line = QuoteArgument(Std(path));
      // Starts at 1 because argv[0] is the program's own name, for which the path already stands:
      // path /bin/app with the arguments app, -c and "my file" gives /bin/app -c "my file".
      for (qsizetype i = 1; i < argv.size(); ++i) {
        line += " " + QuoteArgument(Std(argv.at(i)));
      }
      first = false;
    }
  }
  argument.endArray();
  return line;
}

std::vector<std::string> ServiceNamesOf(const QVariantMap& aUnit,
                                        std::initializer_list<const char*> aProperties) {
  std::vector<std::string> names;
  for (const char* property : aProperties) {
    // A missing property yields an empty list and adds nothing. A unit named under two properties
    // is taken once, at its first place, and targets, sockets and other kinds are dropped.
    for (const QString& unit : aUnit.value(QString::fromLatin1(property)).toStringList()) {
      const std::string name = Std(unit);
      if (IsListedService(name) && std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
      }
    }
  }
  return names;
}

bool WantedByFilter(std::uint32_t aFilter, std::uint32_t aState) {
  // Whatever is not stopped counts as active, the paused and pending states included.
  const bool stopped = aState == SERVICE_STOPPED;
  return ((aFilter & SERVICE_ACTIVE) != 0 && !stopped) ||
         ((aFilter & SERVICE_INACTIVE) != 0 && stopped);
}

// Numbers the connection names in Connect. Qt returns the existing connection for a name already
// in use, so two buses must not share one; the counter is atomic because it serves all objects of
// the process, on whatever thread.
std::atomic<unsigned> gConnectionCount{0};

}  // namespace

TSystemdServiceControl::TSystemdServiceControl(TSystemdEndpoint aEndpoint)
    : fEndpoint(std::move(aEndpoint)) {}

// Defined here, where THandle is complete, because destroying fHandles deletes THandle objects.
TSystemdServiceControl::~TSystemdServiceControl() = default;

// Returns false so that a call can end with "return Fail(...)". Code and detail are replaced
// together, so no text of an earlier failure stays with a new code.
bool TSystemdServiceControl::Fail(std::uint32_t aErrorCode, std::string aDetail) {
  fLastError = aErrorCode;
  fLastDetail = std::move(aDetail);
  return false;
}

bool TSystemdServiceControl::Succeed() {
  fLastError = ERROR_SUCCESS;
  fLastDetail.clear();
  return true;
}

bool TSystemdServiceControl::FailCall(const std::string& aErrorName, const std::string& aMessage) {
  return Fail(CodeOfError(aErrorName), "systemd: " + aMessage + " (" + aErrorName + ")");
}

std::uint32_t TSystemdServiceControl::GetLastError() {
  return fLastError;
}

std::string TSystemdServiceControl::ErrorText(std::uint32_t aErrorCode) {
  std::string text = SysErrorMessage(aErrorCode);
  // The detail belongs to the last failure, so it is added for that code alone; another code gets
  // the plain system message.
  if (aErrorCode == fLastError && !fLastDetail.empty()) {
    text += text.empty() ? fLastDetail : "\n" + fLastDetail;
  }
  return text;
}

void TSystemdServiceControl::Sleep(std::uint32_t aMilliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(aMilliseconds));
}

bool TSystemdServiceControl::GetVersionEx(OSVERSIONINFO& aInfo) {
  // The caller must set the size field before the call, as on Windows.
  if (aInfo.dwOSVersionInfoSize != sizeof(OSVERSIONINFO)) {
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  aInfo.dwPlatformId = VER_PLATFORM_WIN32_NT;
  utsname name{};
  if (uname(&name) == 0) {
    // Zeros remain for the parts that sscanf does not reach: "5.15-rc1" gives 5, 15 and 0.
    unsigned major = 0, minor = 0, build = 0;
    std::sscanf(name.release, "%u.%u.%u", &major, &minor, &build);
    aInfo.dwMajorVersion = major;
    aInfo.dwMinorVersion = minor;
    aInfo.dwBuildNumber = build;
  }
  return Succeed();
}

// The gate for calls that work through a handle: it must exist, be of the kind asked for and have
// been opened with every bit of aRight. Otherwise the last error is set and null returned, so
// callers need only return. The pointer belongs to fHandles and is dead once CloseServiceHandle
// has erased the entry.
TSystemdServiceControl::THandle* TSystemdServiceControl::Find(SC_HANDLE aHandle, bool aManager,
                                                              std::uint32_t aRight) {
  const auto found = fHandles.find(reinterpret_cast<std::uintptr_t>(aHandle));
  if (found == fHandles.end() || found->second->IsManager != aManager) {
    Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((found->second->Access & aRight) != aRight) {
    Fail(ERROR_ACCESS_DENIED, "The handle was opened without the right this call needs.");
    return nullptr;
  }
  return found->second.get();
}

std::shared_ptr<TSystemdServiceControl::TBus> TSystemdServiceControl::Connect() {
  const QString name = QStringLiteral("zorb-systemd-%1").arg(++gConnectionCount);
  // An empty BusAddress selects the system bus.
  QDBusConnection connection = fEndpoint.BusAddress.empty()
                                   ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)
                                   : QDBusConnection::connectToBus(Q(fEndpoint.BusAddress), name);
  const std::string where =
      fEndpoint.BusAddress.empty() ? "the system bus" : "the bus at " + fEndpoint.BusAddress;
  if (!connection.isConnected()) {
    const std::string reason = Std(connection.lastError().message());
    // There is no TBus yet whose destructor would do this, so the failed connection is taken out
    // of Qt's table by hand.
    QDBusConnection::disconnectFromBus(name);
    Fail(RPC_S_SERVER_UNAVAILABLE, "Bus not reachable: " + where + ": " + reason);
    return {};
  }
  auto bus = std::make_shared<TBus>(name, connection, FreezerSupported(fEndpoint.RootDir));
  // systemd must be there to answer.
  const QDBusMessage reply = bus->Call(kManagerPath, kProperties, QStringLiteral("Get"),
                                       {kManager, QStringLiteral("Version")});
  // A bus can run without systemd on it, so the version is asked for just to see that an answer
  // comes. On failure the local bus goes out of scope, and its destructor disconnects.
  if (reply.type() != QDBusMessage::ReplyMessage) {
    Fail(RPC_S_SERVER_UNAVAILABLE, "systemd does not answer on " + where + ": " +
                                       Std(reply.errorMessage()) + " (" + Std(reply.errorName()) +
                                       ")");
    return {};
  }
  return bus;
}

bool TSystemdServiceControl::Reload() {
  // Opens a connection of its own, so no handle is needed; it closes when this local, the sole
  // owner, goes out of scope.
  const std::shared_ptr<TBus> bus = Connect();
  if (bus == nullptr) {
    return false;
  }
  const QDBusMessage reply = bus->CallManager(QStringLiteral("Reload"), {}, true);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    return FailCall(Std(reply.errorName()), Std(reply.errorMessage()));
  }
  return Succeed();
}

SC_HANDLE TSystemdServiceControl::OpenSCManager(const std::string& aMachineName,
                                                const char* aDatabaseName,
                                                std::uint32_t aDesiredAccess) {
  if (!aMachineName.empty()) {
    // The last byte stays zero, since gethostname need not terminate a name that it had to cut.
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    if (aMachineName != host) {
      Fail(RPC_S_SERVER_UNAVAILABLE,
           "Only this machine's service manager can be reached, not \"" + aMachineName + "\".");
      return nullptr;
    }
  }
  // Null means the active database, as on Windows.
  if (aDatabaseName != nullptr && std::strcmp(aDatabaseName, "ServicesActive") != 0) {
    Fail(ERROR_DATABASE_DOES_NOT_EXIST);
    return nullptr;
  }
  std::shared_ptr<TBus> bus = Connect();
  if (bus == nullptr) {
    return nullptr;
  }
  auto handle = std::make_unique<THandle>();
  handle->IsManager = true;
  handle->Bus = std::move(bus);
  handle->Access = aDesiredAccess;
  // The caller gets this number and not an address, so a closed or unknown handle fails the
  // look-up in fHandles instead of being dereferenced. Service handles and locks draw on the same
  // counter, so their numbers differ too.
  const std::uintptr_t id = fNextHandle++;
  fHandles.emplace(id, std::move(handle));
  Succeed();
  return reinterpret_cast<SC_HANDLE>(id);
}

SC_HANDLE TSystemdServiceControl::OpenService(SC_HANDLE aManager, const std::string& aServiceName,
                                              std::uint32_t aDesiredAccess) {
  THandle* manager = Find(aManager, true, SC_MANAGER_CONNECT);
  if (manager == nullptr) {
    return nullptr;
  }
  // "cron" and "cron.service" open the same unit. "x@" becomes the template "x@.service" and is
  // refused before systemd is asked.
  const std::string unit = UnitOf(aServiceName);
  if (aServiceName.empty() || !IsListedService(unit)) {
    Fail(ERROR_INVALID_NAME);
    return nullptr;
  }
  // LoadUnit and not GetUnit, because GetUnit fails for a unit that systemd does not have in
  // memory, as may be the case for a stopped service.
  const QDBusMessage reply = manager->Bus->CallManager(QStringLiteral("LoadUnit"), {Q(unit)});
  if (reply.type() != QDBusMessage::ReplyMessage) {
    const std::string errorName = Std(reply.errorName());
    // CodeOfError would make this a bad parameter; the one argument here is the name, so a bad
    // name is the closer answer.
    if (errorName == "org.freedesktop.DBus.Error.InvalidArgs") {
      Fail(ERROR_INVALID_NAME, "systemd: " + Std(reply.errorMessage()));
    } else {
      FailCall(errorName, Std(reply.errorMessage()));
    }
    return nullptr;
  }
  const QString path = qdbus_cast<QDBusObjectPath>(reply.arguments().at(0)).path();
  const QVariantMap properties = PropertiesOf(manager->Bus->GetAll(path, kUnit));
  // systemd gives an object path even for a unit that has no file, so the success of LoadUnit does
  // not show that the service exists; LoadState does.
  if (properties.value(QStringLiteral("LoadState")).toString() == QLatin1String("not-found")) {
    Fail(ERROR_SERVICE_DOES_NOT_EXIST, "systemd: Unit " + unit + " not found.");
    return nullptr;
  }
  auto handle = std::make_unique<THandle>();
  handle->Bus = manager->Bus;
  handle->Access = aDesiredAccess;
  handle->Unit = unit;
  handle->Path = path;
  const std::uintptr_t id = fNextHandle++;
  fHandles.emplace(id, std::move(handle));
  Succeed();
  return reinterpret_cast<SC_HANDLE>(id);
}

bool TSystemdServiceControl::CloseServiceHandle(SC_HANDLE aHandle) {
  const auto found = fHandles.find(reinterpret_cast<std::uintptr_t>(aHandle));
  if (found == fHandles.end()) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  // Destroys the THandle with its held rows. If it was the last owner of the bus, the connection
  // closes here too.
  fHandles.erase(found);
  return Succeed();
}

// Reads the status for QueryServiceStatus, StartService and ControlService. It checks no rights:
// the callers have done so through Find, each for its own right, and so starting a service does
// not need SERVICE_QUERY_STATUS.
bool TSystemdServiceControl::QueryStatus(THandle& aService, SERVICE_STATUS& aStatus) {
  TBus& bus = *aService.Bus;
  const QDBusMessage reply = bus.GetAll(aService.Path, kUnit);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    return FailCall(Std(reply.errorName()), Std(reply.errorMessage()));
  }
  const QVariantMap properties = PropertiesOf(reply);
  TUnitState state = UnitStateOf(properties);
  state.JobType = JobTypeOf(properties.value(QStringLiteral("Job")), bus.Connection);
  // ExecMainStatus belongs to the Service interface and is not among the Unit properties, so it
  // takes another call, made for failed units alone. If that call fails, ExitStatus stays 0 and
  // the query still succeeds.
  if (state.ActiveState == "failed") {
    const QDBusMessage service = bus.Call(aService.Path, kProperties, QStringLiteral("Get"),
                                          {kService, QStringLiteral("ExecMainStatus")});
    if (service.type() == QDBusMessage::ReplyMessage && !service.arguments().isEmpty()) {
      state.ExitStatus = static_cast<std::uint32_t>(
          qdbus_cast<QDBusVariant>(service.arguments().at(0)).variant().toInt());
    }
  }
  aStatus = StatusOf(state, bus.CanFreeze);
  // While systemd works on a job or a transition, each look shows progress.
  if (!state.JobType.empty() || InTransition(state)) {
    // Counted per unit, so all handles to it share one count, and the looks that StartService and
    // ControlService take count as well. Three looks during one start give 1, 2 and 3. The first
    // look after the unit has settled drops the count, and the next change begins at 1 again.
    // Windows callers take a growing check point as a sign that the service is not hung.
    aStatus.dwCheckPoint = ++fCheckPoints[aService.Unit];
    aStatus.dwWaitHint = kWaitHintMs;
  } else {
    fCheckPoints.erase(aService.Unit);
  }
  return Succeed();
}

bool TSystemdServiceControl::QueryServiceStatus(SC_HANDLE aService, SERVICE_STATUS& aStatus) {
  THandle* service = Find(aService, false, SERVICE_QUERY_STATUS);
  return service != nullptr && QueryStatus(*service, aStatus);
}

namespace {

// Rows of ListUnits / ListUnitsByNames: a(ssssssouso).
struct TListedUnit {
  QString Name;
  QString Description;
  QString LoadState;
  QString ActiveState;
  QString Path;
  QString JobType;
};

// The caller must have checked that the reply is not an error, since its first argument is read
// directly.
std::vector<TListedUnit> ListedUnitsOf(const QDBusMessage& aReply) {
  std::vector<TListedUnit> units;
  const QDBusArgument argument = aReply.arguments().at(0).value<QDBusArgument>();
  argument.beginArray();
  while (!argument.atEnd()) {
    TListedUnit unit;
    QString subState, following, jobPath;
    QDBusObjectPath path, job;
    uint jobId = 0;
    argument.beginStructure();
    argument >> unit.Name >> unit.Description >> unit.LoadState >> unit.ActiveState >> subState >>
        following >> path >> jobId >> unit.JobType >> job;
    argument.endStructure();
    unit.Path = path.path();
    // CurrentStateOf takes any non-empty type as a pending job, so the text must be empty when the
    // id says there is none.
    if (jobId == 0) {
      unit.JobType.clear();
    }
    units.push_back(std::move(unit));
  }
  argument.endArray();
  return units;
}

}  // namespace

namespace {

// The status of every listed service unit; the properties that ListUnits does not
// carry are asked for all at once, for the units that are not stopped.
template <typename TRow>
std::vector<TRow> RowsOf(std::vector<TListedUnit> aUnits, QDBusConnection& aConnection,
                         bool aCanFreeze) {
  // The three vectors run in step: index i is the same unit in all of them. A unit must therefore
  // be skipped before the first push.
  std::vector<TRow> rows;
  std::vector<QDBusPendingCall> pending;
  std::vector<TUnitState> states;
  for (const TListedUnit& unit : aUnits) {
    const std::string name = Std(unit.Name);
    if (!IsListedService(name) || unit.LoadState == QLatin1String("not-found")) {
      continue;
    }
    TRow row;
    row.Service = ServiceOf(name);
    row.Display = unit.Description.isEmpty() ? row.Service : Std(unit.Description);
    TUnitState state;
    state.ActiveState = Std(unit.ActiveState);
    state.JobType = Std(unit.JobType);
    // A stopped unit needs no further properties, as StatusOf gives it no controls and the freezer
    // state matters for active units. The entries that EnumServicesStatus adds for unloaded files
    // have no object path, and this test keeps them out of the calls.
    if (state.ActiveState != "inactive" && state.ActiveState != "failed") {
      QDBusMessage message = QDBusMessage::createMethodCall(kSystemd, unit.Path, kProperties,
                                                            QStringLiteral("GetAll"));
      message.setArguments({kUnit});
      pending.push_back(aConnection.asyncCall(message));
    } else {
      // Holds the place of a unit that is not asked about. The empty message is not a
      // ReplyMessage, so the second loop leaves the state as it is.
      pending.emplace_back(QDBusPendingCall::fromCompletedCall(QDBusMessage()));
    }
    rows.push_back(std::move(row));
    states.push_back(std::move(state));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    QDBusPendingCall& call = pending[i];
    // The requests all went out in the first loop, so systemd can work on the later ones while
    // this waits for the first.
    call.waitForFinished();
    if (call.reply().type() == QDBusMessage::ReplyMessage) {
      const TUnitState read = UnitStateOf(PropertiesOf(call.reply()));
      // Just these three are taken over; ActiveState and JobType keep the values of the unit list.
      // If the call failed, the unit is still listed, but without controls.
      states[i].FreezerState = read.FreezerState;
      states[i].CanStop = read.CanStop;
      states[i].CanFreeze = read.CanFreeze;
    }
    rows[i].Status = StatusOf(states[i], aCanFreeze);
  }
  return rows;
}

}  // namespace

// Copies those rows from aFirst on that fit whole into the buffer. aNext is the index of the first
// row left over, and aBytesNeeded is the size of the rest, not of the whole: rows of 80, 90 and
// 100 bytes and a buffer of 200 give aReturned 2, aNext 2, aBytesNeeded 100 and ERROR_MORE_DATA.
bool TSystemdServiceControl::Pack(const std::vector<TUnitRow>& aRows, std::uint32_t aFirst,
                                  ENUM_SERVICE_STATUS* aBuffer, std::uint32_t aBufSize,
                                  std::uint32_t& aBytesNeeded, std::uint32_t& aReturned,
                                  std::uint32_t& aNext) {
  // Records first, then their texts, as the Windows API lays them out.
  auto sizeOf = [](const TUnitRow& aRow) {
    // The fixed record plus both texts with their terminating nulls. The copying below writes
    // exactly this much for a row, so the two must be changed together.
    return static_cast<std::uint32_t>(sizeof(ENUM_SERVICE_STATUS) + aRow.Service.size() + 1 +
                                      aRow.Display.size() + 1);
  };
  std::uint32_t used = 0;
  std::uint32_t count = 0;
  std::size_t i = aFirst;
  // Stops at the first row that does not fit, even if a later and shorter one would, because aNext
  // can name just one point to resume from.
  while (i < aRows.size() && used + sizeOf(aRows[i]) <= aBufSize) {
    used += sizeOf(aRows[i]);
    ++count;
    ++i;
  }
  if (aBuffer != nullptr && count > 0) {
    // The texts begin behind the last record used, so count must be final before anything is
    // copied.
    char* text = reinterpret_cast<char*>(aBuffer + count);
    for (std::uint32_t k = 0; k < count; ++k) {
      const TUnitRow& row = aRows[aFirst + k];
      ENUM_SERVICE_STATUS& record = aBuffer[k];
      std::memcpy(text, row.Service.c_str(), row.Service.size() + 1);
      // Points into the caller's own buffer, so the names last as long as that buffer and are not
      // to be freed one by one.
      record.lpServiceName = text;
      text += row.Service.size() + 1;
      std::memcpy(text, row.Display.c_str(), row.Display.size() + 1);
      record.lpDisplayName = text;
      text += row.Display.size() + 1;
      record.ServiceStatus = row.Status;
    }
  } else {
    // Without a buffer nothing was delivered, whatever aBufSize says. Count and index go back, so
    // that the rest covers every row from aFirst on.
    count = 0;
    i = aFirst;
  }
  aReturned = count;
  aNext = static_cast<std::uint32_t>(i);
  std::uint32_t rest = 0;
  for (std::size_t k = i; k < aRows.size(); ++k) {
    rest += sizeOf(aRows[k]);
  }
  aBytesNeeded = rest;
  if (rest > 0) {
    return Fail(ERROR_MORE_DATA);
  }
  return Succeed();
}

bool TSystemdServiceControl::EnumServicesStatus(SC_HANDLE aManager, std::uint32_t aServiceType,
                                                std::uint32_t aServiceState,
                                                ENUM_SERVICE_STATUS* aServices,
                                                std::uint32_t aBufSize, std::uint32_t& aBytesNeeded,
                                                std::uint32_t& aServicesReturned,
                                                std::uint32_t& aResumeHandle) {
  aServicesReturned = 0;
  aBytesNeeded = 0;
  THandle* manager = Find(aManager, true, SC_MANAGER_ENUMERATE_SERVICE);
  if (manager == nullptr) {
    return false;
  }
  // At least one of the two states must be asked for, and type bits outside the mask are refused.
  if ((aServiceState & SERVICE_STATE_ALL) == 0 || (aServiceType & ~0x13Fu) != 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::vector<TUnitRow> rows;
  // A call without a buffer always looks afresh; one with a buffer is served
  // from the list its size query saw.
  if (aServices == nullptr || aBufSize == 0 || manager->HeldRows.empty()) {
    TBus& bus = *manager->Bus;
    const QDBusMessage loaded = bus.CallManager(QStringLiteral("ListUnits"));
    if (loaded.type() != QDBusMessage::ReplyMessage) {
      return FailCall(Std(loaded.errorName()), Std(loaded.errorMessage()));
    }
    // Asking for services only halves the time systemd spends on the file states.
    QDBusMessage files = bus.CallManager(QStringLiteral("ListUnitFilesByPatterns"),
                                         {QStringList(), QStringList{QStringLiteral("*.service")}});
    // An older systemd lacks the method with patterns. ListUnitFiles returns the same pairs of
    // path and state, but for all kinds of units, which IsListedService sorts out below.
    if (files.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
      files = bus.CallManager(QStringLiteral("ListUnitFiles"));
    }
    if (files.type() != QDBusMessage::ReplyMessage) {
      return FailCall(Std(files.errorName()), Std(files.errorMessage()));
    }
    std::vector<TListedUnit> units = ListedUnitsOf(loaded);
    std::vector<std::string> names;
    // The names of all loaded units go in, so that the loop over the files does not add a service
    // a second time.
    for (const TListedUnit& unit : units) {
      names.push_back(Std(unit.Name));
    }
    // Installed unit files that are not loaded are stopped services.
    const QDBusArgument argument = files.arguments().at(0).value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
      QString path, state;
      argument.beginStructure();
      argument >> path >> state;
      argument.endStructure();
      // The last part of the path is the unit's name: "/etc/systemd/system/cron.service" gives
      // "cron.service".
      const std::string name = Std(path.section(QLatin1Char('/'), -1));
      // An alias is a second name for a unit that has a file of its own and would list the same
      // service twice.
      if (state == QLatin1String("alias") || !IsListedService(name) ||
          std::find(names.begin(), names.end(), name) != names.end()) {
        continue;
      }
      TListedUnit unit;
      unit.Name = Q(name);
      // RowsOf turns away "not-found" alone, so this text lets the unit through, and "inactive"
      // makes it a stopped service without another question to systemd.
      unit.LoadState = QStringLiteral("stub");
      unit.ActiveState = QStringLiteral("inactive");
      names.push_back(name);
      units.push_back(std::move(unit));
    }
    argument.endArray();
    for (TUnitRow& row : RowsOf<TUnitRow>(std::move(units), bus.Connection, bus.CanFreeze)) {
      // StatusOf reports every unit as SERVICE_WIN32_OWN_PROCESS, so a request without that bit
      // succeeds with an empty list.
      if ((aServiceType & SERVICE_WIN32_OWN_PROCESS) != 0 &&
          WantedByFilter(aServiceState, row.Status.dwCurrentState)) {
        rows.push_back(std::move(row));
      }
    }
  } else {
    // These rows were filtered when they were gathered, and the filters of this call are not
    // applied again, so the call that fetches must ask for the same types and states as the size
    // query.
    rows = manager->HeldRows;
  }
  std::uint32_t next = 0;
  const bool complete =
      Pack(rows, aResumeHandle, aServices, aBufSize, aBytesNeeded, aServicesReturned, next);
  if (complete) {
    // The list has been delivered to its end, so it is dropped, and the next call begins anew at
    // row 0.
    manager->HeldRows.clear();
    aResumeHandle = 0;
    return true;
  }
  // Too small: keep the list for the call that comes with a buffer.
  const std::uint32_t error = fLastError;
  manager->HeldRows = std::move(rows);
  // An index into the held list. It keeps its meaning because the next call with a buffer reads
  // that same list.
  aResumeHandle = next;
  return Fail(error);
}

bool TSystemdServiceControl::QueryServiceConfig(SC_HANDLE aService, QUERY_SERVICE_CONFIG* aConfig,
                                                std::uint32_t aBufSize,
                                                std::uint32_t& aBytesNeeded) {
  THandle* service = Find(aService, false, SERVICE_QUERY_CONFIG);
  if (service == nullptr) {
    return false;
  }
  TBus& bus = *service->Bus;
  // Unit and Service are two interfaces of one object, hence two calls: start type, description
  // and dependencies come from the first, command and account from the second.
  const QDBusMessage unitReply = bus.GetAll(service->Path, kUnit);
  if (unitReply.type() != QDBusMessage::ReplyMessage) {
    return FailCall(Std(unitReply.errorName()), Std(unitReply.errorMessage()));
  }
  const QDBusMessage serviceReply = bus.GetAll(service->Path, kService);
  if (serviceReply.type() != QDBusMessage::ReplyMessage) {
    return FailCall(Std(serviceReply.errorName()), Std(serviceReply.errorMessage()));
  }
  const QVariantMap unit = PropertiesOf(unitReply);
  const QVariantMap properties = PropertiesOf(serviceReply);

  const std::string fileState = Std(unit.value(QStringLiteral("UnitFileState")).toString());
  // Holds for the file states not named below, such as "static": the unit is not enabled itself
  // but can still be started.
  std::uint32_t startType = SERVICE_DEMAND_START;
  if (fileState == "enabled" || fileState == "enabled-runtime") {
    startType = SERVICE_AUTO_START;
  } else if (fileState == "disabled" || fileState == "masked" || fileState == "masked-runtime") {
    startType = SERVICE_DISABLED;
  }
  const std::string binaryPath = CommandLineOf(properties.value(QStringLiteral("ExecStart")));
  std::string account = Std(properties.value(QStringLiteral("User")).toString());
  // systemd leaves User empty when the unit names none, and a system service then runs as root.
  if (account.empty()) {
    account = "root";
  }
  const std::string display = Std(unit.value(QStringLiteral("Description")).toString());
  // Names that each end in a null, with one more null to close the list: "a" and "b" give the five
  // bytes a, 0, b, 0, 0. Without names that closing null is all there is.
  std::string dependencies;
  for (const std::string& name : ServiceNamesOf(unit, {"Requires", "Wants"})) {
    dependencies += ServiceOf(name);
    dependencies += '\0';
  }
  dependencies += '\0';

  // The lone 1 is for the load order group. dependencies.size() gets no addition, since that text
  // already holds its nulls. The sum must match what the place calls below copy.
  const std::uint32_t needed =
      static_cast<std::uint32_t>(sizeof(QUERY_SERVICE_CONFIG) + binaryPath.size() + 1 + 1 +
                                 dependencies.size() + account.size() + 1 + display.size() + 1);
  // Set before the size test, so that a first call with a null or short buffer learns how much to
  // bring.
  aBytesNeeded = needed;
  if (aConfig == nullptr || aBufSize < needed) {
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  char* text = reinterpret_cast<char*>(aConfig + 1);
  // Copies a text to the next free byte and returns where it begins. A size of size() + 1 takes
  // along the null that std::string keeps behind its data.
  auto place = [&text](const std::string& aText, std::size_t aSize) {
    char* start = text;
    std::memcpy(text, aText.data(), aSize);
    text += aSize;
    return start;
  };
  *aConfig = QUERY_SERVICE_CONFIG{};
  aConfig->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  aConfig->dwStartType = startType;
  aConfig->dwErrorControl = SERVICE_ERROR_NORMAL;
  aConfig->lpBinaryPathName = place(binaryPath, binaryPath.size() + 1);
  aConfig->lpLoadOrderGroup = place(std::string(), 1);
  aConfig->lpDependencies = place(dependencies, dependencies.size());
  aConfig->lpServiceStartName = place(account, account.size() + 1);
  aConfig->lpDisplayName = place(display, display.size() + 1);
  return Succeed();
}

// Takes the names of the dependents from the unit's own properties and then asks for the states of
// them all in one call. Unlike EnumServicesStatus it holds no list between calls and cannot
// resume: a size query and the fetch after it each look afresh and pack from row 0.
bool TSystemdServiceControl::EnumDependentServices(SC_HANDLE aService, std::uint32_t aServiceState,
                                                   ENUM_SERVICE_STATUS* aServices,
                                                   std::uint32_t aBufSize,
                                                   std::uint32_t& aBytesNeeded,
                                                   std::uint32_t& aServicesReturned) {
  aServicesReturned = 0;
  aBytesNeeded = 0;
  THandle* service = Find(aService, false, SERVICE_ENUMERATE_DEPENDENTS);
  if (service == nullptr) {
    return false;
  }
  if ((aServiceState & SERVICE_STATE_ALL) == 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  TBus& bus = *service->Bus;
  const QDBusMessage reply = bus.GetAll(service->Path, kUnit);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    return FailCall(Std(reply.errorName()), Std(reply.errorMessage()));
  }
  // An enabled service is often wanted by a target such as multi-user.target; ServiceNamesOf drops
  // those, and only services remain.
  const std::vector<std::string> names =
      ServiceNamesOf(PropertiesOf(reply), {"RequiredBy", "WantedBy"});
  std::vector<TUnitRow> rows;
  // Without dependents systemd is not asked again, and Pack succeeds with no rows.
  if (!names.empty()) {
    QStringList list;
    for (const std::string& name : names) {
      list.push_back(Q(name));
    }
    const QDBusMessage listed = bus.CallManager(QStringLiteral("ListUnitsByNames"), {list});
    if (listed.type() != QDBusMessage::ReplyMessage) {
      return FailCall(Std(listed.errorName()), Std(listed.errorMessage()));
    }
    for (TUnitRow& row : RowsOf<TUnitRow>(ListedUnitsOf(listed), bus.Connection, bus.CanFreeze)) {
      if (WantedByFilter(aServiceState, row.Status.dwCurrentState)) {
        rows.push_back(std::move(row));
      }
    }
  }
  std::uint32_t next = 0;
  if (aServices == nullptr) {
    aBufSize = 0;
  }
  return Pack(rows, 0, aServices, aBufSize, aBytesNeeded, aServicesReturned, next);
}

bool TSystemdServiceControl::StartService(SC_HANDLE aService, std::uint32_t aNumArgs,
                                          const char** /*aArgs*/) {
  THandle* service = Find(aService, false, SERVICE_START);
  if (service == nullptr) {
    return false;
  }
  if (aNumArgs != 0) {
    return Fail(ERROR_INVALID_PARAMETER, "systemd starts units without arguments.");
  }
  SERVICE_STATUS status;
  if (!QueryStatus(*service, status)) {
    return false;
  }
  // systemd accepts StartUnit for a unit that already runs and reports success, so the Windows
  // error has to be found here. Paused and pending states count as running too.
  if (status.dwCurrentState != SERVICE_STOPPED) {
    return Fail(ERROR_SERVICE_ALREADY_RUNNING);
  }
  // "replace" lets the new job take the place of a conflicting one that is queued. The reply comes
  // when the job is queued and not when the service runs, so a caller follows the start with
  // QueryServiceStatus.
  const QDBusMessage reply = service->Bus->CallManager(
      QStringLiteral("StartUnit"), {Q(service->Unit), QStringLiteral("replace")}, true);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    return FailCall(Std(reply.errorName()), Std(reply.errorMessage()));
  }
  return Succeed();
}

bool TSystemdServiceControl::ControlService(SC_HANDLE aService, std::uint32_t aControl,
                                            SERVICE_STATUS& aStatus) {
  // The right depends on the control, so it is settled before the handle is looked up. Interrogate
  // leaves method empty and does no more than query the status.
  std::uint32_t right = SERVICE_INTERROGATE;
  QString method;
  switch (aControl) {
    case SERVICE_CONTROL_STOP:
      right = SERVICE_STOP;
      method = QStringLiteral("StopUnit");
      break;
    case SERVICE_CONTROL_PAUSE:
      right = SERVICE_PAUSE_CONTINUE;
      method = QStringLiteral("FreezeUnit");
      break;
    case SERVICE_CONTROL_CONTINUE:
      right = SERVICE_PAUSE_CONTINUE;
      method = QStringLiteral("ThawUnit");
      break;
    case SERVICE_CONTROL_INTERROGATE:
      break;
    default:
      return Fail(ERROR_INVALID_SERVICE_CONTROL);
  }
  THandle* service = Find(aService, false, right);
  if (service == nullptr) {
    return false;
  }
  SERVICE_STATUS status;
  if (!QueryStatus(*service, status)) {
    return false;
  }
  if (aControl != SERVICE_CONTROL_INTERROGATE) {
    if (status.dwCurrentState == SERVICE_STOPPED) {
      return Fail(ERROR_SERVICE_NOT_ACTIVE);
    }
    const std::uint32_t accept =
        aControl == SERVICE_CONTROL_STOP ? SERVICE_ACCEPT_STOP : SERVICE_ACCEPT_PAUSE_CONTINUE;
    // Tested before the call below, which may ask the user for a password, so that nobody is
    // prompted for a control that the unit cannot carry out.
    if ((status.dwControlsAccepted & accept) == 0) {
      return Fail(ERROR_INVALID_SERVICE_CONTROL,
                  aControl == SERVICE_CONTROL_STOP
                      ? "systemd: the unit cannot be stopped (CanStop is false)."
                      : "systemd: the unit cannot be frozen here (freezing needs CanFreeze and "
                        "the unified cgroup hierarchy).");
    }
    QVariantList arguments{Q(service->Unit)};
    // StopUnit takes a job mode after the name. FreezeUnit and ThawUnit take the name alone, and
    // another argument would not match their signature.
    if (aControl == SERVICE_CONTROL_STOP) {
      arguments.push_back(QStringLiteral("replace"));
    }
    const QDBusMessage reply = service->Bus->CallManager(method, arguments, true);
    if (reply.type() != QDBusMessage::ReplyMessage) {
      return FailCall(Std(reply.errorName()), Std(reply.errorMessage()));
    }
    // Asked again, so that the caller sees the effect of the control, for example
    // SERVICE_STOP_PENDING, and not the state before it.
    if (!QueryStatus(*service, status)) {
      return false;
    }
  }
  // Written last, so aStatus is unchanged when the call fails.
  aStatus = status;
  return Succeed();
}

bool TSystemdServiceControl::ChangeServiceConfig(
    SC_HANDLE aService, std::uint32_t aServiceType, std::uint32_t aStartType,
    std::uint32_t aErrorControl, const char* aBinaryPathName, const char* aLoadOrderGroup,
    std::uint32_t* aTagId, const char* aDependencies, const char* aServiceStartName,
    const char* aPassword, const char* aDisplayName) {
  THandle* service = Find(aService, false, SERVICE_CHANGE_CONFIG);
  if (service == nullptr) {
    return false;
  }
  // The other fields must all be at their "no change" values. A request that sets one of them
  // fails as a whole before anything is changed, even if its start type could have been applied.
  const bool onlyStartType = aServiceType == SERVICE_NO_CHANGE &&
                             aErrorControl == SERVICE_NO_CHANGE && aBinaryPathName == nullptr &&
                             aLoadOrderGroup == nullptr && aTagId == nullptr &&
                             aDependencies == nullptr && aServiceStartName == nullptr &&
                             aPassword == nullptr && aDisplayName == nullptr;
  if (!onlyStartType) {
    return Fail(ERROR_INVALID_PARAMETER, "Only the start type of a systemd unit can be changed.");
  }
  if (aStartType == SERVICE_NO_CHANGE) {
    return Succeed();
  }
  const QStringList units{Q(service->Unit)};
  QDBusMessage reply;
  if (aStartType == SERVICE_AUTO_START) {
    // The first false makes the links outlast a reboot; the second keeps links that point to other
    // units from being replaced.
    reply =
        service->Bus->CallManager(QStringLiteral("EnableUnitFiles"), {units, false, false}, true);
  } else if (aStartType == SERVICE_DEMAND_START || aStartType == SERVICE_DISABLED) {
    // systemd has one way to take a unit out of the boot, so both start types come down to
    // removing its links.
    reply = service->Bus->CallManager(QStringLiteral("DisableUnitFiles"), {units, false}, true);
  } else {
    return Fail(ERROR_INVALID_PARAMETER, "systemd units have no boot or system start.");
  }
  if (reply.type() != QDBusMessage::ReplyMessage) {
    return FailCall(Std(reply.errorName()), Std(reply.errorMessage()));
  }
  // The calls above change links on disk, and the reload makes the manager read them again. If it
  // fails, the error is returned although the links have already changed.
  reply = service->Bus->CallManager(QStringLiteral("Reload"), {}, true);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    return FailCall(Std(reply.errorName()), Std(reply.errorMessage()));
  }
  return Succeed();
}

// The lock lives in this object: it keeps out a second LockServiceDatabase here, and systemd is
// not told. fLock is 0 while free and otherwise holds the number that must come back to
// UnlockServiceDatabase.
SC_LOCK TSystemdServiceControl::LockServiceDatabase(SC_HANDLE aManager) {
  if (Find(aManager, true, SC_MANAGER_LOCK) == nullptr) {
    return nullptr;
  }
  if (fLock != 0) {
    Fail(ERROR_SERVICE_DATABASE_LOCKED);
    return nullptr;
  }
  fLock = fNextHandle++;
  Succeed();
  return reinterpret_cast<SC_LOCK>(fLock);
}

bool TSystemdServiceControl::UnlockServiceDatabase(SC_LOCK aLock) {
  // The null test is needed because fLock is 0 while nothing is locked; a null lock would match it
  // and pass for a valid unlock.
  if (aLock == nullptr || reinterpret_cast<std::uintptr_t>(aLock) != fLock) {
    return Fail(ERROR_INVALID_SERVICE_LOCK);
  }
  fLock = 0;
  return Succeed();
}

}  // namespace zorb
