#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>

#include <memory>

#include "support/PgCluster.h"

namespace zorb::test {
namespace {

// The tests' own server: started once per program, reachable only through
// the socket in its folder, with a fresh database on request.
TEST(PgClusterTest, StartsAServerThatTakesConnectionsToAFreshDatabase) {
  PgCluster& cluster = PgCluster::Shared();
  ASSERT_TRUE(cluster.Running());
  cluster.CreateDatabase("pgcluster_fresh");
  cluster.Execute("CREATE TABLE t (a int); INSERT INTO t VALUES (7)", "pgcluster_fresh");
  EXPECT_EQ(cluster.Execute("SELECT a FROM t", "pgcluster_fresh"), "7");
  // Made again, the database is empty.
  cluster.CreateDatabase("pgcluster_fresh");
  EXPECT_EQ(
      cluster.Execute("SELECT count(*) FROM pg_tables WHERE tablename = 't'", "pgcluster_fresh"),
      "0");
  EXPECT_EQ(cluster.Execute("SHOW listen_addresses"), "");
  EXPECT_EQ(cluster.Execute("SHOW fsync"), "off");
  struct stat socket {};
  EXPECT_EQ(
      ::stat((cluster.Folder() / (".s.PGSQL." + std::to_string(cluster.Port()))).c_str(), &socket),
      0);
}

// A standby follows its primary synchronously, and a promoted standby is
// where a read-write multi-host URI leads once the primary is gone.
TEST(PgClusterTest, PromotedStandbyTakesOverTheMultiHostUri) {
  PgCluster primary;
  primary.CreateDatabase("failover");
  primary.Execute("CREATE TABLE t (a int)", "failover");
  std::unique_ptr<PgCluster> standby = primary.MakeStandby();
  primary.Execute("INSERT INTO t VALUES (1)", "failover");
  EXPECT_EQ(standby->Execute("SELECT count(*) FROM t", "failover"), "1");
  const std::string uri = PgCluster::MultiHostUri(primary, *standby, "failover");
  auto port = [&] {
    PGconn* connection = PQconnectdb(uri.c_str());
    const std::string answer = PQstatus(connection) == CONNECTION_OK ? PQport(connection) : "";
    PQfinish(connection);
    return answer;
  };
  EXPECT_EQ(port(), std::to_string(primary.Port()));
  primary.StopImmediately();
  standby->Promote();
  EXPECT_EQ(port(), std::to_string(standby->Port()));
  standby->Execute("INSERT INTO t VALUES (2)", "failover");
  EXPECT_EQ(standby->Execute("SELECT count(*) FROM t", "failover"), "2");
}

}  // namespace
}  // namespace zorb::test
