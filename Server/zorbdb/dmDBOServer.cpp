#include "Server/zorbdb/dmDBOServer.h"

#include <sqlite3.h>

#include "Platform/Exceptions.h"
#include "Platform/Logger.h"
#include "Server/zorbdb/u_ServerModel.h"

namespace zorb {

namespace {

TDBOServer* gDBOServer = nullptr;

[[noreturn]] void RaiseNotAvailable(const char* aOperation) {
  throw Exception(std::string("The engine operation ") + aOperation + " is not available yet");
}

}  // namespace

TDBOServer& TDBOServer::GetSingleton() {
  if (!gDBOServer)
    gDBOServer = new TDBOServer();
  return *gDBOServer;
}

IomDBEngine* TDBOServer::GetDBEngine() {
  return &GetSingleton();
}

void TDBOServer::FreeSingleton() {
  delete gDBOServer;
  gDBOServer = nullptr;
}

TDBOServer::TDBOServer() {
  ClientsPipeServer.OnPipeConnect = [this](TPipeServer& aSender, HPIPE aPipe) {
    ClientsPipeServerPipeConnect(aSender, aPipe);
  };
  ClientsPipeServer.OnPipeDisconnect = [this](TPipeServer& aSender, HPIPE aPipe) {
    ClientsPipeServerPipeDisconnect(aSender, aPipe);
  };
  DataModuleCreate();
}

TDBOServer::~TDBOServer() {
  DataModuleDestroy();
  FDConnection1.Close();
}

void TDBOServer::DataModuleCreate() {
  if (!ConnectionManager().FindConnectionDef(kConnectionDefName)) {
    ConnectionManager().AddConnectionDef(
        kConnectionDefName, "SQLite",
        {"database=" + TServerModel::GetSingleton().Config().DatabaseName, "Pooled=True",
         "Synchronous=Full", "SharedCache=False"});
  }
  FDConnection1.SetConnectionDefName(kConnectionDefName);
  FDConnection1.Open();
  fDBOLock = std::make_unique<std::mutex>();
  DBEngine = this;
  try {
    ClientsPipeServer.SetActive(true);
    if (!ClientsPipeServer.Listening()) {
      Log().Info(std::string("Client pipe ") + kPipeName +
                 " is in use by another process; this engine does not listen on it");
    }
    const auto query = NewQuery();
    query->Open("select sqlite_version();");
    Log().Info("SQLite version " + query->Fields(0).AsString());
  } catch (...) {
    ClientsPipeServer.SetActive(false);
    DBEngine = nullptr;
    throw;
  }
  Log().Info("Created TDBOServer Instance");
}

void TDBOServer::DataModuleDestroy() {
  ClientsPipeServer.SetActive(false);
  fDBOLock.reset();
  DBEngine = nullptr;
  Log().Info("Destroyed TDBOServer Instance");
}

void TDBOServer::CloseDatabase() {
  if (FDConnection1.Connected())
    FDConnection1.Close();
}

std::unique_ptr<TDBQuery> TDBOServer::NewQuery() {
  return std::make_unique<TDBQuery>(FDConnection1);
}

std::unique_ptr<TDBCommand> TDBOServer::NewCommand() {
  return std::make_unique<TDBCommand>(FDConnection1);
}

void TDBOServer::ClientsPipeServerPipeConnect(TPipeServer& Sender, HPIPE Pipe) {
  Log().Info("+Client connected " + std::to_string(Pipe) +
             " count = " + std::to_string(Sender.ClientCount()));
}

void TDBOServer::ClientsPipeServerPipeDisconnect(TPipeServer& Sender, HPIPE Pipe) {
  Log().Info("-Client disconnected " + std::to_string(Pipe) +
             " count = " + std::to_string(Sender.ClientCount()));
}

int TDBOServer::Count(TOmObject*, IOmDBCriteriaPtr) {
  RaiseNotAvailable("Count");
}

void TDBOServer::Query(TOmObject*, std::int64_t) {
  RaiseNotAvailable("Query");
}

void TDBOServer::Query(TOmObject*, const TGUID&) {
  RaiseNotAvailable("Query");
}

void TDBOServer::Query(TOmObject*, IOmDBCriteriaPtr) {
  RaiseNotAvailable("Query");
}

void TDBOServer::Query(TomObjectSet*, IOmDBCriteriaPtr, const TomPropArray&, int) {
  RaiseNotAvailable("Query");
}

void TDBOServer::Update(TOmObject*) {
  RaiseNotAvailable("Update");
}

void TDBOServer::Update(TomObjectSet*) {
  RaiseNotAvailable("Update");
}

void TDBOServer::Delete(TOmObject*) {
  RaiseNotAvailable("Delete");
}

void TDBOServer::Delete(TomObjectSet*) {
  RaiseNotAvailable("Delete");
}

// No command is known yet; an unknown command does nothing and answers false.
bool TDBOServer::Pragma(const std::string&, const std::string&, TomObjectSet*) {
  return false;
}

}  // namespace zorb
