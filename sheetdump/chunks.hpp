// How the views hand their output on: in blocks of about a megabyte, so that
// a large sheet never holds its whole output in memory.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sheetdump {

// Where a view hands its output on, a block at a time.
using chunk_sink = std::function<void(std::string_view)>;

constexpr std::size_t block_size = 1 << 20;

// A string to write a view's output into: room for a block and the piece
// that carries it over the block size.
std::string output_block();
// Hands `out` on and empties it once it holds a block.
void pass_on_full(std::string& out, const chunk_sink& sink);
// Hands on what `out` still holds.
void pass_on_rest(std::string& out, const chunk_sink& sink);

// A block of memory written straight: a piece asks for room for the most it
// can need, writes at the pointer it gets and commits its end.
struct raw_block {
    const chunk_sink& sink;
    std::unique_ptr<char[]> data{};
    std::size_t capacity = 0, used = 0;

    char* room(std::size_t n);
    void commit(const char* end);
    void flush();
    void put(std::string_view text);
};

// The blocks a view writes to a sink, as one string.
template <class Write>
std::string collected(Write&& write) {
    std::string all;
    write(chunk_sink([&](std::string_view block) { all.append(block); }));
    return all;
}

}  // namespace sheetdump
