/*
 * Checks that the attribute interface the game sees works on the attribute set of the default API
 * context: what is written on one side is read back on the other, and the write queue shows
 * whether a value waits for the server. The base fixture prepares clean statics before Install
 * runs, and its own teardown follows GameLink's reset.
 */
#include "backend/data/gamelink/game_link.h"

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "tests/backend/data/gamelink/gamelink_test_support.h"

namespace {

using namespace Ostrel;
using namespace Ostrel::Quarn;

class GameLinkInstallTest : public OstrelTest::GameLinkFixture {
 protected:
  GameLinkInstallTest() { GameLink::Install(); }
  ~GameLinkInstallTest() override { GameLink::ResetStatics(); }
};

TEST_F(GameLinkInstallTest, GameWritesReachTheDefaultContextsAttributes) {
  IUserAttributes* attrs = ::QuarnApi::UserAttr();
  ASSERT_NE(attrs, nullptr);
  EXPECT_EQ(attrs->GetValue("starterPackTS"), std::nullopt);  // no value yet

  attrs->SetValue("maxLevel", 30);  // the first value is stored silently
  EXPECT_EQ(Attributes().maxLevel().GetValue(), 30);
  EXPECT_FALSE(Api::UserAttributeWriteQueue::Int().Pending());
  attrs->SetValue("maxLevel", 31);  // then every change is batched for the server
  EXPECT_TRUE(Api::UserAttributeWriteQueue::Int().Pending());

  ServerSends("attr.getAll", "starterPackTS", 1700000000);
  EXPECT_EQ(attrs->GetValue("starterPackTS"), 1700000000);
  // UserData's stores and the game-variable lookup were installed with it.
  EXPECT_EQ(UserData::Instance().CharLevel().Value(), 1);
  EXPECT_EQ(Attributes().charLevel().GetValue(), 1);
}

TEST_F(GameLinkInstallTest, UnknownOrReadOnlyKeysAreLoggedOnceAndChangeNothing) {
  engine::LogCapture log;
  IUserAttributes* attrs = ::QuarnApi::UserAttr();
  attrs->SetValue("noSuchKey", 3);
  // A different value under the same key: the count of 1 below shows that the log is limited per
  // key, not per value.
  attrs->SetValue("noSuchKey", 4);
  EXPECT_EQ(attrs->GetValue("noSuchKey"), std::nullopt);
  attrs->SetValue("_version", 9);  // read-only on the client
  // Still the 0 of an attribute that has received nothing, so the 9 was dropped.
  EXPECT_EQ(Attributes()._version().GetValue(), 0);
  EXPECT_EQ(log.Count("user attribute 'noSuchKey'"), 1u);
  EXPECT_EQ(log.Count("user attribute '_version'"), 1u);
}

}  // namespace
