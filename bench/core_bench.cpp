// The conversion cores in the process, on bytes in memory: bytes per second
// of tavik, sornel, morlet and dravin and of the number texts both ways, and
// the time per byte of tavik and sornel over sheets from 1x to 16x in size
// (ns_per_byte stays flat when nothing grows faster than the input).
//
//   build/bin/core_bench                       everything
//   build/bin/core_bench --benchmark_filter=tavik
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/sheet_maker.hpp"
#include "dravin/dravin.hpp"
#include "formats/number_text.hpp"
#include "lotus_export/export_run.hpp"
#include "lotus_export/export_state.hpp"
#include "morlet/morlet.hpp"
#include "tavik/import_run.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

// ---- inputs, made once per size ----

const bytes& lotus_sheet(unsigned rows, unsigned columns, bench::sheet_kind kind = bench::sheet_kind::mix) {
    // The references handed out stay good while later sizes are added, because a map insertion
    // never moves the elements already there. A hash map would keep that promise too, but a vector
    // would not. The kind is part of the key, so a mix sheet and a numbers sheet of one size are
    // kept apart.
    static std::map<std::tuple<unsigned, unsigned, int>, bytes> made;
    auto key = std::make_tuple(rows, columns, static_cast<int>(kind));
    auto it = made.find(key);
    if (it == made.end()) it = made.emplace(key, bench::make_sheet(kind, rows, columns)).first;
    return it->second;
}

// Clearing keeps the capacity of out, so a caller that passes the same vector each time pays for
// its growth at most once. The conversion object is new on each call and carries no state from one
// run to the next.
void run_tavik(const bytes& lotus, bytes& out) {
    out.clear();
    tavik::conversion c;
    c.output_name = "OUT.VMR";
    formats::byte_source in = formats::source_from_memory(lotus);
    formats::byte_sink sink = formats::sink_to_memory(out);
    tavik::convert_stream(c, in, sink);
}

// The sheet is the tavik conversion of the mix sheet of the same size, made at the first request.
// Callers fetch it before their timed loop, so neither this conversion nor the making of the Lotus
// sheet counts in their times.
const bytes& vemra_sheet(unsigned rows, unsigned columns) {
    static std::map<std::pair<unsigned, unsigned>, bytes> made;
    auto key = std::make_pair(rows, columns);
    auto it = made.find(key);
    if (it == made.end()) {
        bytes out;
        run_tavik(lotus_sheet(rows, columns), out);
        it = made.emplace(key, std::move(out)).first;
    }
    return it->second;
}

// The size is the input bytes of one iteration, not the bytes written, so rates of converters with
// different output sizes compare by what they read.
void per_byte(benchmark::State& state, std::size_t size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["bytes"] = static_cast<double>(size);
    // The library multiplies the value by the iterations, divides by the seconds and then inverts.
    // For 1,000,000 bytes at 2 ms an iteration, 0.001 / 0.002 s is 0.5, and its inverse is 2 ns
    // per byte.
    state.counters["ns_per_byte"] = benchmark::Counter(static_cast<double>(size) * 1e-9,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

// ---- the streaming converters ----

void tavik_core(benchmark::State& state) {
    const bytes& input = lotus_sheet(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)));
    bytes out;
    // Room for twice the input is taken before timing, so the vector does not grow inside the loop
    // unless the output is longer than that.
    out.reserve(input.size() * 2);
    for (auto _ : state) {
        run_tavik(input, out);
        benchmark::DoNotOptimize(out.data());
    }
    per_byte(state, input.size());
}
// 512 x 254 to 8,192 x 254 (1x to 16x), and the 8,192 x 80 sheet.
BENCHMARK(tavik_core)->ArgNames({"rows", "columns"})->Args({512, 254})->Args({1024, 254})->Args({2048, 254})
    ->Args({4096, 254})->Args({8192, 254})->Args({8192, 80})->Unit(benchmark::kMillisecond);

