/*
 * Plays the chase board game on small boards built in code, with taps, drags and direct calls, and
 * checks who moves, when a turn ends and how a level is won, failed, restarted or destroyed. A
 * test adds nodes, links them, adds pieces and calls Start before it plays. A player's move hands
 * the turn over; then one opponent steps, by a pattern or along the shortest path to an exit, or
 * the level is won if none can move. The patterns, the turn flag and the events are static, so
 * they outlive a single level, and several tests set or clear them by hand.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/ui/pointer.h"
#include "engine/ui/test_aids.h"
#include "foundation/message/quarn_object.h"
#include "tests/levels/chase_test_support.h"

namespace {

using chasetest::ChaseFixture;
using chasetest::RecordingChaseLevel;

// A full round is two moves back to back, the player's and then the opponent's, hence the waits of
// 2 * kMove plus a margin.
constexpr double kMove = 0.5;          // one piece's move
constexpr double kFrame = 1.0 / 60.0;  // the engine's default frame

Ostrel::ListPtr SetsOf(const char* json) {
  // Both the parsed object and the list pointer are dereferenced unchecked, so the text must be a
  // JSON object with a list under "sets".
  return *Ostrel::QuarnObject::FromJSONString(json)->Item("sets").GetIf<Ostrel::ListPtr>();
}

class ChaseTest : public ChaseFixture {
 protected:
  void SetUp() override {
    ChaseFixture::SetUp();
    // The counter is static, so fails from an earlier test would otherwise still be in it.
    RecordingChaseLevel::totalFails = 0;
  }
  // True means the tap was delivered, not that the game acted on it: a tap on a node that is no
  // target returns true as well.
  bool Tap(engine::Component& c) { return engine::TapNode(Engine(), c.GetNode()); }
  // A tap on the piece, then on the highlighted target.
  void TapMove(ChaseLevelPlayer& piece, int target) {
    // The first tap marks the free neighbours as targets, and only then can the second one move
    // the piece. ASSERT leaves just this helper, so the calling test runs on after a failure here.
    ASSERT_TRUE(Tap(piece));
    ASSERT_TRUE(N(target).availableForMove) << "node " << target << " is no target";
    ASSERT_TRUE(Tap(N(target)));
  }
  void DragTo(ChaseLevelPlayer& piece, engine::Vec2 to) {
    // The drag begins where the piece is now, not at its node, so it also works for a piece that
    // stands off its node.
    engine::Drag(Engine(), piece.GetTransform().Position().xy(), to, 10);
  }
  // On the node in every respect: the piece's node, the node's piece, taken, and placed there.
  bool Stands(IMoveble& piece, int id) {
    // IMoveble gives no transform, so the piece is cast to its component; the reference cast
    // throws if it isn't one. The squared distance limit of 1e-4 accepts a piece within 0.01 of
    // the node.
    auto& c = dynamic_cast<engine::Component&>(piece);
    const engine::Vec3 d = c.GetTransform().Position() - N(id).GetTransform().Position();
    return piece.CurrentNode() == &N(id) && N(id).CharacterOnNode() == &piece && !N(id).IsAvailable &&
           d.SqrLength() < 1e-4f;
  }
  void LoadMovesets(const std::string& text) {
    WriteFile("movesets.json", text);
    // The loader runs as a task on the level and needs a frame to finish; after the step its
    // result is in ChaseLevel::MoveSets.
    level_->StartTask(level_->GetMoveSetsFromJson());
    Engine().Step();
  }
};

TEST_F(ChaseTest, PatternsMatchTheFreeNeighboursAsASet) {
  AddNode(1, 0, 0);
  // GetPatternMove gets the free ids as an argument, so one node without neighbours is board
  // enough.
  ChaseLevelOpponent& o = AddOpponent(1);
  Start();
  ChaseLevel::MoveSets = SetsOf(R"({"sets": [
      {"choice": "1,2,3", "move": 9}, 7, {"move": 9},
      {"choice": [1, 2, 3], "move": 11}, {"choice": [5, 6], "move": 6}, {"choice": [4], "move": 0},
      {"choice": [5, 6], "move": 5}]})");
  const struct {
    std::vector<int> free;
    int move;
  } cases[] = {
      {{1, 2, 3}, 11}, {{3, 1, 2}, 11},  // in any order; sets that are no object or have no list are skipped
      {{1, 2}, 0},                        // the set holds an extra id
      {{1, 2, 3, 4}, 0},                  // the set misses one
      {{6, 5}, 6},                        // the first matching set wins
      {{4}, 0},                           // a move of 0 is no pattern
      {{}, 0},
  };
  // For {3, 1, 2} the first three entries are skipped, as a text choice, a bare number and an
  // object without a choice, and the fourth matches in spite of the order: 11. For {6, 5} two
  // entries match, and the earlier gives 6.
  for (const auto& c : cases) EXPECT_EQ(o.GetPatternMove(c.free), c.move) << ::testing::PrintToString(c.free);
  // No table at all is a normal state, the same as no match: the answer is 0.
  ChaseLevel::MoveSets = nullptr;
  EXPECT_EQ(o.GetPatternMove({1, 2, 3}), 0);
}

TEST_F(ChaseTest, ShortestPathTakesTheFirstFoundStepThroughFreeNodes) {
  // 1 - 2 - 3 - 4(exit), 1 - 5 - 6(exit), 1 - 7 - 8(exit): two paths of two steps, one of three.
  AddNode(1, 0, 0);
  AddNode(2, -300, 0);
  AddNode(3, -300, 300);
  AddNode(4, -300, 600, true);
  AddNode(5, 0, 300);
  AddNode(6, 0, 600, true);
  AddNode(7, 300, 0);
  AddNode(8, 300, 300, true);
  // The order of this list settles ties: 5 comes before 7, so 5 wins when both routes have two
  // steps. Links work both ways; 2 reaches 3 only through the link listed at 3.
  Link(1, {2, 5, 7});
  Link(3, {2, 4});
  Link(5, {6});
  Link(7, {8});
  Start();
  // The result is the neighbour to step on first, not the exit at the end of the route.
  EXPECT_EQ(N(1).FindShortestPath(), &N(5));  // the earlier listed of the two short ones
  N(6).SetCharacterOnNode(&AddOpponent(6));   // an occupied exit blocks
  EXPECT_EQ(N(1).FindShortestPath(), &N(7));
  // A piece on a node along the way closes the route just as one on the exit does.
  N(7).SetCharacterOnNode(&AddOpponent(7));
  EXPECT_EQ(N(1).FindShortestPath(), &N(2));  // the long way round
  N(3).SetCharacterOnNode(&AddOpponent(3));
  EXPECT_EQ(N(1).FindShortestPath(), nullptr);
  N(3).ResetNode();
  // Node 3 is free again after ResetNode, and its exit is one step away, so the first step is the
  // exit itself.
  EXPECT_EQ(N(3).FindShortestPath(), &N(4));
  EXPECT_EQ(N(3).GetAvailableForMoveNode(), (std::vector<ChaseLevelNode*>{&N(2), &N(4)}));
}

TEST_F(ChaseTest, PatternsFileLoading) {
  AddNode(1, 0, 0);
  Start();
  // Three sets, a count that no case below expects, so a table left over from before can't pass
  // for a loaded one.
  const auto dummy = SetsOf(R"({"sets": [{"choice": [1], "move": 1}, {"choice": [2], "move": 2}, {"choice": [3], "move": 3}]})");
  const struct {
    std::string levelID;
    std::optional<std::string> file;
    int sets;  // -1: no patterns
    std::string log;
  } cases[] = {
      {"7", R"({"movesets": [{"level": 7, "sets": [{"choice": [1], "move": 1}]}]})", 1, ""},
      {"7", R"({"movesets": [3, "x", {"sets": []}, {"level": "7", "sets": [{"choice": [2], "move": 2}]}, {"level": "7", "sets": []}]})", 1, ""},
      {"Chase", R"({"movesets": [{"level": "chase", "sets": []}]})", -1, ""},
      {"7", R"({"movesets": [{"level": "8", "sets": []}]})", -1, ""},
      {"7", R"({"movesets": [{"level": "7", "sets": {"choice": [1]}}]})", -1, ""},
      {"7", R"({"movesets": {"level": "7", "sets": []}})", -1, "[ChaseLevel] movesets.json has no \"movesets\" list"},
      {"7", R"({"movesets": [)", -1, "[ChaseLevel] movesets.json is not a JSON object"},
      {"7", R"([{"level": "7", "sets": []}])", -1, "[ChaseLevel] movesets.json is not a JSON object"},
      {"7", "null", -1, "[ChaseLevel] movesets.json is not a JSON object"},
      {"7", std::nullopt, -1, "[ChaseLevel] movesets.json could not be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or("(no file)"));
    // In the second case the junk entries are passed over and the first entry for level "7" wins
    // with its one set; the later empty one is ignored. Ids match as a number or as text, but
    // "chase" doesn't match "Chase".
    ChaseLevel::MoveSets = dummy;  // a previous level's patterns never carry over
    level_->levelID = c.levelID;
    if (c.file) {
      WriteFile("movesets.json", *c.file);
    } else {
      // The file written by the previous case would still be there and would be read.
      std::filesystem::remove(content_ / "movesets.json");
    }
    // A new capture for each case, opened before the loader runs, so that a message from an
    // earlier case can't satisfy this one.
    engine::LogCapture log;
    level_->StartTask(level_->GetMoveSetsFromJson());
    Engine().Step();
    if (c.sets < 0) {
      EXPECT_EQ(ChaseLevel::MoveSets, nullptr);
    } else {
      ASSERT_NE(ChaseLevel::MoveSets, nullptr);
      EXPECT_EQ(static_cast<int>(ChaseLevel::MoveSets->size()), c.sets);
    }
    // A row with an empty text makes no claim about the log.
    if (!c.log.empty()) {
      EXPECT_TRUE(log.Contains(c.log));
    }
  }
}

// 4(exit) - 2 - 1(opponent) - 3 - 5(exit), and a player with room to move.
class ChaseStepTest : public ChaseTest {
 protected:
  void Build() {
    AddNode(1, 0, 300);
    AddNode(2, -200, 300);
    AddNode(3, 200, 300);
    AddNode(4, -400, 300, true);
    AddNode(5, 400, 300, true);
    AddNode(6, 0, -300);
    AddNode(7, 200, -300);
    // Both exits are two steps from node 1 and 2 is listed first, so the shortest path goes to 2.
    // A step to 3 can then only come from a pattern.
    Link(1, {2, 3});
    Link(2, {4});
    Link(3, {5});
    Link(6, {7});
    opponent_ = &AddOpponent(1);
    player_ = &AddPlayer(6);
  }
  ChaseLevelOpponent* opponent_ = nullptr;
  ChaseLevelPlayer* player_ = nullptr;
};

TEST_F(ChaseStepTest, TheOpponentStepsByPatternElseByShortestPath) {
  Build();
  Start();
  const struct {
    const char* sets;
    int target;
    std::vector<std::string> lines;
  } cases[] = {
      {"[]", 2, {"[ChaseLevelOpponent] move standard method to node : 2"}},
      {R"([{"choice": [3, 2], "move": 3}])", 3, {"[ChaseLevelOpponent] move from pattern to node : 3"}},
      {R"([{"choice": [2, 3], "move": 9}])", 2,
       {"[ChaseLevelOpponent] pattern move to node 9 is not a free neighbour",
        "[ChaseLevelOpponent] move standard method to node : 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sets);
    LoadMovesets(std::string(R"({"movesets": [{"level": "test", "sets": )") + c.sets + "}]}");
    // Puts the pieces back for the next case. The patterns loaded just before must survive this
    // reset, or the second case would step to 2.
    level_->ResetLevel();
    engine::LogCapture log;
    TapMove(*player_, 7);
    // The player's move takes 0.5 s, so the opponent is 0.1 s into its own. It takes its new node
    // and frees the old one as the move starts, which is why both can be checked before it
    // arrives.
    Engine().RunFor(kMove + 0.1);
    EXPECT_EQ(opponent_->CurrentNode(), &N(c.target));
    for (const auto& line : c.lines) EXPECT_TRUE(log.Contains(line)) << line;
    EXPECT_TRUE(N(1).IsAvailable);
  }
}

// 1(player) - 2(opponent) - 3(exit): the exit is the opponent's only free neighbour; another
// player piece has room to move.
class ChaseExitTest : public ChaseTest {
 protected:
  void Build() {
    AddNode(1, -200, 300);
    AddNode(2, 0, 300);
    AddNode(3, 200, 300, true);
    AddNode(5, 0, -300);
    AddNode(6, 200, -300);
    Link(2, {1, 3});
    Link(5, {6});
    opponent_ = &AddOpponent(2);
    // This piece never moves; it only occupies node 1, which leaves the exit as the opponent's one
    // way out.
    AddPlayer(1);
    player_ = &AddPlayer(5);
  }
  void ListenForEscapes() {
    // The handler captures this fixture and notes the engine time of each escape, so tests can
    // measure the delay until the failure.
    ChaseLevelOpponent::OnOpponentInExit.Add([this] { escapes_.push_back(Now()); });
  }
  ChaseLevelOpponent* opponent_ = nullptr;
  ChaseLevelPlayer* player_ = nullptr;
  std::vector<double> escapes_;
};

TEST_F(ChaseExitTest, AnOpponentReachingAnExitFailsTheLevelOneSecondAfterItsMove) {
  Build();
  ChaseLevelOpponent& o = *opponent_;
  ChaseLevelPlayer& p = *player_;
  Start();
  EXPECT_TRUE(N(3).exitObject->ActiveSelf());
  ListenForEscapes();
  TapMove(p, 6);
  ASSERT_TRUE(Engine().RunUntil([&] { return !escapes_.empty(); }, 120));
  EXPECT_TRUE(Stands(o, 3));
  // The opponent went right, from x 0 to 200, and is shown mirrored.
  EXPECT_EQ(o.GetTransform().LocalScale().x, -1);
  ASSERT_TRUE(Engine().RunUntil([&] { return !level_->fails.empty(); }, 120));
  // The failure waits a second after the escape. Both times fall on whole frames, so the gap may
  // be off by about one.
  EXPECT_NEAR(level_->fails[0] - escapes_[0], 1.0, 1.5 * kFrame);
  // The level was reset in place: the opponent is back and the player has the turn.
  EXPECT_TRUE(Stands(o, 2));
  EXPECT_TRUE(N(3).IsAvailable);
  EXPECT_TRUE(Stands(p, 5));
  EXPECT_TRUE(ChaseLevel::PlayerMove);
  EXPECT_TRUE(level_->LevelActive);
  EXPECT_TRUE(level_->wins.empty());
}

TEST_F(ChaseTest, AMoveThatTrapsEveryOpponentWinsWhenItEnds) {
  // 1(player) - 2(opponent) - 3 - 4(player)
  AddNode(1, -300, 0);
  AddNode(2, -100, 0);
  AddNode(3, 100, 0);
  AddNode(4, 300, 0);
  Link(2, {1, 3});
  Link(3, {4});
  ChaseLevelOpponent& o = AddOpponent(2);
  AddPlayer(1);
  ChaseLevelPlayer& p = AddPlayer(4);
  Start();
  // Node 1 is held by the other player piece, so taking 3 closes the opponent's last free
  // neighbour.
  TapMove(p, 3);
  const double moved = Now();
  // The turn passes as soon as the move starts, while the win waits until the piece arrives.
  EXPECT_FALSE(ChaseLevel::PlayerMove);
  ASSERT_TRUE(Engine().RunUntil([&] { return !level_->wins.empty(); }, 120));
  EXPECT_NEAR(level_->wins[0] - moved, kMove, 2 * kFrame);
  EXPECT_TRUE(o.HasNoMove);
  EXPECT_TRUE(Stands(o, 2));
  EXPECT_TRUE(Stands(p, 3));
  EXPECT_FALSE(level_->LevelActive);
}

TEST_F(ChaseTest, OnlyOneOpponentMovesAfterEachPlayerMove) {
  // Two opponents with a free dead end each, a third walled in by a player, no exits.
  AddNode(1, -300, 400);
  AddNode(2, -300, 600);
  AddNode(3, 300, 400);
  AddNode(4, 300, 600);
  AddNode(5, -200, -400);
  AddNode(6, 0, -400);
  AddNode(7, 300, 0);
  AddNode(8, 300, -200);
  Link(1, {2});
  Link(3, {4});
  Link(5, {6});
  Link(7, {8});
  ChaseLevelOpponent& a = AddOpponent(1);
  ChaseLevelOpponent& b = AddOpponent(3);
  ChaseLevelOpponent& walled = AddOpponent(7);
  ChaseLevelPlayer& p = AddPlayer(5);
  AddPlayer(8);
  Start();
  // Collects who moved over all seeds, to show that the choice is random and not just the first
  // opponent in the list.
  std::set<ChaseLevelOpponent*> movers;
  for (int seed = 1; seed <= 12; ++seed) {
    level_->ResetLevel();
    // Seeded after the reset, so the round starts from the same random state whatever the reset
    // may draw.
    Engine().GetRandom().Seed(static_cast<std::uint64_t>(seed));
    TapMove(p, 6);
    Engine().RunFor(2 * kMove + 0.1);
    const bool aMoved = a.CurrentNode() == &N(2), bMoved = b.CurrentNode() == &N(4);
    // Two unequal flags mean exactly one of the two moved. The board has no exit, so the step
    // needs no route to one.
    EXPECT_NE(aMoved, bMoved) << "seed " << seed;
    movers.insert(aMoved ? &a : &b);
    EXPECT_TRUE(Stands(walled, 7));
    // One trapped opponent doesn't win the level while the others can still move.
    EXPECT_TRUE(walled.HasNoMove);
    EXPECT_TRUE(ChaseLevel::PlayerMove);
  }
  EXPECT_EQ(movers.size(), 2u);
  EXPECT_TRUE(level_->wins.empty());
}

// 1(player) - 2, and an opponent that can always step.
class ChaseDragTest : public ChaseTest {
 protected:
  void Build() {
    AddNode(1, -150, 0);
    AddNode(2, 150, 0);
    AddNode(3, -200, 500);
    AddNode(4, 0, 500);
    AddNode(5, 200, 500);
    Link(1, {2});
    Link(3, {4});
    Link(4, {5});
    opponent_ = &AddOpponent(3);
    player_ = &AddPlayer(1);
  }
  ChaseLevelOpponent* opponent_ = nullptr;
  ChaseLevelPlayer* player_ = nullptr;
};

TEST_F(ChaseDragTest, ADragReleasedNearestItsOwnNodeReturnsThePieceAndEndsNoTurn) {
  Build();
  Start();
  const engine::Vec2 from = ScreenOf(1), to = ScreenOf(2);
  // The first release lies exactly halfway between the nodes, a tie; the second lies nearer to
  // node 1.
  for (engine::Vec2 release : {from + (to - from) * 0.5f, from + engine::Vec2{100, 60}}) {
    SCOPED_TRACE(::testing::PrintToString(release.x));
    DragTo(*player_, release);
    EXPECT_EQ(player_->CurrentNode(), &N(1));
    // Long enough for a full round, so an opponent wrongly set moving by the drag would have left
    // node 3 by now.
    Engine().RunFor(2 * kMove + 0.2);
    EXPECT_TRUE(Stands(*player_, 1));  // a tie goes to the piece's own node
    EXPECT_TRUE(N(2).IsAvailable);
    EXPECT_TRUE(Stands(*opponent_, 3));
    EXPECT_TRUE(ChaseLevel::PlayerMove);
  }
  // Close to node 2 but not on it: the nearest node counts, and the piece still ends exactly on
  // it.
  DragTo(*player_, to + engine::Vec2{-40, 30});
  EXPECT_FALSE(ChaseLevel::PlayerMove);
  EXPECT_TRUE(N(1).IsAvailable);
  Engine().RunFor(2 * kMove + 0.1);
  EXPECT_TRUE(Stands(*player_, 2));
  EXPECT_TRUE(Stands(*opponent_, 4));
  EXPECT_TRUE(ChaseLevel::PlayerMove);
}

TEST_F(ChaseDragTest, DuringTheOpponentsMoveNoPieceMoves) {
  Build();
  // Gives the piece on node 2 two free neighbours, 1 and 6, so missing highlights can't come from
  // a lack of room.
  AddNode(6, 450, 0);
  Link(2, {6});
  Start();
  TapMove(*player_, 2);
  // The opponent's current node changes when its move starts, so this stops at the beginning of
  // the move, with nearly all of it still to run.
  ASSERT_TRUE(Engine().RunUntil([&] { return opponent_->CurrentNode() == &N(4); }, 60));
  ASSERT_TRUE(Tap(*player_));
  EXPECT_FALSE(N(1).availableForMove);
  EXPECT_FALSE(N(6).availableForMove);
  EXPECT_FALSE(N(1).availableEffect->ActiveSelf());
  EXPECT_TRUE(Tap(N(6)));
  DragTo(*player_, ScreenOf(6));
  EXPECT_FALSE(ChaseLevel::PlayerMove) << "the opponent's move is still running";
  Engine().RunFor(2 * kMove);
  EXPECT_TRUE(Stands(*player_, 2));
  EXPECT_TRUE(N(6).IsAvailable);
  EXPECT_TRUE(Stands(*opponent_, 4));
  EXPECT_TRUE(ChaseLevel::PlayerMove);
}

TEST_F(ChaseTest, PressingAnotherPieceLocksTheFirstAndSendsItBack) {
  AddNode(1, -300, 0);
  AddNode(2, -300, 300);
  AddNode(3, 300, 0);
  AddNode(4, 300, 300);
  Link(1, {2});
  Link(3, {4});
  ChaseLevelPlayer& a = AddPlayer(1);
  ChaseLevelPlayer& b = AddPlayer(3);
  Start();
  // Only the transform is moved; the piece still belongs to node 1, as if a drag had been broken
  // off.
  a.GetTransform().SetPosition(N(1).GetTransform().Position() + engine::Vec3{60, 90, 0});  // left off the node
  ASSERT_TRUE(Tap(b));
  EXPECT_TRUE(a.Locked());
  EXPECT_FALSE(b.Locked());
  EXPECT_TRUE(N(4).availableForMove);
  // The way back is animated and takes one move's time.
  Engine().RunFor(kMove + 0.1);
  EXPECT_TRUE(Stands(a, 1));
  // A locked piece ignores drags.
  engine::PointerData data;
  data.position = ScreenOf(2);
  // The handlers are called directly, so it is the piece's own lock that must refuse the drag, not
  // the pointer routing.
  a.OnBeginDrag(data);
  a.OnDrag(data);
  a.OnEndDrag(data);
  EXPECT_FALSE(N(2).availableForMove);
  EXPECT_TRUE(Stands(a, 1));
  EXPECT_TRUE(ChaseLevel::PlayerMove);
  // Pressed itself, it takes the turn again.
  ASSERT_TRUE(Tap(a));
  EXPECT_FALSE(a.Locked());
  EXPECT_TRUE(b.Locked());
  EXPECT_TRUE(N(2).availableForMove);
  EXPECT_FALSE(N(4).availableForMove);
}

TEST_F(ChaseExitTest, ARestartDuringAMoveLeavesNoStaleTurnEscapeOrFailure) {
  Build();
  Start();
  ListenForEscapes();
  // Restarted while the player's piece moves: no opponent answers the cancelled move.
  TapMove(*player_, 6);
  // Ten frames are about 0.17 s, well inside the 0.5 s move.
  Engine().StepFrames(10);
  level_->ResetLevel();
  // Three moves' time would be enough for the cancelled move to end and for an opponent to answer
  // it.
  Engine().RunFor(3 * kMove);
  EXPECT_TRUE(Stands(*player_, 5));
  EXPECT_TRUE(N(6).IsAvailable);
  EXPECT_TRUE(Stands(*opponent_, 2));
  EXPECT_TRUE(ChaseLevel::PlayerMove);
  // Restarted while the opponent runs for the exit: it never gets there.
  TapMove(*player_, 6);
  ASSERT_TRUE(Engine().RunUntil([&] { return opponent_->CurrentNode() == &N(3); }, 60));
  Engine().StepFrames(10);
  level_->ResetLevel();
  Engine().RunFor(3 * kMove);
  // The list must also be empty for the last part below, whose wait ends at the first entry.
  EXPECT_TRUE(escapes_.empty());
  EXPECT_TRUE(Stands(*opponent_, 2));
  EXPECT_TRUE(N(3).IsAvailable);
  EXPECT_TRUE(ChaseLevel::PlayerMove);
  // Restarted in the second after an escape: that round's failure never comes.
  TapMove(*player_, 6);
  ASSERT_TRUE(Engine().RunUntil([&] { return !escapes_.empty(); }, 120));
  // 0.3 s into the one-second wait before the failure; the two seconds after the reset run well
  // past its time.
  Engine().RunFor(0.3);
  level_->ResetLevel();
  Engine().RunFor(2);
  EXPECT_TRUE(level_->fails.empty());
  EXPECT_TRUE(Stands(*opponent_, 2));
  EXPECT_TRUE(Stands(*player_, 5));
}

TEST_F(ChaseTest, AResetKeepsEveryTakenNodeTakenWhenPiecesSwappedTheirStartNodes) {
  AddNode(1, -200, 0);
  AddNode(2, 0, 0);
  AddNode(3, 200, 0);
  Link(2, {1, 3});
  ChaseLevelPlayer& a = AddPlayer(1);
  ChaseLevelPlayer& b = AddPlayer(2);
  ChaseLevelOpponent& o = AddOpponent(3);
  Start();
  // a and b stand on each other's start nodes.
  for (auto [piece, node] : {std::pair{&a, 2}, std::pair{&b, 1}}) {
    // Sets the three things that Stands compares: the piece's node, the node's piece and the
    // position. A reset that freed and took nodes piece by piece could put a on node 1 and then
    // free that node again while moving b away from it.
    piece->SetCurrentNode(&N(node));
    N(node).SetCharacterOnNode(piece);
    piece->GetTransform().SetPosition(N(node).GetTransform().Position());
  }
  level_->ResetLevel();
  EXPECT_TRUE(Stands(a, 1));
  EXPECT_TRUE(Stands(b, 2));
  EXPECT_TRUE(Stands(o, 3));
  EXPECT_FALSE(o.IsHasMove());  // its only neighbour holds a piece
}

TEST_F(ChaseExitTest, ADestroyedLevelListensToNothingAndNeverFailsLate) {
  Build();
  auto& input = Engine().Module<engine::Input>();
  Start();
  EXPECT_FALSE(input.MultiTouchEnabled());
  // Checked while the level lives, so that the empty events after its destruction mean the
  // listeners were removed, not that there were none.
  EXPECT_EQ(ChaseLevelNode::NodeOnSelected.Count(), 1u);
  EXPECT_EQ(ChaseLevelPlayer::OnPlayerPointerDown.Count(), 2u);
  ListenForEscapes();
  TapMove(*player_, 6);
  ASSERT_TRUE(Engine().RunUntil([&] { return !escapes_.empty(); }, 120));
  Engine().GetWorld().Destroy(*root_);
  // A frame for the destruction to take effect before time runs past the one-second failure delay.
  Engine().Step();
  Engine().RunFor(2);
  // The level is gone, so its own list of fails can't be read; the static counter still can.
  EXPECT_EQ(RecordingChaseLevel::totalFails, 0);
  EXPECT_TRUE(input.MultiTouchEnabled());
  // Drops the listener that this test added itself.
  ChaseLevelOpponent::OnOpponentInExit.Clear();
  EXPECT_TRUE(ChaseLevelNode::NodeOnSelected.Empty());
  EXPECT_TRUE(ChaseLevelPlayer::OnPlayerMoveEnded.Empty());
  EXPECT_TRUE(ChaseLevelPlayer::OnPlayerPointerDown.Empty());
  EXPECT_TRUE(ChaseLevelOpponent::OnOpponentMoveEnded.Empty());
  EXPECT_TRUE(ChaseLevelOpponent::OnOpponentHasNoMove.Empty());
  // Cleared first, because a listener left behind would hand the turn back to the player when the
  // opponent events are raised. The null arguments suffice, since nobody should receive them.
  ChaseLevel::PlayerMove = false;
  ChaseLevelOpponent::OnOpponentMoveEnded.Invoke();
  ChaseLevelOpponent::OnOpponentHasNoMove.Invoke();
  ChaseLevelPlayer::OnPlayerMoveEnded.Invoke();
  ChaseLevelPlayer::OnPlayerPointerDown.Invoke(nullptr);
  ChaseLevelNode::NodeOnSelected.Invoke(nullptr);
  EXPECT_FALSE(ChaseLevel::PlayerMove);
  EXPECT_EQ(ChaseLevel::SelectedNode, nullptr);
}

}  // namespace
