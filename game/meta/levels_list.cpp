/*
 * Fills a recycled scrolling grid with all levels and starts the one that is clicked. The window
 * builds one text record per level and serves as the scroller's source; the scroller asks it for
 * rows, each row hands its cells a record or null, and each cell compares its level with
 * Game::MaxLevel to choose an icon. The source and the data must be in place before the scroller
 * reloads, and the jump to the best level comes after that.
 */
#include "game/meta/levels_list.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "engine/core/type_registry.h"
#include "engine/core/wait.h"
#include "game/shell/game.h"

ENGINE_REGISTER_RECORD(Data) { type.Field("Level_number", &Data::Level_number); }
ENGINE_REGISTER_TYPE(LevelsListItem, engine::Component) {
  type.Field("ListWindow", &LevelsListItem::ListWindow)
      .Field("LevelLabel", &LevelsListItem::LevelLabel)
      .Field("LockedIcon", &LevelsListItem::LockedIcon)
      .Field("UnlockedIcon", &LevelsListItem::UnlockedIcon)
      .Field("CompleteIcon", &LevelsListItem::CompleteIcon)
      .Method("OnClick", &LevelsListItem::OnClick);
}
ENGINE_REGISTER_TYPE(CellView, engine::ScrollerCell) {
  type.Field("ListItem", &CellView::ListItem).Field("ListWindow", &CellView::ListWindow);
}
ENGINE_REGISTER_TYPE(LevelsListWindow, engine::Component) {
  type.Field("ListWindow", &LevelsListWindow::ListWindow)
      .Field("Scroller", &LevelsListWindow::Scroller)
      .Field("CellViewTemplate", &LevelsListWindow::CellViewTemplate)
      .Field("NumberOfCellsPerRow", &LevelsListWindow::NumberOfCellsPerRow);
}

namespace {
void Show(const engine::Ref<engine::Node>& n, bool shown) {
  if (engine::Node* node = n.Get()) node->SetActive(shown);
}
}  // namespace

// ---- LevelsListItem -----------------------------------------------------------------------------

void LevelsListItem::SetData(const Data* data) {
  // Cells are reused, so the active state is set both ways each time: a cell hidden in the empty
  // row must show again when its row gets data.
  GetNode().SetActive(data != nullptr);
  if (!data) return;
  int level = 0;
  const auto& text = data->Level_number;
  // On text that is not a number from_chars leaves level at 0, which OnClick refuses.
  std::from_chars(text.data(), text.data() + text.size(), level);
  SetLevel(level);
}

void LevelsListItem::SetLevel(int level) {
  mLevel = level;
  if (engine::Text* label = LevelLabel.Get()) label->text = std::to_string(level);
  // Exactly one icon shows. With a best level of 5, level 6 is locked, 5 unlocked and 4 complete.
  Show(LockedIcon, level > Game::MaxLevel);
  Show(UnlockedIcon, level == Game::MaxLevel);
  Show(CompleteIcon, level < Game::MaxLevel);
}

void LevelsListItem::OnClick() {
  // Locked cells still get clicks, and a cell that was never filled has level 0; neither may start
  // a level.
  if (mLevel < 1 || mLevel > Game::MaxLevel) return;
  // The level is chosen before the event goes out, so whoever handles it finds the new level.
  Game::SetLevel(mLevel);
  GetEngine().Module<engine::Ui>().Send("OnBtnLevel");
  if (engine::Popup* popup = ListWindow.Get()) popup->Hide();
}

// ---- CellView -----------------------------------------------------------------------------------

void CellView::SetData(const std::vector<Data>& data, int startIndex) {
  for (std::size_t i = 0; i < ListItem.size(); ++i) {
    LevelsListItem* item = ListItem[i].Get();
    if (!item) continue;
    item->ListWindow = ListWindow;
    const std::size_t index = static_cast<std::size_t>(startIndex) + i;
    // Checks the sign of startIndex first, because a negative one turns into a huge unsigned
    // index. With 5 levels and start 4, the first cell gets level 5 and the second gets null and
    // hides.
    item->SetData(startIndex >= 0 && index < data.size() ? &data[index] : nullptr);
  }
}

// ---- LevelsListWindow ---------------------------------------------------------------------------

void LevelsListWindow::OnStart() { StartRoutine(OpenRoutine()); }

engine::Routine LevelsListWindow::OpenRoutine() {
  co_await engine::NextFrame{};
  engine::RecyclingScroller* scroller = Scroller.Get();
  if (!scroller) co_return;
  // ReloadData asks the source for its rows, so both the source and the records come first.
  scroller->SetSource(this);
  LoadLevels();
  scroller->ReloadData();
  co_await engine::WaitFrames{2};
  // Looked up again, since the scroller may have gone during the wait.
  if (engine::RecyclingScroller* s = Scroller.Get()) s->JumpToDataIndex(JumpRow(Game::MaxLevel));
}

int LevelsListWindow::JumpRow(int maxLevel) {
  // The 0.5 stands for two cells per row. A best level of 9 gives 5 - 2 = 3; level 9 lies in row 4
  // counted from 0, so it is second from the top. Level 1 would give -1 and is held at 0.
  return std::max(0, static_cast<int>(std::ceil(static_cast<double>(maxLevel) * 0.5)) - 2);
}

void LevelsListWindow::LoadLevels() {
  // Starting from empty keeps a repeated call from listing the levels twice.
  _data.clear();
  const int last = Game::FinalLevel();
  for (int level = 1; level <= last; ++level) _data.push_back({std::to_string(level)});
}

int LevelsListWindow::GetNumberOfCells(engine::RecyclingScroller&) {
  const int perRow = std::max(1, NumberOfCellsPerRow);
  const int n = static_cast<int>(_data.size());
  // Rounds up, then adds the empty row: 5 levels in pairs give 3 + 1 = 4 rows. The minimum of 1
  // per row above prevents a division by zero.
  return (n + perRow - 1) / perRow + 1;  // the last row stays empty
}

float LevelsListWindow::GetCellViewSize(engine::RecyclingScroller&, int) { return kRowSize; }

engine::ScrollerCell* LevelsListWindow::GetCellView(engine::RecyclingScroller& scroller, int dataIndex, int) {
  CellView* templ = CellViewTemplate.Get();
  if (!templ) return nullptr;
  auto* row = dynamic_cast<CellView*>(scroller.GetCellView(*templ));
  if (!row) return nullptr;
  // Has to come before SetData, which passes this reference on to the cells so that a click can
  // close the popup.
  row->ListWindow = ListWindow;
  // dataIndex counts rows, so row 3 of pairs starts at record 6, level 7. For the extra last row
  // the start lies past the data and every cell hides.
  row->SetData(_data, dataIndex * std::max(1, NumberOfCellsPerRow));
  return row;
}
