/*
 * Plays a login against saved local progress and checks that the game state, the preferences and
 * the server attributes end up agreeing. The order matters: Local writes the preferences and loads
 * Game and UserData from them, ServerReply fills the attributes, and Merge then reconciles the two
 * sides. The processingLogin flag says that a merge is still due; a merge that completes clears
 * it, one that throws does not. Tests that play several logins rebuild statics, contexts and
 * preferences between them.
 */
#include "backend/data/gamelink/login_merge.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "backend/data/gamelink/game_link.h"
#include "foundation/sync/value_syncer_extension.h"
#include "tests/backend/data/gamelink/gamelink_test_support.h"

namespace {

using namespace Ostrel;
using namespace Ostrel::Quarn;
namespace vs = Ostrel::Framework::ValueSyncer;

class LoginMergeTest : public OstrelTest::GameLinkFixture {
 protected:
  LoginMergeTest() { GameLink::Install(); }
  ~LoginMergeTest() override { GameLink::ResetStatics(); }

  // The local progress of an earlier run, loaded as at start-up.
  void Local(int best, int tips, int charLevel = 0, int charProgress = 0, bool migrated = false) {
    // The preferences must be in place before Load and Initialize read them. A zero character
    // level or progress writes no key at all, which stands for a player who has no saved character
    // yet.
    Prefs().SetInt("MaxLevel", best);
    Prefs().SetInt("TipMoney", tips);
    if (charLevel) Prefs().SetInt("Persistent_charLevel", charLevel);
    if (charProgress) Prefs().SetInt("Persistent_charProgress", charProgress);
    if (migrated) Prefs().SetInt("UserSuccessfullyMigrated", 1);
    Game::Load();
    UserData::Instance().Initialize();
  }
  // The flag is passed as an lvalue and changed by the call, so tests read the outcome from the
  // member afterwards.
  void Merge() { GameLink::OnPlayerInfoUpdated(Attributes(), processingLogin); }
  void ClearPrefs() {
    // The preference store lives as long as the fixture, so without this a later case would read
    // the keys of the one before it.
    for (const char* key : {"MaxLevel", "TipMoney", "Persistent_charLevel", "Persistent_charProgress",
                            "UserSuccessfullyMigrated", "DailyBonusTotalDays", "DailyBonusDay",
                            "DailyBonusReceivedTimestamp"})
      Prefs().DeleteKey(key);
  }
  // True while an int write waits in the batch queue. Bool writes have a queue of their own, which
  // this does not look at.
  static bool IntSent() { return Api::UserAttributeWriteQueue::Int().Pending(); }

