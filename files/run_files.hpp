// The file handling the programs share around their conversion cores: the
// error log of the Lotus converters (one entry appended with one write), the
// input opened for reading, the output written beside the old file and put
// in its place only when the run keeps it, and whole files read and written
// at once.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/byte_files.hpp"
#include "formats/bytes.hpp"
#include "formats/exit_codes.hpp"

namespace files {

using formats::bytes_span;
using formats::bytes_view;

// ---- the error log of the Lotus converters ----

// Appends the whole entry (in DOS form, formats::dos_text) to the log
// `log_name` with a single write on a descriptor opened for appending, so
// that runs in parallel never interleave. False when the log cannot be
// opened or the write is short; the conversion does not depend on it.
bool append_log_entry(const std::string& log_name, std::string_view entry);

// ---- the input ----

// Opens a file for binary reading; a folder is not a worksheet and is refused.
std::FILE* open_input_file(const std::string& name);

// True when `output_name` names the regular file already open as `input`:
// creating the output would truncate the input before it is read.
bool names_open_file(std::FILE* input, const std::string& output_name);

// ---- the output, replaced only when the run keeps it ----

// An output being written. When the output name is a regular file (or a link
// to one) or names nothing yet, the bytes go to a new temporary file in the
// same folder, ".NAME.xxxxxx" (NAME the output's own name, x random), and
// only keep_output puts it in the place of the old file, with one rename: a
// run that fails or is stopped by SIGINT, SIGTERM or SIGHUP leaves the old
// file as it was. Standard output (an empty name, or a name under /dev/ or
// /proc/ such as /dev/stdout), a device or a FIFO is written directly. Every
// output opened is either kept or discarded.
//
// Any writer may write through `fd` (a zip writer, one write of a buffer),
// or through `stream` after open_output_stream, or through the sink of
// sink_to_output; keep_output then decides, once every write is done.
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

// A sink over out.stream (opened by open_output_stream) whose full blocks a
// thread of their own writes while the run fills the next one.
// formats::sink_finish tells whether every write succeeded; keep_output and
// discard_output end the thread first.
formats::byte_sink sink_to_output(output_file& out);

// Closes the output and, when it went to a temporary file, renames that over
// the output name. False, with errno set, when the close or the rename
// fails; the temporary file is then removed and the old file stays.
bool keep_output(output_file& out);

// Closes the output and removes the temporary file: a file of the output
// name stays as it was (one written directly keeps what was written).
void discard_output(output_file& out);

// Writes the bytes as the file `name` (standard output when empty) through
// open_output, as many writes as the system needs, and keeps it only when
// every write and the close succeeded. 0, or the error number of the
// failure; on any failure an old file of that name stays.
int write_whole_output(const std::string& name, bytes_view bytes);

// ---- whole files read at once ----

enum class whole_file_status {
    read,       // `bytes` holds the whole file
    failed,     // the system refused: `error` holds its error number
    too_large,  // the input holds more than the limit
};

struct whole_file {
    whole_file_status status = whole_file_status::read;
    int error = 0;
    std::vector<formats::byte> bytes;
};

// Reads the file `name` whole ("-" or an empty name: standard input) with
// reads of the system, as large as the file says it is, and never more than
// one byte past `limit`: an input of more than `limit` bytes is too_large,
// whether a regular file says so first or a pipe delivers them. A file that
// shrinks or grows while read gives what its reads gave. A folder fails
// with EISDIR; no memory for the bytes fails with ENOMEM.
whole_file read_whole_file(const std::string& name, std::size_t limit);

// ---- the images of the in-memory converters ----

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

}  // namespace files
