#pragma once

namespace brevio::engine {

// How a tall bf16 product (as many rows as an encoder's window) is cut into
// tiles for the pool: bands of output columns of one even width, and rows
// per tile on the ladder of primitive rows. The pool's threads take tiles as
// they come free, so a plan is good when the last round of tiles is about as
// full as the others at every thread count a pass may get, not only at the
// machine's core count: bands of 512, 512 and 256 columns in tiles of two per
// core left 15 threads waiting on the few that drew two wide tiles.
struct TallTilePlan {
  int bandWidth = 0;
  int height = 0;
};

// The rows of the primitive a tile of `rows` rows runs on: 1, 2, 3, then
// steps of about 1.5 apart (4, 6, 8, 12, 16, ..., 64, 96, 128, 192, ...),
// the padding rows read as zeros and their outputs dropped. Each primitive
// keeps kernels of its own: one per row count that callers bring (a batch
// of sequences grows and shrinks as each ends, windows end anywhere) would
// add thousands over a meeting and never give them back; on the ladder a
// product keeps a handful.
int primitiveRows(int rows);

// Bands and tile height for a product of `rows` × `columns` whose tiles are
// cut for `planThreads` threads; the band width divides `columns` evenly
// where some width of whole 64-column blocks does, else it is at most 512.
TallTilePlan tallTilePlan(int rows, int columns, int planThreads);

// The tile height for `rows` rows over bands already laid out.
int tallTileHeight(int rows, int bands, int planThreads);

}  // namespace brevio::engine
