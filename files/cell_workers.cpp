#include "files/cell_workers.hpp"

#include <algorithm>
#include <chrono>

namespace files {

namespace {

// A batch follows the one before within a few hundred microseconds, and a
// sleeping thread can take as long to be woken on a busy machine: the
// workers look for the next batch this long before they sleep on it, and
// the caller for the end of the batch. They give way to any other thread
// that could run each time they look, so that on a machine with no
// processor to spare the looking costs the run's other threads nothing.
constexpr auto worker_spin = std::chrono::microseconds(100);
constexpr auto caller_spin = std::chrono::microseconds(500);

// Waits until `value` is no longer `old` and returns it: looking first for
// `spin_time`, then asleep.
template <class T>
T wait_for_change(const std::atomic<T>& value, T old, std::chrono::microseconds spin_time) {
    T now = value.load(std::memory_order_acquire);
    if (now != old) return now;
    const auto until = std::chrono::steady_clock::now() + spin_time;
    for (unsigned k = 1;; ++k) {
        std::this_thread::yield();
        now = value.load(std::memory_order_acquire);
        if (now != old) return now;
        if (k % 4 == 0 && std::chrono::steady_clock::now() > until) break;
    }
    for (;;) {
        value.wait(old, std::memory_order_acquire);
        now = value.load(std::memory_order_acquire);
        if (now != old) return now;
    }
}

constexpr std::uint32_t batch_of(std::uint64_t claim) { return static_cast<std::uint32_t>(claim >> 32); }
constexpr unsigned pieces_of(std::uint64_t claim) { return static_cast<unsigned>(claim >> 16) & 0xFFFF; }
constexpr unsigned next_of(std::uint64_t claim) { return static_cast<unsigned>(claim) & 0xFFFF; }

// Takes and runs pieces of batch `batch` until none is left.
void take_pieces(cell_workers& w, std::uint32_t batch) {
    std::uint64_t c = w.claim.load(std::memory_order_acquire);
    for (;;) {
        if (batch_of(c) != batch || next_of(c) >= pieces_of(c)) return;
        if (!w.claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
        // The piece is ours, so the batch is not finished: its task stays as it is.
        const unsigned pieces = pieces_of(c);
        w.task(w.context, next_of(c));
        if (w.done.fetch_add(1, std::memory_order_acq_rel) + 1 == pieces) w.done.notify_one();
        c = w.claim.load(std::memory_order_acquire);
    }
}

// A worker: the pieces of each new batch it finds.
void work(cell_workers& w) {
    std::uint32_t seen = 0;
    std::uint64_t c = w.claim.load(std::memory_order_acquire);
    for (;;) {
        while (batch_of(c) == seen && !w.stopping.load(std::memory_order_acquire))
            c = wait_for_change(w.claim, c, worker_spin);
        if (w.stopping.load(std::memory_order_acquire)) return;
        seen = batch_of(c);
        take_pieces(w, seen);
        c = w.claim.load(std::memory_order_acquire);
    }
}

void start(cell_workers& w) {
    w.started = true;
    try {
        w.threads.reserve(w.wanted);
        for (unsigned k = 0; k < w.wanted; ++k) w.threads.emplace_back(work, std::ref(w));
    } catch (...) {  // fewer threads than wanted: those there are take part
    }
}

}  // namespace

unsigned workers_for_machine(unsigned most) {
    const unsigned processors = std::thread::hardware_concurrency();
    if (processors <= 2) return 0;
    return std::min(processors - 1, most);
}

void run_pieces(cell_workers& w, unsigned pieces, piece_task task, void* context) {
    if (!w.started) start(w);
    if (w.threads.empty()) {
        for (unsigned k = 0; k < pieces; ++k) task(context, k);
        return;
    }
    w.task = task;
    w.context = context;
    w.done.store(0, std::memory_order_relaxed);
    const std::uint32_t batch = batch_of(w.claim.load(std::memory_order_relaxed)) + 1;
    w.claim.store((std::uint64_t{batch} << 32) | (std::uint64_t{pieces} << 16), std::memory_order_release);
    w.claim.notify_all();
    take_pieces(w, batch);
    for (unsigned finished = w.done.load(std::memory_order_acquire); finished != pieces;)
        finished = wait_for_change(w.done, finished, caller_spin);
}

void stop_cell_workers(cell_workers& w) {
    w.started = true;
    if (w.threads.empty()) return;
    w.stopping.store(true, std::memory_order_release);
    w.claim.fetch_add(std::uint64_t{1} << 32, std::memory_order_acq_rel);
    w.claim.notify_all();
    for (std::thread& t : w.threads) t.join();
    w.threads.clear();
}

cell_workers::~cell_workers() { stop_cell_workers(*this); }

}  // namespace files
