// Everything sheetconv asks of the operating system for the files it reads
// and writes: an input read whole, an output written whole under a
// temporary name and put in place, a log entry appended, what a name is,
// and the report. Only the walk of the folders (std::filesystem, in the
// plan) is not here; everything else the batch does to files goes through
// these.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "formats/bytes.hpp"

namespace sheetconv {

// What the system tells one file from another by: its device and inode.
struct file_id {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const file_id&) const = default;
};

// The folders one worker has made already (or found there), so that each
// is asked for once.
using made_folders = std::unordered_set<std::string>;

// The system's words for an error number.
std::string error_text(int error);

// Reads the whole file into `out`: the error's number, or 0. `id` is the
// file read. A folder is EISDIR, any other file that is not a regular file
// EINVAL.
int read_whole_file(const std::string& name, std::vector<formats::byte>& out, file_id& id);

// True when `name` is there; `id` is the file it names.
bool find_file(const std::string& name, file_id& id);

// The process's file creation mask, read once before the workers start
// (reading it means setting it); the outputs written through a named
// temporary file get the permissions it leaves.
void read_creation_mask();

// Writes the output through a temporary file in its folder (made first if
// need be), so that a reader never sees half a file: with `replace` the
// output takes the place of any file of its name; without, an output that
// is there (or appeared meanwhile) is left alone, EEXIST. The error's
// number, or 0.
int write_output_file(const std::string& name, formats::bytes_view bytes, bool replace, made_folders& made);

// Appends a log entry to the log `log_name` in the folder of `output` (made
// first if need be), as the single programs append theirs.
void append_log_beside(const std::string& output, std::string_view log_name, std::string_view entry,
                       made_folders& made);

// The report of --report, created (emptied) before the walk, so that a
// name that cannot be made is told before any work, and so that the walk
// can pass it by. Null and the error's number when it cannot be created.
std::FILE* create_report(const std::string& name, int& error);

// Writes the report's lines and closes it; false when not all of it was
// written.
bool finish_report(std::FILE* report, std::string_view lines);

}  // namespace sheetconv
