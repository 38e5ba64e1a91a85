#pragma once
// Placing components that the chat inserts: a component is shrunk (never grown) and moved so
// that it lies on the 1280 x 720 stage, and inserted charts and tables without a usable size get
// a default box large enough to read.
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::chat {

struct InsertBox {
  std::string_view kind;  // "chart" or "table"
  int x, y;               // component position
  int width, height;      // element size
  int min_width, min_height;
};

inline constexpr InsertBox DEFAULT_INSERT_BOXES[] = {
    {"chart", 128, 108, 1024, 460, 320, 180},
    {"table", 128, 120, 1024, 410, 420, 160},
};

// With a position object and a derived box: contents larger than the stage are scaled down to
// fit it, and the position is clamped so that the box lies on the stage ({x, y} only, other
// position keys dropped). Nothing happens otherwise.
void fit_component_to_stage(Json& component);

// A component holding a chart (else a table) among its direct elements: each such element whose
// size is missing, not numeric or below the kind's minimum gets position (0, 0) and the kind's
// default size, and the component moves to the kind's default position.
void normalize_added_visual_block(Json& component);

}  // namespace qv::chat