void tavik_kind(benchmark::State& state) {
    // The argument is the position in sheet_kind, so 0, 1 and 2 mean numbers, labels and formulas
    // only while the enum keeps its order.
    const auto kind = static_cast<bench::sheet_kind>(state.range(0));
    const bytes& input = lotus_sheet(2048, 254, kind);
    bytes out;
    out.reserve(input.size() * 2);
    for (auto _ : state) {
        out.clear();
        tavik::conversion c;
        formats::byte_source in = formats::source_from_memory(input);
        formats::byte_sink sink = formats::sink_to_memory(out);
        tavik::convert_stream(c, in, sink);
        benchmark::DoNotOptimize(out.data());
    }
    per_byte(state, input.size());
}
// numbers, labels, formulas on 2,048 x 254.
BENCHMARK(tavik_kind)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The export state is made inside the loop, so a log from one iteration cannot pile up in the
// next. Its construction and destruction are therefore part of the time.
void sornel_on(benchmark::State& state, const bytes& input) {
    bytes out;
    out.reserve(input.size() * 2);
    for (auto _ : state) {
        out.clear();
        lotus_export::export_state st;
        formats::byte_source in = formats::source_from_memory(input);
        formats::byte_sink sink = formats::sink_to_memory(out);
        lotus_export::convert_vemra_sheet(st, in, sink);
        benchmark::DoNotOptimize(out.data());
        // The log is a result as well as the sheet, so it too is kept from being optimized away.
        benchmark::DoNotOptimize(st.log.data());
    }
    per_byte(state, input.size());
}

void sornel_core(benchmark::State& state) {
    sornel_on(state, vemra_sheet(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1))));
}
// The exporter takes rows up to 2,048: 128 x 254 to 2,048 x 254 is its 1x to
// 16x; 8,192 x 254 has three quarters of its cells refused (a long log).
BENCHMARK(sornel_core)->ArgNames({"rows", "columns"})->Args({128, 254})->Args({256, 254})->Args({512, 254})
    ->Args({1024, 254})->Args({2048, 254})->Args({8192, 254})->Unit(benchmark::kMillisecond);

// ---- the in-memory converters, on files up to 64 KB ----

void morlet_core(benchmark::State& state) {
    const bytes& input = vemra_sheet(static_cast<unsigned>(state.range(0)), 26);
    // The size is checked before the loop starts, and the return leaves a skipped benchmark
    // without running it.
    if (input.size() > morlet::image_size) {
        state.SkipWithError("input too large for the Pryne converter");
        return;
    }
    std::vector<formats::byte> out;
    for (auto _ : state) {
        const int code = morlet::convert_in_memory(input, out);
        benchmark::DoNotOptimize(code);
        benchmark::DoNotOptimize(out.data());
    }
    per_byte(state, input.size());
}
// With the 26 columns fixed in the function, these are sheets of 260, 1,040 and 2,860 cells.
BENCHMARK(morlet_core)->ArgName("rows")->Arg(10)->Arg(40)->Arg(110)->Unit(benchmark::kMicrosecond);

// The input comes through the whole chain, Lotus to Vemra to Pryne, before timing; only the way
// back to Vemra is timed, per Pryne byte.
void dravin_core(benchmark::State& state) {
    std::vector<formats::byte> pryne;
    if (morlet::convert_in_memory(vemra_sheet(static_cast<unsigned>(state.range(0)), 26), pryne) != 0) {
        state.SkipWithError("no Pryne file of this sheet");
        return;
    }
    // Static storage keeps a whole image off the stack. Reusing it is fine because each conversion
    // begins by copying the template over its start.
    static dravin::image out;
    for (auto _ : state) {
        // Each call has its own build state, so the walk frames obtained at its first formula are
        // allocated again in every iteration and count in the time.
        const dravin::conversion c = dravin::convert_to_vemra(pryne, out);
        benchmark::DoNotOptimize(c.size);
        benchmark::DoNotOptimize(out.data());
    }
    per_byte(state, pryne.size());
}
BENCHMARK(dravin_core)->ArgName("rows")->Arg(10)->Arg(40)->Arg(110)->Unit(benchmark::kMicrosecond);

