#include "lotus_export/cell_batches.hpp"

#include <algorithm>
#include <new>

#include "lotus_export/sheet_intake.hpp"

namespace lotus_export {

namespace {

// A piece's sink writes nowhere: a piece whose records do not fit its block
// fails it, and the run converts them itself.
bool refuse_write(void*, const byte*, std::size_t) { return false; }
bool refuse_hand_over(void*, std::vector<byte>&, std::size_t) { return false; }
bool refuse_patch(void*, std::uint64_t, const byte*, std::size_t) { return false; }
bool refuse_finish(void*) { return false; }
constexpr formats::sink_hooks piece_hooks{refuse_write, refuse_hand_over, refuse_patch, refuse_finish};

// The smallest record a batch takes: length word, row word, column and
// flags bytes.
constexpr std::size_t least_record = 6;

// The records of a piece make at most this many times their bytes in the
// common cells (a number text of one digit: 10 bytes to 17).
constexpr std::size_t piece_output_factor = 4;

struct batch_in_hand {
    cell_batches* batches;
    const byte* start;  // the batch's first byte in the input block
};

void convert_piece(void* context, std::size_t k) {
    const auto& batch = *static_cast<const batch_in_hand*>(context);
    cell_piece& p = *batch.batches->pieces[k];
    const std::size_t begin = k == 0 ? 0 : batch.batches->pieces[k - 1]->end;
    p.source = formats::source_from_memory(formats::bytes_view(batch.start + begin, p.end - begin));
    p.sink.fill = 0;
    p.sink.written = 0;
    p.sink.failed = false;
    export_state& st = p.st;
    st.input = &p.source;
    st.log.clear();
    st.cell_log.clear();
    st.input_exhausted = false;
    st.has_pushed_back = false;
    st.largest_column = 0;
    st.largest_row = 0;
    p.clean = false;
    while (p.source.pos < p.source.len) {
        const std::uint16_t length = next_word(st);
        if (convert_cell(st, p.sink, length) != cell_outcome::written) return;
        if (!st.cell_log.empty() || !st.log.empty() || st.input_exhausted || p.sink.failed) return;
    }
    p.clean = true;
}

// The pieces' states and blocks and the threads, at the first batch.
bool start_batches(cell_batches& b) {
    b.started = true;
    b.piece_count = std::clamp<std::size_t>(b.piece_count, 1, most_pieces);
    try {
        const std::size_t block = piece_output_factor * (b.most_batch / b.piece_count) + 64;
        for (std::size_t k = 0; k < b.piece_count; ++k) {
            b.pieces[k] = std::make_unique<cell_piece>();
            b.pieces[k]->sink = formats::sink_to_hooks(piece_hooks, nullptr, block);
        }
    } catch (const std::bad_alloc&) {
        b.unavailable = true;
        return false;
    }
    if (start_cell_workers(b.workers, b.worker_count) == 0) b.unavailable = true;
    return !b.unavailable;
}

}  // namespace

bool plan_cell_batches(cell_batches& b, unsigned processors) {
    if (processors <= 2) return false;
    b.worker_count = std::min<std::size_t>(processors - 1, 3);
    b.piece_count = std::min(b.worker_count + 1, most_pieces);
    return true;
}

void use_cell_batches(export_state& st, cell_batches& b) {
    st.batches = &b;
    st.convert_batch = convert_cell_batch;
}

std::uint64_t convert_cell_batch(export_state& st, formats::byte_sink& out) {
    cell_batches& b = *st.batches;
    formats::byte_source& s = *st.input;
    const std::uint64_t here = s.consumed;
    if (b.unavailable) return UINT64_MAX;
    if (st.has_pushed_back || st.input_failed) return here + 1;
    const byte* start = formats::source_block(s) + s.pos;
    const std::size_t limit = std::min(s.len - s.pos, b.most_batch);
    // The whole records from here, cut where a piece's share is reached.
    const std::size_t share = std::max<std::size_t>(limit / b.piece_count, 1);
    std::size_t at = 0;
    std::size_t count = 0;
    while (limit - at >= 2) {
        const std::size_t length = formats::load_le16(start + at);
        if (length < least_record || length > limit - at) break;
        at += length;
        if (at >= share * (count + 1) && count + 1 < b.piece_count) b.pieces_ends[count++] = at;
    }
    if (at < b.least_batch) return here + at + 1;  // these and the record after them one at a time
    if (count == 0 || b.pieces_ends[count - 1] < at) b.pieces_ends[count++] = at;
    if (!b.started && !start_batches(b)) return UINT64_MAX;
    for (std::size_t k = 0; k < count; ++k) b.pieces[k]->end = b.pieces_ends[k];
    batch_in_hand batch{&b, start};
    run_pieces(b.workers, count, convert_piece, &batch);
    // The clean pieces in order; the run converts the rest of the batch.
    std::size_t taken = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const cell_piece& p = *b.pieces[k];
        if (!p.clean) break;
        formats::sink_write(out, formats::bytes_view(p.sink.buffer.data(), p.sink.fill));
        st.largest_column = std::max(st.largest_column, p.st.largest_column);
        st.largest_row = std::max(st.largest_row, p.st.largest_row);
        st.current_column = p.st.current_column;
        st.current_row = p.st.current_row;
        st.input_position = p.st.input_position;
        taken = p.end;
    }
    formats::source_advance(s, taken);
    if (taken == at) ++b.batches_kept;
    return here + at;
}

}  // namespace lotus_export
