#include "lotus_export/cell_batches.hpp"

#include <algorithm>
#include <cstring>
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

// A piece's block holds this many times the bytes of its share of the
// input: more than any of the common cells make of theirs (a number text of
// one digit: 10 bytes to 17). A piece whose cells make more (formulas of
// one-digit numbers) fills it, and the run converts those cells itself. The
// block is filled with zeros when it is made: no larger than it need be.
constexpr std::size_t piece_output_factor = 2;

struct batch_in_hand {
    cell_batches* batches;
    const byte* start;   // the batch's first byte in the input block
    std::size_t limit;   // its bytes: every record taken lies within them
    std::size_t share;   // bytes of the input from where one piece to the next begins its search
    std::size_t count;   // pieces
};

constexpr std::size_t no_start = SIZE_MAX;

// Whether a cell record may begin at p: it and the records after it (four,
// or as many as there are before the limit) each fit, with their length
// word repeated as their last word.
bool record_chain_at(const byte* bytes, std::size_t p, std::size_t limit) {
    for (int k = 0; k < 4 && limit - p >= 2; ++k) {
        const std::size_t length = formats::load_le16(bytes + p);
        if (length < least_record || length > limit - p || formats::load_le16(bytes + p + length - 2) != length)
            return false;
        p += length;
    }
    return true;
}

// Where piece k begins: the batch's start for the first; for any other the
// first place from its share on where a chain of records begins. The run
// keeps a piece only when the one before it ended exactly there.
std::size_t piece_start(const batch_in_hand& batch, std::size_t k) {
    if (k == 0) return 0;
    const std::size_t from = k * batch.share;
    const std::size_t to = std::min(from + batch.share, batch.limit);
    for (std::size_t p = from; p + 2 <= to; ++p)
        if (record_chain_at(batch.start, p, batch.limit)) return p;
    return no_start;
}

void convert_piece(void* context, std::size_t k) {
    const auto& batch = *static_cast<const batch_in_hand*>(context);
    // A piece's state and block are made by the thread that first takes it,
    // side by side with the others.
    std::unique_ptr<cell_piece>& slot = batch.batches->pieces[k];
    if (!slot) {
        try {
            auto made = std::make_unique<cell_piece>();
            made->sink = formats::sink_to_hooks(
                piece_hooks, nullptr, piece_output_factor * (batch.batches->most_batch / batch.count) + 64);
            slot = std::move(made);
        } catch (const std::bad_alloc&) {  // no piece: the run converts its cells
            return;
        }
    }
    cell_piece& p = *slot;
    p.clean = false;
    p.stopped = false;
    p.begin = piece_start(batch, k);
    if (p.begin == no_start) return;
    // The records that begin before the next piece's share.
    const std::size_t until = k + 1 == batch.count ? batch.limit : (k + 1) * batch.share;
    p.source = formats::source_from_memory(formats::bytes_view(batch.start + p.begin, batch.limit - p.begin));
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
    formats::byte_source& s = p.source;
    while (p.begin + s.pos < until) {
        const std::size_t left = s.len - s.pos;
        const std::size_t length = left >= 2 ? formats::load_le16(s.memory.data() + s.pos) : 0;
        if (length < least_record || length > left) {  // the batch ends before this record
            p.stopped = true;
            break;
        }
        if (convert_cell(st, p.sink, next_word(st)) != cell_outcome::written) return;
        if (!st.cell_log.empty() || !st.log.empty() || st.input_exhausted || p.sink.failed) return;
    }
    p.end = p.begin + s.pos;
    p.clean = true;
}

// The bytes of the kept pieces [first, first + count), each copied by a
// worker to where it goes in the run's output.
struct copy_in_hand {
    cell_batches* batches;
    std::size_t first;
    std::array<byte*, most_pieces> to;
};

void copy_piece(void* context, std::size_t k) {
    const auto& c = *static_cast<const copy_in_hand*>(context);
    const formats::byte_sink& from = c.batches->pieces[c.first + k]->sink;
    if (from.fill != 0) std::memcpy(c.to[k], from.buffer.data(), from.fill);
}

