// A few threads, started once per run, that take the pieces of a batch of
// cell records along with the thread that hands the batch over; joined at
// the end. The converters' file runs use them; their cores in memory never
// do. Nothing is allocated per batch.
// Between batches a worker waits on its processor for a while before it
// sleeps: the batches of a run follow each other closely, and a sleeping
// thread takes longer to wake than a piece takes to convert.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace files {

// The most pieces one batch may have.
inline constexpr std::size_t most_worker_pieces = 32;

// What is done to piece k of a batch; `context` is the batch's.
using piece_job = void (*)(void* context, std::size_t piece);

struct cell_workers {
    std::thread first;  // the first worker, which starts the others and ends them
    piece_job job = nullptr;  // of the batch in hand
    void* context = nullptr;
    // Thread k + first_own (the run's own is 0) is meant to have piece k. A
    // worker may read it for a batch that has just ended; the piece it then
    // tries to take is refused, as the batch's word has changed.
    std::atomic<std::size_t> first_own{0};
    // The batch in hand as one word, so that a piece is taken from the batch
    // it was counted in: the batch's number (never 0), its count of pieces,
    // and the pieces taken, one bit each (bits 40 and up, 32 to 39, 0 to 31).
    std::atomic<std::uint64_t> work{0};
    std::atomic<std::uint32_t> done{0};  // pieces of the batch in hand done
    std::atomic<bool> stopping{false};
    std::atomic<int> sleeping{0};      // workers asleep on `handed_over`
    std::mutex lock;
    std::condition_variable handed_over;

    cell_workers() = default;
    cell_workers(const cell_workers&) = delete;
    cell_workers& operator=(const cell_workers&) = delete;
    ~cell_workers();
};

// The workers a run may use beside its own thread on a machine of
// `processors` (std::thread::hardware_concurrency()): none on two or fewer;
// else those left once the reader's and the writer's threads and the run's
// own have a processor each, at least one and at most `most`.
std::size_t workers_for_machine(std::size_t processors, std::size_t most);

// Starts `count` threads, or as many as can be had; false when none could
// (or `count` is 0). A pool that was not started does every piece of a
// batch on the calling thread.
bool start_cell_workers(cell_workers& w, std::size_t count);

// Does job(context, k) for every piece k < pieces (1 to most_worker_pieces),
// on the workers and on the calling thread, and returns when all are done.
// Each thread takes first the piece it is meant to have, then any left:
// piece k is meant for thread number k + first_own, the calling thread being
// number 0 and the workers 1, 2 and on; so that what a piece of one batch
// makes stays in the caches of one thread, batch after batch, and is copied
// out by it.
void run_pieces(cell_workers& w, std::size_t pieces, piece_job job, void* context, std::size_t first_own = 0);

// Tells the threads to end, once no batch is in hand, and goes on: they end
// side by side with what the run does next.
void end_cell_workers(cell_workers& w);

// Ends the threads and waits for them (none is in a batch then).
void stop_cell_workers(cell_workers& w);

}  // namespace files
