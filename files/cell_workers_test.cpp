#include "files/cell_workers.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#include <gtest/gtest.h>

namespace {

struct tally {
    std::array<std::atomic<int>, files::most_worker_pieces> done{};
};

void count_piece(void* context, std::size_t k) { static_cast<tally*>(context)->done[k]++; }

void expect_each_piece_once(tally& t, std::size_t pieces, const std::string& where) {
    for (std::size_t k = 0; k < t.done.size(); ++k)
        ASSERT_EQ(t.done[k].load(), k < pieces ? 1 : 0) << where << ", piece " << k;
}

// The pool does every piece of every batch once, whatever the count of
// pieces and threads and whichever thread each piece is meant for, with
// workers awake or asleep between batches; a pool without threads, or one
// stopped, does them all on the calling thread.
TEST(CellWorkers, EveryPieceOfEveryBatchIsDoneOnce) {
    for (const std::size_t threads : {0u, 1u, 2u, 5u}) {
        files::cell_workers w;
        ASSERT_EQ(files::start_cell_workers(w, threads), threads != 0);
        for (int batch = 0; batch < 300; ++batch) {
            const std::size_t pieces = 1 + static_cast<std::size_t>(batch) % files::most_worker_pieces;
            tally t;
            files::run_pieces(w, pieces, count_piece, &t, static_cast<std::size_t>(batch) % 4);
            expect_each_piece_once(t, pieces, std::to_string(threads) + " threads, batch " + std::to_string(batch));
            if (batch % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the workers fall asleep
        }
        files::stop_cell_workers(w);
        tally t;
        files::run_pieces(w, 3, count_piece, &t);
        expect_each_piece_once(t, 3, "stopped pool of " + std::to_string(threads));
    }
}

TEST(CellWorkers, TheMachineDecidesHowManyWorkers) {
    struct machine_case {
        std::size_t processors, most, workers;
    };
    constexpr machine_case cases[] = {{0, 5, 0}, {1, 5, 0}, {2, 5, 0}, {3, 5, 1}, {4, 5, 1},
                                      {6, 5, 3}, {8, 5, 5}, {64, 5, 5}, {64, 0, 0}};
    for (const machine_case& m : cases)
        EXPECT_EQ(files::workers_for_machine(m.processors, m.most), m.workers) << m.processors << " processors";
}

}  // namespace
