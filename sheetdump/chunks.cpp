#include "sheetdump/chunks.hpp"

#include <algorithm>
#include <cstring>

namespace sheetdump {

namespace {

// What a piece may carry a block past its size.
constexpr std::size_t block_slack = 64 * 1024;

}  // namespace

std::string output_block() {
    std::string out;
    out.reserve(block_size + block_slack);
    return out;
}

void pass_on_full(std::string& out, const chunk_sink& sink) {
    if (out.size() < block_size) return;
    sink(out);
    out.clear();
}

void pass_on_rest(std::string& out, const chunk_sink& sink) {
    if (!out.empty()) sink(out);
    out.clear();
}

char* raw_block::room(std::size_t n) {
    if (used + n > capacity) {
        flush();
        if (n > capacity) {
            capacity = std::max(n, block_size + block_slack);
            data.reset(new char[capacity]);
        }
    }
    return data.get() + used;
}

void raw_block::commit(const char* end) {
    used = static_cast<std::size_t>(end - data.get());
    if (used >= block_size) flush();
}

void raw_block::flush() {
    if (used) sink(std::string_view(data.get(), used));
    used = 0;
}

void raw_block::put(std::string_view text) {
    char* p = room(text.size());
    std::memcpy(p, text.data(), text.size());
    commit(p + text.size());
}

}  // namespace sheetdump
