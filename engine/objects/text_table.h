#pragma once
// The label text (12), the grid table (13) and the frame box (81): an object frame and, for
// the first two, a label of the current language or grid lines between fixed cells.
#include <cstddef>
#include <cstdint>

constexpr uint16_t OBJ_TEXT = 12, OBJ_TABLE = 13, OBJ_FRAME_BOX = 81;
constexpr size_t TEXT_CONFIG_SIZE = 52, TABLE_CONFIG_SIZE = 60, FRAME_BOX_CONFIG_SIZE = 44;
constexpr size_t TABLE_CELL_SIZE = 20;
// Cell flags: no grid line on the cell's right side, none below it.
constexpr uint8_t TABLE_CELL_NO_RIGHT = 1, TABLE_CELL_NO_BELOW = 2;
// Grid flags of the table.
constexpr uint8_t TABLE_GRID_VERTICAL = 4, TABLE_GRID_HORIZONTAL = 8;

struct TextState {
  uint8_t visible;
};

void Draw_Text(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Draw_Table(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Draw_FrameBox(const uint8_t* cfg, uint8_t* state, uint32_t flags);

void RegisterTextTableObjects();
