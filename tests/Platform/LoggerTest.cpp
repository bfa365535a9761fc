/*
 * Attaches an output to the shared logger and checks what arrives: nothing lost, one thread's
 * records in order, and delivery on a thread other than the caller's. Records are handed over
 * asynchronously, so the first test calls Flush() before it detaches or reads the output. The
 * second test counts what four concurrent writers produce.
 */
#include "Platform/Logger.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <thread>

#include "support/TestSupport.h"

namespace zorb {
namespace {

// Remembers the level, text and delivering thread of every record.
class RecordingOutput : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> Lines;
  std::vector<std::thread::id> Threads;

 protected:
  void sink_it_(const spdlog::details::log_msg& aMsg) override {
    // base_sink holds its mutex around this call, so the vectors need no lock of their own.
    Lines.push_back(std::string(spdlog::level::to_string_view(aMsg.level).data()) + " " +
                    std::string(aMsg.payload.data(), aMsg.payload.size()));
    Threads.push_back(std::this_thread::get_id());
  }
  void flush_() override {}
};

TEST(LoggerTest, DeliversRecordsInOrderOffTheCallersThread) {
  Log().Info("before any output");  // goes nowhere, harmlessly
  Log().Flush();
  auto output = std::make_shared<RecordingOutput>();
  Log().AddOutput(output);
  for (int i = 0; i < 1000; ++i) {
    Log().Info("line " + std::to_string(i));
  }
  Log().Error("failure");
  Log().Flush();
  Log().RemoveOutput(output);
  Log().Info("after removal");
  Log().Flush();

  // 1000 info lines and the error; the records logged before AddOutput() and after RemoveOutput()
  // must not be among them.
  ASSERT_EQ(output->Lines.size(), 1001u);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(output->Lines[i], "info line " + std::to_string(i));
  }
  EXPECT_EQ(output->Lines.back(), "error failure");
  for (const auto& id : output->Threads) {
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(LoggerTest, RecordsFromManyThreadsAllArrive) {
  test::LogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i)
        Log().Info("t" + std::to_string(t));
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(capture.Lines().size(), 2000u);
}

}  // namespace
}  // namespace zorb
