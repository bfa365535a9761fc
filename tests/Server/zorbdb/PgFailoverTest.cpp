// The engine across a failover: its primary stops dead while writers are at
// work, the synchronous standby is promoted, and the engine finds it through
// its multi-host URI. Nothing the engine reported written is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "Platform/Exceptions.h"
#include "Platform/TextConversions.h"
#include "Server/zorbdb/EngineFixture.h"
#include "Server/zorbdb/EngineRecords.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "support/PgCluster.h"

namespace zorb {
namespace {

using test::PgCluster;
using test::TomWidget;

TEST(PgFailoverTest, EveryAcknowledgedWriteIsOnThePromotedStandbyAndWritingGoesOn) {
  PgCluster primary;
  primary.CreateDatabase("failover");
  test::RunSchemaScript(primary.Uri("failover"), test::EngineSchema(TDBDialect::PostgreSQL));
  const std::unique_ptr<PgCluster> standby = primary.MakeStandby(true);
  const std::string uri = PgCluster::MultiHostUri(primary, *standby, "failover");
  ASSERT_NE(uri.find("target_session_attrs=read-write"), std::string::npos) << uri;

  const test::EngineOnServer opened(uri, 3);
  TDBOServer& engine = opened.Engine();

  constexpr int kWriters = 3;
  constexpr int kAfterFailover = 20;  // writes each writer makes on the new primary
  constexpr int kFailuresInARow = 50;
  std::mutex lock;
  std::set<std::string> acknowledged;  // GUIDs of the widgets the engine stored
  std::atomic<int> written{0};
  std::atomic<int> failed{0};
  std::atomic<bool> promoted{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      int afterFailover = 0;
      int failuresInARow = 0;
      for (int i = 0; afterFailover < kAfterFailover; ++i) {
        const bool late = promoted;
        TomWidget widget;
        widget.fName->SetValue("w" + std::to_string(w) + "-" + std::to_string(i));
        try {
          engine.Update(&widget);
        } catch (const EDatabaseError&) {
          // Cut off by the failover: it may or may not have been stored.
          ++failed;
          if (++failuresInARow == kFailuresInARow) {
            ADD_FAILURE() << "writer " << w << " failed " << kFailuresInARow << " times in a row";
            return;
          }
          continue;
        }
        failuresInARow = 0;
        {
          std::lock_guard guard(lock);
          acknowledged.insert(GuidToText(widget.fId->Value()));
        }
        ++written;
        if (late)
          ++afterFailover;
      }
    });
  }
  // The primary fails while writes are in flight.
  while (written < 30 && failed == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  primary.StopImmediately();
  standby->Promote();
  promoted = true;
  for (auto& writer : writers)
    writer.join();

  std::set<std::string> stored;
  std::istringstream rows(standby->Execute(
      "select string_agg(widget_id, ' ' order by widget_int) from widgets", "failover"));
  for (std::string guid; rows >> guid;)
    stored.insert(guid);
  RecordProperty("acknowledged", static_cast<int>(acknowledged.size()));
  RecordProperty("failed", failed.load());
  RecordProperty("stored", static_cast<int>(stored.size()));
  std::vector<std::string> lost;
  for (const std::string& guid : acknowledged) {
    if (!stored.contains(guid))
      lost.push_back(guid);
  }
  EXPECT_TRUE(lost.empty()) << lost.size() << " acknowledged writes are missing";
  EXPECT_GE(acknowledged.size(), static_cast<std::size_t>(30 + kWriters * kAfterFailover));
  // A write that failed may have been stored; no more than that.
  EXPECT_LE(stored.size(), acknowledged.size() + static_cast<std::size_t>(failed));
  TomWidget widget;
  EXPECT_EQ(engine.Count(&widget, nullptr), static_cast<int>(stored.size()));
}

}  // namespace
}  // namespace zorb