// The bytes of the first `kept` pieces, in order, into the run's output:
// as many pieces at a time as its block holds, copied side by side.
void write_pieces(cell_batches& b, std::size_t kept, formats::byte_sink& out) {
    std::size_t k = 0;
    while (k < kept) {
        const std::size_t first_size = b.pieces[k]->sink.fill;
        std::size_t room = SIZE_MAX;  // a sink in memory takes any count
        if (out.file) {
            room = out.buffer.size() - out.fill;
            if (first_size > room) room = out.buffer.size();  // the block is handed over first
        }
        std::size_t total = 0;
        std::size_t end = k;
        while (end < kept && b.pieces[end]->sink.fill <= room - total) total += b.pieces[end++]->sink.fill;
        byte* at = end > k ? formats::sink_claim(out, total) : nullptr;
        if (!at) {  // larger than a block: written as it stands
            formats::sink_write(out, formats::bytes_view(b.pieces[k]->sink.buffer.data(), first_size));
            ++k;
            continue;
        }
        copy_in_hand c{&b, k, {}};
        for (std::size_t i = k; i < end; ++i) {
            c.to[i - k] = at;
            at += b.pieces[i]->sink.fill;
        }
        files::run_pieces(b.workers, end - k, copy_piece, &c, k);
        k = end;
    }
}

// The threads, at the first batch.
bool start_batches(cell_batches& b) {
    b.started = true;
    b.piece_count = std::clamp<std::size_t>(b.piece_count, 1, most_pieces);
    if (!files::start_cell_workers(b.workers, b.worker_count)) b.unavailable = true;
    return !b.unavailable;
}

}  // namespace

bool plan_cell_batches(cell_batches& b, unsigned processors) {
    b.worker_count = files::workers_for_machine(processors, 5);
    if (b.worker_count == 0) return false;
    b.piece_count = std::min(b.worker_count + 1, most_pieces);
    return true;
}

void use_cell_batches(export_state& st, cell_batches& b) {
    st.batches = &b;
    st.convert_batch = convert_cell_batch;
}

void end_cell_batches(cell_batches& b) {
    if (b.started) files::end_cell_workers(b.workers);
}

std::uint64_t convert_cell_batch(export_state& st, formats::byte_sink& out) {
    cell_batches& b = *st.batches;
    formats::byte_source& s = *st.input;
    const std::uint64_t here = s.consumed;
    if (b.unavailable) return UINT64_MAX;
    if (st.has_pushed_back || st.input_failed) return here + 1;
    const std::size_t limit = std::min(s.len - s.pos, b.most_batch);
    if (limit < b.least_batch) return here + limit + 1;  // the rest of the block one cell at a time
    if (!b.started && !start_batches(b)) return UINT64_MAX;
    batch_in_hand batch{&b, formats::source_block(s) + s.pos, limit, 0, b.piece_count};
    batch.share = std::max<std::size_t>(limit / batch.count, 1);
    files::run_pieces(b.workers, batch.count, convert_piece, &batch);
    // The clean pieces in order, each beginning where the one before ended.
    std::size_t taken = 0;
    bool stopped = false;
    std::size_t k = 0;
    for (; k < batch.count && !stopped; ++k) {
        if (!b.pieces[k]) break;
        const cell_piece& p = *b.pieces[k];
        if (!p.clean || p.begin != taken) break;
        if (p.end > p.begin) {  // the state after its last cell
            st.largest_column = std::max(st.largest_column, p.st.largest_column);
            st.largest_row = std::max(st.largest_row, p.st.largest_row);
            st.current_column = p.st.current_column;
            st.current_row = p.st.current_row;
            st.input_position = p.st.input_position;
        }
        taken = p.end;
        stopped = p.stopped;
    }
    write_pieces(b, k, out);
    formats::source_advance(s, taken);
    if (k == batch.count || stopped) {
        ++b.batches_kept;
        return here + taken + 1;  // the record the batch ended before, one cell at a time
    }
    if (!b.pieces[k] || !b.pieces[k]->clean) return here + limit;  // a piece has something to say: the rest of the batch cell by cell
    return here + taken + 1;  // the next piece began elsewhere
}

}  // namespace lotus_export
