/*
 * Runs the server process from its command line to its exit code. RunZorbdb deals with help,
 * version and uninstall before it reads the configuration, then either installs the service or
 * sets up signals and the log and calls Serve. Serve claims the socket, opens the engine, starts
 * HTTP and the backup schedule, and waits for a signal. It then stops HTTP, backups and engine in
 * that order, since the first two use the engine.
 */
#include "Server/appserver/ZorbdbProgram.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "Platform/Logger.h"
#include "Platform/ProjectVersion.h"
#include "Platform/SocketFolder.h"
#include "Server/appserver/ApiRouter.h"
#include "Server/appserver/BackupSchedule.h"
#include "Server/appserver/EngineHost.h"
#include "Server/appserver/HttpServer.h"
#include "Server/appserver/ResourceRoutes.h"
#include "Server/appserver/ServerArguments.h"
#include "Server/appserver/ServerConfig.h"
#include "Server/appserver/ServerLog.h"
#include "Server/appserver/ServiceInstaller.h"
#include "Server/appserver/ShutdownSignals.h"
#include "Server/appserver/SystemdNotify.h"

namespace zorb::server {

namespace {

// Requests in flight at a stop get this long to be answered.
constexpr std::chrono::seconds kShutdownGrace{10};

THttpLimits LimitsOf(const TServerSettings& aSettings) {
  THttpLimits limits;
  limits.MaxConnections = aSettings.MaxConnections;
  limits.MaxBodyBytes = aSettings.MaxRequestBytes;
  limits.IdleTimeout = aSettings.IdleTimeout;
  limits.RequestTimeout = aSettings.RequestTimeout;
  return limits;
}

// The runtime folder's API socket, claimed; empty (and logged why) when it
// cannot be.
std::string ClaimApiSocket(TSocketNameLock& aLock) {
  const std::string folder = DefaultSocketFolder();
  if (folder.empty()) {
    Log().Error(
        "The API socket has no folder: set XDG_RUNTIME_DIR, or run as the service "
        "(RuntimeDirectory=zorb)");
    return {};
  }
  const std::string path = folder + "/" + kApiSocketName;
  // The folder is checked before the lock is tried, so nothing is claimed in a folder that was
  // refused.
  if (const std::string problem = PrepareSocketFolder(folder); !problem.empty()) {
    Log().Error("The API socket " + path + " is not safe: " + problem);
    return {};
  }
  // The lock object belongs to Serve, which keeps it until it returns; a second server on the same
  // path ends here, before it opens a database.
  if (!aLock.Take(path)) {
    Log().Error("The API socket " + path + " is in use by another zorbdb");
    return {};
  }
  return path;
}

int Serve(const TServerSettings& aSettings, bool aVerbose, TShutdownSignals& aSignals) {
  Log().Info("zorbdb " + std::string(kProjectVersion) + " starts on " + aSettings.DatabasePath);
  if (aVerbose) {
    for (const std::string& line : DescribeSettings(aSettings))
      Log().Info("Configuration: " + line);
  }
  // The socket first: a server that cannot listen touches no database.
  TSocketNameLock socketLock;
  const std::string socketPath = ClaimApiSocket(socketLock);
  if (socketPath.empty())
    return kExitFailed;
  // Held by pointer so that shutdown can destroy the engine at a chosen point, ahead of the last
  // log line.
  std::unique_ptr<TEngineHost> engine;
  try {
    engine = std::make_unique<TEngineHost>(
        TEngineOptions{aSettings.DatabasePath, aSettings.EffectiveBackupsFolder(),
                       aSettings.PepperFile, aSettings.AdminPasswordFile, aSettings.PoolSize});
  } catch (const EStartRefused& e) {
    // Only a refused start is handled here; other exceptions travel up to RunZorbdb, which logs
    // them and returns the same exit code.
    Log().Error(e.what());
    return kExitFailed;
  }
  // Sessions live in this process's memory: a restart ends them.
  TApiSessions sessions(aSettings.SessionLifetime);
  // Every route behind the login that the router does not answer itself.
  const TResourceHandler resources = [policy = aSettings.PasswordPolicy](
                                         const THttpRequest& aRequest, const TApiCaller& aCaller) {
    return HandleResourceRequest(aRequest, aCaller, policy);
  };
  const TApiRouter router(
      {std::string(kProjectVersion), engine->Facts().SchemaVersion, engine->Facts().Engine},
      sessions, resources);
  // The handler refers to the router, which was built with the sessions and resources. Declared
  // after all of them, the server is destroyed first, on the early return below too.
  THttpServer http([&router](const THttpRequest& aRequest) { return router.Handle(aRequest); },
                   aSettings.WorkerThreads, LimitsOf(aSettings));
  std::string listening = "unix:" + socketPath;
  try {
    http.ListenUnix(socketPath);
    if (aSettings.Tcp) {
      // The log shows the port ListenTls returns, not the configured number.
      const unsigned short port = http.ListenTls(aSettings.Tcp->Host, aSettings.Tcp->Port,
                                                 {aSettings.TlsCertificate, aSettings.TlsKey});
      listening += " and https://" + aSettings.Tcp->Host + ":" + std::to_string(port);
    }
  } catch (const std::exception& e) {
    Log().Error(e.what());
    return kExitFailed;
  }
  // Requests are served only once every listener is open, so a failed TLS setup ends the start
  // before that.
  http.Start();
  Log().Info("The API listens on " + listening);

  // Declared before the scheduler that is given it, so it is destroyed later.
  TSystemScheduleClock clock;
  std::optional<TBackupScheduler> backups;
  // Without a backup time the optional stays empty and the reset at shutdown does nothing.
  if (aSettings.BackupTime) {
    const TBackupPlan plan{*aSettings.BackupTime, aSettings.BackupsKept,
                           aSettings.EffectiveBackupsFolder()};
    backups.emplace(
        plan, [&engine] { return engine->Backup(); }, clock);
  }
  // Sent only now, so systemd does not count the service as started while a step above can still
  // fail.
  NotifyReady("Serving " + aSettings.DatabasePath + "; API on " + listening);

  const int signal = aSignals.Wait();
  Log().Info(std::string("Stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
  NotifyStopping();
  // Comes first, while the engine still exists, because requests in flight may need it to finish.
  http.Stop(kShutdownGrace);
  // The backup callback reaches the engine through a reference to its pointer, so the scheduler
  // has to go before the engine is reset.
  backups.reset();
  engine.reset();
  Log().Info("zorbdb stopped");
  return kExitStopped;
}

// What /install writes into the unit: this program with the switches that
// chose its database and configuration, and the folders it must write in.
TServiceInstallation InstallationOf(const TServerArguments& aArguments,
                                    const TServerSettings& aSettings) {
  TServiceInstallation installation;
  // The link gives the real path of the running program, however it was started.
  installation.Program = std::filesystem::read_symlink("/proc/self/exe").string();
  // Made absolute because the service does not start in the folder where the installer ran.
  // Without the switch nothing is written, and the service falls back to the default file.
  if (aArguments.ConfigFile)
    installation.Arguments.push_back(
        "-config:" + std::filesystem::absolute(*aArguments.ConfigFile).lexically_normal().string());
  // The path is already absolute: RunZorbdb resolved it before calling.
  if (aArguments.Database)
    installation.Arguments.push_back("-database:" + aSettings.DatabasePath);
  // The whole folder is listed, not just the file, as SQLite creates its journal files beside the
  // database. For /srv/data/z.db that is /srv/data.
  installation.WritableFolders = {
      std::filesystem::path(aSettings.DatabasePath).parent_path().string(),
      aSettings.EffectiveBackupsFolder()};
  return installation;
}

}  // namespace

int RunZorbdb(const std::vector<std::string>& aArgs) {
  TServerArguments arguments;
  TServerSettings settings;
  try {
    arguments = ParseServerArguments(aArgs);
    if (arguments.Action == TServerAction::Help) {
      std::cout << ServerUsage();
      return kExitStopped;
    }
    if (arguments.Action == TServerAction::Version) {
      std::cout << "zorbdb " << kProjectVersion << '\n';
      return kExitStopped;
    }
    // Uninstalling needs no configuration, also not a broken one.
    if (arguments.Action == TServerAction::Uninstall)
      return RunServiceInstaller(false, {}, std::cout, std::cerr);
    settings = ReadServerConfigFile(arguments.ConfigFile.value_or(std::string(kDefaultConfigFile)),
                                    !arguments.ConfigFile);
  } catch (const EUsageError& e) {
    std::cerr << "zorbdb: " << e.what() << "\nTry 'zorbdb --help'.\n";
    return kExitUsage;
  } catch (const EConfigError& e) {
    std::cerr << "zorbdb: " << e.what() << '\n';
    return kExitUsage;
  }
  // Applied after the file is read, so the switch wins. Run in /srv, data/z.db becomes
  // /srv/data/z.db.
  if (arguments.Database)
    settings.DatabasePath = std::filesystem::absolute(*arguments.Database).lexically_normal();
  if (arguments.Action == TServerAction::Install)
    return RunServiceInstaller(true, InstallationOf(arguments, settings), std::cout, std::cerr);

  // Before any thread: every thread made from here on leaves the signals to Wait.
  TShutdownSignals signals;
  const spdlog::sink_ptr output = NewServerLogOutput(StandardErrorIsJournal());
  Log().AddOutput(output);
  // Stays at failed unless Serve returns, so an exception cannot end as success.
  int exitCode = kExitFailed;
  try {
    exitCode = Serve(settings, arguments.Verbose, signals);
  } catch (const std::exception& e) {
    Log().Error(std::string("zorbdb failed: ") + e.what());
  }
  // Flushed before the output is removed, so the last messages still reach it.
  Log().Flush();
  Log().RemoveOutput(output);
  return exitCode;
}

}  // namespace zorb::server
