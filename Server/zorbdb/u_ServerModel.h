// The server configuration and its process-wide holder, through which a host
// names the database (a SQLite file or a PostgreSQL URI) before it creates the engine, and the
// folder its backups go to.
#pragma once

#include <string>

namespace zorb {

struct TServerConfig {
  std::string DatabaseName;                 // empty until a host sets it
  std::string BackupsFolder = "./backups";  // relative to the working folder unless absolute
  // Connections the engine keeps to a PostgreSQL database (SQLite: always one).
  int PoolSize = 4;
};

class TServerModel {
 public:
  // The process's model, created on first call.
  static TServerModel& GetSingleton();
  // Program end: frees the model (after the engine).
  static void FreeSingleton();

  // A copy: callers never hold on to the model's own configuration.
  TServerConfig Config() const { return fConfig; }
  void SetDatabaseName(const std::string& aName) { fConfig.DatabaseName = aName; }
  // Read when the engine is created.
  void SetPoolSize(int aSize) { fConfig.PoolSize = aSize; }
  // Read by every PerformBackup; set it before other threads use the engine.
  void SetBackupsFolder(const std::string& aFolder) { fConfig.BackupsFolder = aFolder; }

 private:
  TServerModel() = default;

  TServerConfig fConfig;
};

}  // namespace zorb
