// GET /v1/health over the API's Unix socket, as zorbdb serves it (the
// transport with 4 workers and the router, every request logged), from 1 and
// 8 keep-alive clients at once: requests per second of the transport alone,
// the floor under every API request.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "Server/appserver/ApiRouter.h"
#include "Server/appserver/HttpServer.h"
#include "support/HttpTestClient.h"

namespace {

using namespace zorb::server;

// One server for the program's life, its socket in a folder of its own.
class TBenchServer {
 public:
  TBenchServer()
      : fFolder(std::filesystem::temp_directory_path() /
                ("zorb-health-bench-" + std::to_string(getpid()))),
        fSessions(std::chrono::minutes(1)),
        fRouter({"bench", 1, "SQLite"}, fSessions,
                [](const THttpRequest&, const TApiCaller&) { return THttpResponse{}; }),
        fServer([this](const THttpRequest& aRequest) { return fRouter.Handle(aRequest); }, 4,
                THttpLimits{}) {
    std::filesystem::create_directories(fFolder);
    fServer.ListenUnix(SocketPath());
    fServer.Start();
  }
  ~TBenchServer() {
    fServer.Stop(std::chrono::seconds(1));
    std::filesystem::remove_all(fFolder);
  }
  std::string SocketPath() const { return (fFolder / "zorbdb.sock").string(); }

 private:
  std::filesystem::path fFolder;
  TApiSessions fSessions;
  TApiRouter fRouter;
  THttpServer fServer;
};

const std::string& SocketPath() {
  static TBenchServer server;
  static const std::string path = server.SocketPath();
  return path;
}

void BM_Health(benchmark::State& aState) {
  zorb::test::THttpTestClient client = zorb::test::THttpTestClient::Unix(SocketPath());
  for (auto _ : aState) {
    if (client.Request("GET", "/v1/health").Status != 200)
      aState.SkipWithError("not 200");
  }
  aState.SetItemsProcessed(aState.iterations());
}
BENCHMARK(BM_Health)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
