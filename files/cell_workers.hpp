// A small pool of worker threads for a converter's batches of cell records:
// started with the first batch, handed each batch as numbered pieces, and
// joined when the run ends. The caller's thread and the workers take the
// pieces of a batch one at a time as each is free, so that a worker the
// system keeps waiting holds up no more than the piece in its hands. One
// batch at a time; nothing is allocated per batch.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace files {

// What a piece is: task(context, piece) for piece in [0, pieces).
using piece_task = void (*)(void* context, unsigned piece);

struct cell_workers {
    unsigned wanted = 0;                  // threads to start with the first batch
    bool started = false;                 // they were started (or could not be)
    std::vector<std::thread> threads;
    // The batch in hand and its pieces: batch number (high 32 bits), piece
    // count (next 16) and the next piece not yet taken (low 16).
    std::atomic<std::uint64_t> claim{0};
    std::atomic<unsigned> done{0};        // pieces of the batch finished
    std::atomic<bool> stopping{false};
    piece_task task = nullptr;            // of the batch in hand, set before it is
    void* context = nullptr;              // published in `claim`

    cell_workers() = default;
    cell_workers(const cell_workers&) = delete;
    cell_workers& operator=(const cell_workers&) = delete;
    ~cell_workers();  // stop_cell_workers
};

// The most pieces one batch may have.
inline constexpr unsigned most_pieces = 0xFFFF;

// The workers a run may use beside its own thread: none on a machine of two
// processors or fewer, else one fewer than its processors, at most `most`.
unsigned workers_for_machine(unsigned most);

// Runs task(context, k) for every k in [0, pieces) and returns when all have
// returned, on the calling thread and the workers (on the calling thread
// alone where the workers could not be started). `pieces` is at most
// most_pieces. The task must not throw.
void run_pieces(cell_workers& w, unsigned pieces, piece_task task, void* context);

// Ends and joins the threads; the pool starts none again.
void stop_cell_workers(cell_workers& w);

}  // namespace files
