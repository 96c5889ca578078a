// The file handling the converters share around their conversion cores:
// the error log of the Lotus converters (DOS line ends, one entry appended
// with one write), output names derived from input names, and the whole-file
// reads and writes of the in-memory converters.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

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

// Removes `name` only when it is a regular file (a device, pipe or link
// named as output stays).
void remove_regular_file(const std::string& name);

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

// Reads the file `name` (standard input when empty) into `image` with one
// read of the operating system (repeated only while a pipe delivers less).
// A regular file larger than the image, or a pipe that delivers one byte
// more than the image holds, gives image_input_too_long. An operating-system
// error (opening, sizing, reading or closing) gives its error number. On
// image_ok `size` is the number of bytes read.
int read_image_file(const std::string& name, bytes_span image, std::size_t& size);

// Creates (or truncates) `name` (standard output when empty) and writes the
// bytes with one write: image_cannot_create, image_write_failed on a failed
// or short write, the error number of a failed close.
int write_image_file(const std::string& name, bytes_view file);

}  // namespace formats
