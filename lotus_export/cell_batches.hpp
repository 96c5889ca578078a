// Runs of whole cell records in the input block, converted in pieces by
// worker threads, each piece with its own small state into its own block.
// A batch is cut at even shares of its bytes; each piece but the first
// finds where its first record begins (a chain of records whose length
// words close them), and it is kept only when the piece before it ended
// exactly there. The kept pieces' bytes are copied side by side into the
// run's output. From the first piece that has anything to say (a message,
// a refused or fatal cell, an input that ends), the rest of the batch is
// converted again one cell at a time by the run itself, so that the bytes
// and the log are those of a run without workers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "formats/bytes.hpp"
#include "files/cell_workers.hpp"
#include "lotus_export/export_state.hpp"

namespace lotus_export {

inline constexpr std::size_t most_pieces = 8;
static_assert(most_pieces <= files::most_worker_pieces);

// One piece of a batch and what it made of it.
struct cell_piece {
    export_state st;              // its own counted reader, messages and formula buffers
    formats::byte_source source;  // the piece's records, in the run's input block
    formats::byte_sink sink;      // a block that does not grow: a piece that fills it is not clean
    std::size_t begin = 0;        // where in the batch its records begin ...
    std::size_t end = 0;          // ... and end
    bool clean = false;           // every cell written, nothing said
    bool stopped = false;         // it ended before a record the batch does not take
};

struct cell_batches {
    // Sizes of a batch, in bytes of the input: fewer than the least, and the
    // records are converted one at a time.
    std::size_t least_batch = 16 * 1024;
    std::size_t most_batch = formats::carry_room + formats::read_ahead_block_size;
    std::size_t piece_count = 4;  // pieces of a batch (at most most_pieces)
    std::size_t worker_count = 3; // threads besides the run's own
    bool started = false;
    bool unavailable = false;     // no worker could be had: every cell is converted by the run
    files::cell_workers workers;
    std::array<std::unique_ptr<cell_piece>, most_pieces> pieces;
    std::size_t batches_kept = 0;  // batches whose pieces were all clean
};

// The pieces and threads a run on a machine of `processors` processors is
// given; false (nothing set up) on two processors or fewer, where the run
// converts every cell itself.
bool plan_cell_batches(cell_batches& b, unsigned processors);

// Sets the run of `st` to convert its cells in the batches of `b`.
void use_cell_batches(export_state& st, cell_batches& b);

// The cells are converted: the workers end while the run closes its files.
void end_cell_batches(cell_batches& b);

// At the start of a cell record: converts a batch of the whole records from
// here in the input block, as far as its pieces are clean; returns the count
// of consumed input bytes (byte_source::consumed) up to which the run
// converts the cells itself before the next batch is tried.
std::uint64_t convert_cell_batch(export_state& st, formats::byte_sink& out);

}  // namespace lotus_export