  bool processingLogin = true;
};

TEST_F(LoginMergeTest, MergeTakesTheLargerProgressOfBothSides) {
  // With no saved character the merge derives one from the merged best level: 30 gives level 3
  // with progress 5, 40 gives level 3 with 15, and 50 is already at level 4 with 5. The row with
  // local 12 and server 40 expects 3 and 15, so the derivation uses the winner, not the local
  // value. A saved character is left alone: best level 30 keeps 2 and 1 instead of 3 and 5.
  struct Case {
    const char* name;
    int best, tips, charLevel, charProgress;  // local
    // An empty value means that no such reply is sent; with both empty the merge runs on local
    // data alone.
    std::optional<int> serverBest, serverTips;
    int wantBest, wantTips, wantLevel, wantProgress;
  } cases[] = {
      {"derive from 30", 30, 5, 0, 0, std::nullopt, std::nullopt, 30, 5, 3, 5},
      {"derive from 50", 50, 5, 0, 0, std::nullopt, std::nullopt, 50, 5, 4, 5},
      {"derive from 80: last level", 80, 5, 0, 0, std::nullopt, std::nullopt, 80, 5, 5, 0},
      {"best level 1: no character", 1, 5, 0, 0, std::nullopt, std::nullopt, 1, 5, 1, 0},
      {"server best level wins", 12, 5, 0, 0, 40, std::nullopt, 40, 5, 3, 15},
      {"character kept", 30, 5, 2, 1, std::nullopt, std::nullopt, 30, 5, 2, 1},
      {"server tips win", 3, 30, 2, 0, std::nullopt, 50, 3, 50, 2, 0},
      {"local tips win", 3, 80, 2, 0, std::nullopt, 50, 3, 80, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one fixture, so each starts by rebuilding what a new test would get. Install
    // follows the UserData reset because it brings UserData's stores with it.
    Game::ResetStatics();
    UserData::ResetStatics();
    GameLink::Install();
    Api::UserAttributeWriteQueue::ResetStatics();
    for (const auto& context : QuarnContext::All()) context->Dispose();
    ClearPrefs();
    processingLogin = true;

    Local(c.best, c.tips, c.charLevel, c.charProgress);
    if (c.serverBest) ServerReply({{"maxLevel", *c.serverBest}});
    if (c.serverTips) ServerReply({{"tipMoney", *c.serverTips}});
    const int playing = Game::Level();
    Merge();
    EXPECT_FALSE(processingLogin);
    EXPECT_EQ(Game::MaxLevel, c.wantBest);
    EXPECT_EQ(Game::Level(), playing);  // the level being played stays
    // The default of -1 is no expected value in the table, so a key that was never written fails
    // the check.
    EXPECT_EQ(Prefs().GetInt("MaxLevel", -1), c.wantBest);
    EXPECT_EQ(Attributes().maxLevel().GetValue(), c.wantBest);
    EXPECT_EQ(Game::TipMoney.Value(), c.wantTips);
    EXPECT_EQ(Prefs().GetInt("TipMoney", -1), c.wantTips);
    EXPECT_EQ(Attributes().tipMoney().GetValue(), c.wantTips);
    EXPECT_EQ(UserData::Instance().CharLevel().Value(), c.wantLevel);
    EXPECT_EQ(Prefs().GetInt("Persistent_charLevel", -1), c.wantLevel);
    EXPECT_EQ(UserData::Instance().CharProgress().Value(), c.wantProgress);
    EXPECT_EQ(Attributes().charProgress().GetValue(), c.wantProgress);
  }
}

TEST_F(LoginMergeTest, AnAttributeTheReplyLackedTakesTheLocalValueSilently) {
  Local(30, 5, 2, 1);
  // The tips equal the local 5, and the other attributes have no server value to differ from.
  // Their local values are therefore first values, which are stored without being queued.
  ServerReply({{"tipMoney", 5}});
  Merge();
  EXPECT_EQ(Attributes().maxLevel().GetValue(), 30);
  EXPECT_EQ(Attributes().charLevel().GetValue(), 2);
  EXPECT_FALSE(IntSent());  // nothing differs from a server value
  Game::SetLevel(31);       // the next new best level goes to the server
  EXPECT_EQ(Attributes().maxLevel().GetValue(), 31);
  EXPECT_TRUE(IntSent());
}

// The flag is merged as a logical or: true on either side makes both true. The preference and the
// attribute spell their keys differently, so the two names cannot be swapped.
TEST_F(LoginMergeTest, MigrationFlagGoesBothWays) {
  Local(3, 5, 2, 0, /*migrated=*/false);
  ServerReply({{"UserSuccesfullyMigrated", true}});
  Merge();
  EXPECT_TRUE(UserData::Instance().UserSuccessfullyMigrated().Value());
  EXPECT_EQ(Prefs().GetInt("UserSuccessfullyMigrated", -1), 1);

  GameLink::ResetStatics();
  UserData::ResetStatics();
  for (const auto& context : QuarnContext::All()) context->Dispose();
  Api::UserAttributeWriteQueue::ResetStatics();
  GameLink::Install();
  ClearPrefs();
  processingLogin = true;
  Local(3, 5, 2, 0, /*migrated=*/true);
  ServerReply({{"UserSuccesfullyMigrated", false}});
  Merge();
  EXPECT_TRUE(Attributes().UserSuccesfullyMigrated().GetValue());
  EXPECT_TRUE(Api::UserAttributeWriteQueue::Bool().Pending());
}

TEST_F(LoginMergeTest, TheMergeRunsOnceAndAFailedOneStaysPending) {
  Local(12, 5, 2, 0);
  ServerReply({{"maxLevel", 40}});
  Merge();
  ASSERT_EQ(Game::MaxLevel, 40);
  ServerReply({{"maxLevel", 60}});  // a later reply of the run merges nothing
  Merge();
  EXPECT_EQ(Game::MaxLevel, 40);

  // A step that throws (here a listener of the best level's attribute) leaves the merge pending.
  processingLogin = true;
  // The server's 30 is below the local 40, so the merge has to raise the attribute and thereby
  // calls the listener. The listener is added after the reply because the reply itself changes the
  // attribute and would throw outside Merge.
  ServerReply({{"maxLevel", 30}});
  Attributes().maxLevel().ValueChanged.Add([](const int32_t&, const int32_t&) { throw std::runtime_error("listener"); });
  EXPECT_THROW(Merge(), std::runtime_error);
  EXPECT_TRUE(processingLogin);
}

TEST_F(LoginMergeTest, FirstServerValuesReachTheSyncedValues) {
  struct Case {
    const char* name;
    int localLevel, serverLevel;
    int wantLevel;
    bool levelSent;  // the local value goes to the server
  } cases[] = {{"server higher", 3, 5, 5, false}, {"local higher", 3, 2, 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserData::ResetStatics();
    GameLink::Install();
    Api::UserAttributeWriteQueue::ResetStatics();
    for (const auto& context : QuarnContext::All()) context->Dispose();
    ClearPrefs();
    processingLogin = true;

    Local(3, 5, c.localLevel, 1);
    UserData& data = UserData::Instance();
    // Reading the value here makes the syncer hold the local level before any server value
    // arrives, which is the situation under test.
    ASSERT_EQ(data.CharLevel().Value(), c.localLevel);  // read before the connection
    // Best level, tips and progress repeat the local values, so only the character level can put
    // an int write in the queue.
    ServerReply({{"maxLevel", 3}, {"tipMoney", 5}, {"charLevel", c.serverLevel}, {"charProgress", 1}});
    Merge();
    EXPECT_EQ(data.CharLevel().Value(), c.wantLevel);
    EXPECT_EQ(Prefs().GetInt("Persistent_charLevel", -1), c.wantLevel);
    EXPECT_EQ(Attributes().charLevel().GetValue(), c.wantLevel);
    EXPECT_EQ(IntSent(), c.levelSent);
    vs::ValueSyncerExtension::Increase(data.CharLevel(), 1);  // a level-up
    EXPECT_EQ(Attributes().charLevel().GetValue(), c.wantLevel + 1);
    EXPECT_TRUE(IntSent());
  }

  // The daily count read before login follows the server after it, and a claim counts on from it.
  UserData::ResetStatics();
  for (const auto& context : QuarnContext::All()) context->Dispose();
  Api::UserAttributeWriteQueue::ResetStatics();
  GameLink::Install();
  ClearPrefs();
  Prefs().SetInt("DailyBonusTotalDays", 3);
  processingLogin = true;
  Local(3, 5, 2, 0);
  ASSERT_EQ(UserData::Instance().DailyTotalDays().Value(), 3);
  ServerReply({{"dailyBonusTotal", 10}});
  Merge();
  EXPECT_EQ(UserData::Instance().DailyTotalDays().Value(), 10);
  // Counting on from the 10 taken over at login gives 11; a value left at the local 3 would give
  // 4.
  vs::ValueSyncerExtension::Increase(UserData::Instance().DailyTotalDays(), 1);
  EXPECT_EQ(Attributes().dailyBonusTotal().GetValue(), 11);
  EXPECT_EQ(Prefs().GetInt("DailyBonusTotalDays", -1), 11);
}

}  // namespace
