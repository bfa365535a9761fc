/*
 * Passes log records through a bounded queue to a single worker thread, which writes them to the
 * attached outputs. fOutputs spreads each record over the sinks added at run time and starts with
 * none, so records go nowhere until AddOutput is called. Flush ties the caller to the worker: it
 * queues a request and sleeps until fBarrier has counted a flush.
 */
#include "Platform/Logger.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <condition_variable>
#include <mutex>

namespace zorb {

namespace {
constexpr std::size_t kQueueSize = 8192;
}

// The last sink of the logger: its flush runs on the worker thread after every
// record queued before the flush request, which is what Flush waits for.
class TLogger::FlushBarrier : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg&) override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
  void flush() override {
    std::lock_guard guard(fLock);
    ++fFlushes;
    fFlushed.notify_all();
  }

  unsigned long long Flushes() {
    std::lock_guard guard(fLock);
    return fFlushes;
  }

  // Comparing counts instead of waiting for a bare signal means a flush that finished early is not
  // missed: with aCount 4 and fFlushes already 5, this returns at once.
  void WaitBeyond(unsigned long long aCount) {
    std::unique_lock guard(fLock);
    fFlushed.wait(guard, [&] { return fFlushes > aCount; });
  }

 private:
  std::mutex fLock;
  std::condition_variable fFlushed;
  unsigned long long fFlushes = 0;
};

TLogger::TLogger()
    : fPool(std::make_shared<spdlog::details::thread_pool>(kQueueSize, 1)),
      fOutputs(std::make_shared<spdlog::sinks::dist_sink_mt>()),
      fBarrier(std::make_shared<FlushBarrier>()) {
  // The order matters: sinks are flushed in turn, so the barrier's count rises only after fOutputs
  // has been flushed.
  spdlog::sinks_init_list sinks{fOutputs, fBarrier};
  // With the block policy a full queue makes the logging thread wait instead of losing records.
  fLogger = std::make_shared<spdlog::async_logger>("zorb", sinks, fPool,
                                                   spdlog::async_overflow_policy::block);
  fLogger->set_level(spdlog::level::info);
}

TLogger::~TLogger() {
  // Lets the worker catch up before the members are destroyed.
  Flush();
}

void TLogger::Info(const std::string& aMessage) {
  fLogger->info(aMessage);
}

void TLogger::Error(const std::string& aMessage) {
  fLogger->error(aMessage);
}

void TLogger::AddOutput(const spdlog::sink_ptr& aOutput) {
  fOutputs->add_sink(aOutput);
}

void TLogger::RemoveOutput(const spdlog::sink_ptr& aOutput) {
  fOutputs->remove_sink(aOutput);
}

void TLogger::Flush() {
  // The count must be read before the request is queued; read afterwards, it could already include
  // this flush, and the wait might never end.
  const unsigned long long before = fBarrier->Flushes();
  fLogger->flush();
  fBarrier->WaitBeyond(before);
}

TLogger& Log() {
  // Built on the first call and destroyed at normal program exit, which runs the final Flush.
  static TLogger logger;
  return logger;
}

spdlog::sink_ptr NewConsoleLogOutput() {
  auto output = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  output->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %v");
  return output;
}

}  // namespace zorb
