#include "files/cell_workers.hpp"

#include <algorithm>

#include <bit>
#include <chrono>
#include <functional>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace files {

namespace {

constexpr std::uint64_t batch_of(std::uint64_t work) { return work >> 40; }
constexpr std::size_t pieces_of(std::uint64_t work) { return static_cast<std::size_t>((work >> 32) & 0xFF); }
constexpr std::uint32_t taken_of(std::uint64_t work) { return static_cast<std::uint32_t>(work); }
static_assert(most_worker_pieces <= 32);

// The number of the batch after `batch`: 24 bits, never 0 (a worker's
// "no batch").
constexpr std::uint64_t next_batch(std::uint64_t batch) {
    const std::uint64_t next = (batch + 1) & 0xFFFFFF;
    return next == 0 ? 1 : next;
}

// How long a worker waits on its processor for the next batch before it
// sleeps.
constexpr auto waiting_awake = std::chrono::microseconds(200);

// How long the run's thread waits on its processor for the pieces in the
// workers' hands before it sleeps.
constexpr auto waiting_for_pieces = std::chrono::microseconds(100);

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Takes the pieces of batch `batch` until none is left: first the one this
// thread (number `self`, the run's own 0) is meant to have, then any.
void take_pieces(cell_workers& w, std::uint64_t batch, std::size_t self) {
    std::uint64_t t = w.work.load(std::memory_order_acquire);
    while (batch_of(t) == batch) {
        const std::size_t pieces = pieces_of(t);
        const std::uint32_t all = pieces == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << pieces) - 1;
        const std::uint32_t left = all & ~taken_of(t);
        if (left == 0) return;
        // (wraps past the pieces when it is not one of them)
        const std::size_t own = self - w.first_own.load(std::memory_order_relaxed);
        const std::size_t k = own < pieces && (left >> own & 1u) ? own : static_cast<std::size_t>(std::countr_zero(left));
        if (!w.work.compare_exchange_weak(t, t | (std::uint64_t{1} << k), std::memory_order_acq_rel,
                                          std::memory_order_acquire))
            continue;
        w.job(w.context, k);
        if (w.done.fetch_add(1, std::memory_order_release) + 1 == pieces) w.done.notify_all();
        t = w.work.load(std::memory_order_acquire);
    }
}

// The next batch after `seen`, or 0 when the workers are to stop.
std::uint64_t wait_for_batch(cell_workers& w, std::uint64_t seen) {
    const auto until = std::chrono::steady_clock::now() + waiting_awake;
    for (unsigned turn = 1;; ++turn) {
        if (w.stopping.load(std::memory_order_acquire)) return 0;
        const std::uint64_t b = batch_of(w.work.load(std::memory_order_acquire));
        if (b != seen) return b;
        pause();
        if (turn % 256 == 0 && std::chrono::steady_clock::now() > until) break;
    }
    std::unique_lock hold(w.lock);
    w.sleeping.fetch_add(1);
    std::uint64_t b = seen;
    w.handed_over.wait(hold, [&] {
        b = batch_of(w.work.load());
        return w.stopping.load() || b != seen;
    });
    w.sleeping.fetch_sub(1);
    return w.stopping.load() ? 0 : b;
}

void work(cell_workers& w, std::size_t self) {
    std::uint64_t seen = 0;
    while ((seen = wait_for_batch(w, seen)) != 0) take_pieces(w, seen, self);
}

// The first worker starts the others, so that the run's thread starts one
// thread and goes on; it ends them when it ends.
void first_worker(cell_workers& w, std::size_t count) {
    std::vector<std::thread> others;
    try {
        others.reserve(count - 1);
        while (others.size() + 1 < count) others.emplace_back(work, std::ref(w), others.size() + 2);
    } catch (...) {  // no more threads to be had: those there are do the work
    }
    work(w, 1);
    for (std::thread& t : others) t.join();
}

}  // namespace

std::size_t workers_for_machine(std::size_t processors, std::size_t most) {
    if (processors <= 2 || most == 0) return 0;
    return std::clamp<std::size_t>(processors - 3, 1, most);
}

bool start_cell_workers(cell_workers& w, std::size_t count) {
    if (count == 0) return false;
    try {
        w.first = std::thread(first_worker, std::ref(w), count);
    } catch (...) {  // no thread to be had: the run does the work
        return false;
    }
    return true;
}

void run_pieces(cell_workers& w, std::size_t pieces, piece_job job, void* context, std::size_t first_own) {
    w.job = job;
    w.context = context;
    w.first_own.store(first_own, std::memory_order_relaxed);  // published with the batch's word
    w.done.store(0, std::memory_order_relaxed);
    const std::uint64_t batch = next_batch(batch_of(w.work.load(std::memory_order_relaxed)));
    w.work.store((batch << 40) | (std::uint64_t{pieces} << 32));  // the job first, then the batch
    if (w.sleeping.load() > 0) {
        { std::lock_guard hold(w.lock); }
        w.handed_over.notify_all();
    }
    take_pieces(w, batch, 0);
    // The last pieces are in the workers' hands: waited for on this
    // processor for a while, then asleep, so that a worker the system has
    // put aside can have it.
    const auto until = std::chrono::steady_clock::now() + waiting_for_pieces;
    for (unsigned turn = 1;; ++turn) {
        const std::uint32_t done = w.done.load(std::memory_order_acquire);
        if (done == pieces) return;
        pause();
        if (turn % 64 == 0 && std::chrono::steady_clock::now() > until) w.done.wait(done, std::memory_order_acquire);
    }
}

void end_cell_workers(cell_workers& w) {
    if (w.stopping.exchange(true)) return;
    { std::lock_guard hold(w.lock); }
    w.handed_over.notify_all();
}

void stop_cell_workers(cell_workers& w) {
    end_cell_workers(w);
    if (w.first.joinable()) w.first.join();
}

cell_workers::~cell_workers() { stop_cell_workers(*this); }

}  // namespace files
