// The file handling the converters share around their conversion cores:
// the error log of the Lotus converters (DOS line ends, one entry appended
// with one write), output names derived from input names, the output written
// beside the old file and put in its place only when the run keeps it, and
// the whole-file reads and writes of the in-memory converters.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "formats/bytes.hpp"

namespace formats {

// ---- the error log of the Lotus converters ----

// The entry as the log stores it: every line feed becomes CR LF; nothing
// else is translated.
std::string dos_text(std::string_view entry);

// Appends the whole entry (in DOS form) to the log `log_name` with a single
// write on a descriptor opened for appending, so that runs in parallel never
// interleave. False when the log cannot be opened or the write is short; the
// conversion does not depend on it.
bool append_log_entry(const std::string& log_name, std::string_view entry);

// The input name cut before its first "." (wherever it stands, a folder part
// included) with `extension` appended.
std::string derive_output_name(std::string_view input_name, std::string_view extension);

// Opens a file for binary reading; a folder is not a worksheet and is refused.
std::FILE* open_input_file(const std::string& name);

// True when `output_name` names the regular file already open as `input`:
// creating the output would truncate the input before it is read.
bool names_open_file(std::FILE* input, const std::string& output_name);

// ---- the output, replaced only when the run keeps it ----

// The thread that writes the full blocks of a sink over an output while the
// run fills the next one (see sink_to_output); bytes.hpp hands the blocks
// over. One block is in the thread's hands at a time.
struct block_writer {
    std::FILE* file = nullptr;
    std::vector<byte> block;   // the block in the thread's hands, or the spare one
    std::size_t size = 0;      // bytes of `block` to write; 0 while the thread waits
    bool failed = false;       // a write of the thread failed
    bool stopping = false;
    bool synchronous = false;  // no thread could be had: the blocks are written at once
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;        // started with the first full block

    block_writer() = default;
    block_writer(const block_writer&) = delete;
    block_writer& operator=(const block_writer&) = delete;
    // Waits for the block in the thread's hands and ends the thread.
    ~block_writer();
};

// An output being written. When the output name is a regular file (or a link
// to one) or names nothing yet, the bytes go to a new temporary file in the
// same folder, ".NAME.xxxxxx" (NAME the output's own name, x random), and
// only keep_output puts it in the place of the old file, with one rename: a
// run that fails or is stopped by SIGINT, SIGTERM or SIGHUP leaves the old
// file as it was. Standard output (an empty name, or a name under /dev/ or
// /proc/ such as /dev/stdout), a device or a FIFO is written directly. Every
// output opened is either kept or discarded.
struct output_file {
    std::string target;          // the file the rename replaces (a link's target)
    std::string temporary;       // the temporary file; empty when written directly
    int fd = -1;                 // open for writing until kept or discarded
    std::FILE* stream = nullptr; // the buffered stream over fd, when asked for
    std::unique_ptr<block_writer> writer;  // of the sink over the stream, when asked for
};

// Opens `name` for writing (standard output when empty). False, with errno
// set and nothing created, when it cannot be: its folder does not exist or
// cannot be written, or an existing file of that name could not be written.
bool open_output(output_file& out, const std::string& name);

// The same with a buffered stream over the output (out.stream).
bool open_output_stream(output_file& out, const std::string& name);

// A file sink over out.stream (opened by open_output_stream) whose full
// blocks a thread of their own writes while the run fills the next one, so
// that the operating system's share of the writing is no longer in the
// run's way. keep_output and discard_output end the thread first.
byte_sink sink_to_output(output_file& out);

// Closes the output and, when it went to a temporary file, renames that over
// the output name. False, with errno set, when the close or the rename
// fails; the temporary file is then removed and the old file stays.
bool keep_output(output_file& out);

// Closes the output and removes the temporary file: a file of the output
// name stays as it was (one written directly keeps what was written).
void discard_output(output_file& out);

// ---- whole files of the in-memory converters ----

// Exit codes shared by the two in-memory converters.
enum image_exit_code : int {
    image_ok = 0,
    image_input_too_long = 128,    // more than the image holds
    image_cannot_create = 130,     // the output file cannot be created
    image_write_failed = 131,      // the one write failed or was short
    image_no_memory = 132,         // the two images cannot be obtained
    image_damaged_input = 133,     // an offset, length or text end lies outside what it must lie in
    image_output_too_large = 134,  // the output would pass 65,535 bytes
};

// What an exit code of an in-memory converter means, as its usage text and
// the tools above the programs say it. Each converter keeps one table.
struct exit_meaning {
    int code;
    std::string_view text;
};

// The text of `code` in `table`; empty for an error number of the system.
inline std::string_view exit_meaning_of(std::span<const exit_meaning> table, int code) {
    for (const auto& e : table)
        if (e.code == code) return e.text;
    return {};
}

// The usage text's list of the exit codes, one line each ("  133  the input
// is damaged"), the error numbers of the system after 0.
std::string exit_code_lines(std::span<const exit_meaning> table);

// Reads the file `name` (standard input when empty) into `image` with one
// read of the operating system (repeated only while a pipe delivers less).
// A regular file larger than the image, or a pipe that delivers one byte
// more than the image holds, gives image_input_too_long. An operating-system
// error (opening, sizing, reading or closing) gives its error number. On
// image_ok `size` is the number of bytes read.
int read_image_file(const std::string& name, bytes_span image, std::size_t& size);

// Writes the bytes as the file `name` (standard output when empty) with one
// write, through open_output and keep_output: image_cannot_create,
// image_write_failed on a failed or short write, the error number of a
// failed close or rename. On any failure an old file of that name stays.
int write_image_file(const std::string& name, bytes_view file);

}  // namespace formats
