// The software rasteriser's edge scanner and area smoother. The OpenGL
// program draws nothing through them; they work on buffers their caller
// gives, and never outside them.
#include <climits>

#include "render3d/engine.h"

// Reduces polygon edges to a left and right end per screen row, and separately blends a pixel
// rectangle in place. Scan_Rows_Clear must run before a polygon's first Scan_Edge, which only
// widens the ends already stored.
void Scan_Rows_Clear(Scan_Row* rows, int row_count) {
  for (int i = 0; i < row_count; i++) {
    rows[i] = Scan_Row{};
    rows[i].left_x = INT32_MAX;
    rows[i].right_x = INT32_MIN;
  }
}

void Scan_Edge(const Scan_Point* first, const Scan_Point* second, Scan_Row* rows, int row_count) {
  const Scan_Point* a = first->y <= second->y ? first : second;
  const Scan_Point* b = a == first ? second : first;
  // Equal y also has to leave here because span divides below.
  if (a->y == b->y || b->y < 0) return;
  const int64_t span = b->y - a->y;
  // 16.16 step per row: from (10, 0) to (20, 4) it is 163840, or 2.5 pixels, so row 2 gets x 15.
  const int64_t dx = (int64_t(b->x - a->x) << 16) / span;
  const int64_t du = (int64_t(b->u - a->u) << 8) / span;
  const int64_t dv = (int64_t(b->v - a->v) << 8) / span;
  int last = b->y;
  if (last > Engine_Settings.Screen_Max_Y) last = Engine_Settings.Screen_Max_Y;
  if (last >= row_count) last = row_count - 1;
  for (int y = a->y < 0 ? 0 : a->y; y <= last; y++) {
    // Counted from the unclipped top point, so an edge starting at y -3 enters row 0 already three
    // steps along.
    const int64_t k = y - a->y;
    const int32_t x = int32_t((int64_t(a->x) << 16) + dx * k);
    const int32_t u = int32_t((int64_t(a->u) << 8) + du * k);
    const int32_t v = int32_t((int64_t(a->v) << 8) + dv * k);
    Scan_Row& r = rows[y];
    // Both tests run, so the first edge on a cleared row sets both ends.
    if (x < r.left_x) r.left_x = x, r.left_u = u, r.left_v = v;
    if (x > r.right_x) r.right_x = x, r.right_u = u, r.right_v = v;
  }
}

void Smooth_Area(uint8_t* frame, int pitch, int height, int left, int top, int right, int bottom,
                 int horizontal_passes, int vertical_passes) {
  const uint8_t* table = Transparency_Table_Count > 1 ? Transparency_Tables[1] : nullptr;
  if (!table || !frame || pitch <= 0 || height <= 0) return;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > pitch - 1) right = pitch - 1;
  if (bottom > height - 1) bottom = height - 1;
  if (left > right || top > bottom) return;
  for (int pass = 0; pass < horizontal_passes; pass++)
    for (int y = top; y <= bottom; y++) {
      uint8_t* row = frame + size_t(y) * size_t(pitch);
      // The right neighbour is still unblended in this pass; pixel 3 beside 7 reads entry 775.
      // Column right is only read.
      for (int x = left; x < right; x++) row[x] = table[row[x] * 256 + row[x + 1]];
    }
  for (int pass = 0; pass < vertical_passes; pass++)
    for (int y = top; y < bottom; y++) {
      uint8_t* row = frame + size_t(y) * size_t(pitch);
      for (int x = left; x <= right; x++) row[x] = table[row[x] * 256 + row[x + size_t(pitch)]];
    }
}
