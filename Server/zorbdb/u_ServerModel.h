// The server configuration and its process-wide holder, through which a host
// names the SQLite database file before it creates the engine.
#pragma once

#include <string>

namespace zorb {

struct TServerConfig {
  std::string DatabaseName;  // empty until a host sets it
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

 private:
  TServerModel() = default;

  TServerConfig fConfig;
};

}  // namespace zorb
