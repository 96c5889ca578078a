// A streaming converter's core run on bytes in memory, the same for tavik and
// the exporters: the entry begins with its heading, the core reads the input
// through a source over the bytes and writes through a sink into `output`,
// and only a converted run keeps what was written. The entry's last line is
// the caller's, once it has written the output (or could not).
#pragma once

#include <vector>

#include "formats/bytes.hpp"
#include "formats/run_reasons.hpp"
#include "formats/run_texts.hpp"

namespace formats {

// `state` has the entry (`log`) and the input's name (`input_name`); `core`
// is called as core(state, source, sink) and returns the run's reason.
template <class State, class Core>
run_reason stream_in_memory(State& state, bytes_view input, std::vector<byte>& output, Core core) {
    output.clear();
    state.log = entry_heading(state.input_name);
    byte_source source = source_from_memory(input);
    byte_sink sink = sink_to_memory(output);
    const run_reason reason = core(state, source, sink);
    // A sink in memory takes every byte: the output is whole once finished.
    sink_finish(sink);
    if (reason != run_reason::converted) output.clear();
    return reason;
}

}  // namespace formats
