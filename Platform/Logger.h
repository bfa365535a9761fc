// The process-wide logger: levels Info and Error, no output attached by
// default. Hosts and tests attach outputs (spdlog sinks); records reach the
// outputs on a background thread, in the order they were logged.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <spdlog/sinks/sink.h>

namespace spdlog {
class async_logger;
namespace details {
class thread_pool;
}
namespace sinks {
template <typename Mutex>
class dist_sink;
}
}  // namespace spdlog

namespace zorb {

class TLogger {
 public:
  TLogger();
  ~TLogger();
  TLogger(const TLogger&) = delete;
  TLogger& operator=(const TLogger&) = delete;

  void Info(const std::string& aMessage);
  void Error(const std::string& aMessage);

  void AddOutput(const spdlog::sink_ptr& aOutput);
  void RemoveOutput(const spdlog::sink_ptr& aOutput);

  // Returns once every record logged before the call has reached the outputs.
  void Flush();

 private:
  class FlushBarrier;

  std::shared_ptr<spdlog::details::thread_pool> fPool;
  std::shared_ptr<spdlog::sinks::dist_sink<std::mutex>> fOutputs;
  std::shared_ptr<FlushBarrier> fBarrier;
  std::shared_ptr<spdlog::async_logger> fLogger;
};

TLogger& Log();

// An output writing "<time> [info|error] <message>" lines to standard error.
spdlog::sink_ptr NewConsoleLogOutput();

}  // namespace zorb