// ---- number texts ----

std::vector<double> sheet_numbers() {
    // The fixed seed gives every writer and reader the same 65,536 numbers in the same order.
    bench::random_bits r{42};
    std::vector<double> v(1 << 16);
    for (double& d : v) d = bench::make_number(r);
    return v;
}

// The formatter is a template argument, so the compiler knows the callee and no run-time function
// pointer is added to the measurement.
template <std::size_t (*format)(double, char*)>
void number_text_write(benchmark::State& state) {
    const std::vector<double> values = sheet_numbers();
    char out[formats::number_text_longest + 8];
    std::size_t written = 0;
    for (auto _ : state) {
        // Restarting at zero leaves the bytes of one pass in written, which the total below
        // multiplies by the iterations.
        written = 0;
        for (double v : values) {
            written += format(v, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(number_text_write<formats::format_number_text>)->Name("number_text_write/fast");
BENCHMARK(number_text_write<formats::format_number_text_printf>)->Name("number_text_write/printf");
#if FORMATS_FLOAT_CHARCONV
// This writer is registered only where FORMATS_FLOAT_CHARCONV is nonzero.
BENCHMARK(number_text_write<formats::format_number_text_to_chars>)->Name("number_text_write/to_chars");
#endif

// The texts lie end to end with no separator, and ends holds where each one stops. For "1.5" and
// "20" the string is "1.520" with ends 3 and 5, so a reader must stop at its second pointer.
template <double (*read)(const char*, const char*)>
void number_text_read(benchmark::State& state) {
    std::string texts;
    std::vector<std::size_t> ends;
    char out[formats::number_text_longest + 8];
    for (double v : sheet_numbers()) {
        // The formatter runs before append reads the buffer, since arguments are evaluated before
        // the call.
        texts.append(out, formats::format_number_text(v, out));
        ends.push_back(texts.size());
    }
    for (auto _ : state) {
        std::size_t start = 0;
        for (std::size_t end : ends) {
            benchmark::DoNotOptimize(read(texts.data() + start, texts.data() + end));
            start = end;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ends.size()));
}
// The whole-text readers as the others, their double or zero.
template <bool (*read)(const char*, const char*, double&)>
double whole_text(const char* first, const char* last) {
    // The reader's bool is dropped, so a text it refuses without setting v counts as 0.0.
    double v = 0.0;
    read(first, last, v);
    return v;
}
// strtod alone, on a copy with its NUL (the texts are at most 22 characters).
double by_strtod(const char* first, const char* last) {
    // The zeroed array supplies the NUL that strtod needs to stop before the next text. The copy
    // is not bounded here, so a text must not exceed number_text_longest.
    char text[formats::number_text_longest + 1] = {};
    std::memcpy(text, first, static_cast<std::size_t>(last - first));
    return std::strtod(text, nullptr);
}

// Readers that return a bool go through whole_text to fit the template's signature; the others
// already return a double.
BENCHMARK(number_text_read<whole_text<formats::read_decimal>>)->Name("number_text_read/chosen");
BENCHMARK(number_text_read<whole_text<formats::read_decimal_portable>>)->Name("number_text_read/portable");
BENCHMARK(number_text_read<formats::read_decimal_prefix>)->Name("number_text_read/prefix");
BENCHMARK(number_text_read<formats::read_decimal_prefix_portable>)->Name("number_text_read/prefix_portable");
BENCHMARK(number_text_read<formats::number_text_value>)->Name("number_text_read/vemra_value");
BENCHMARK(number_text_read<by_strtod>)->Name("number_text_read/strtod");

}  // namespace

// The macro defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
