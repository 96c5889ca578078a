// The texts of the programs' interface that are no file format's: the
// heading and the last line of a Lotus converter's log entry, the messages
// about files the three Lotus converters share, the form in which their log
// stores an entry, and the output name a run derives from its input name.
// The in-memory runs, the runs on files and the page make them here alike.
#pragma once

#include <string>
#include <string_view>

namespace formats {

// ---- the log entry of a Lotus converter ----

// Its first line: a line feed, the input name as given, ":" and a line feed.
inline std::string entry_heading(std::string_view input_name) {
    std::string s;
    s.reserve(input_name.size() + 3);
    s += '\n';
    s += input_name;
    s += ":\n";
    return s;
}

// The messages about the files of a run, each followed by the file's name.
inline constexpr std::string_view cannot_open_text = "Cannot open ";        // the input
inline constexpr std::string_view error_creating_text = "Error creating ";  // the output
inline constexpr std::string_view error_reading_text = "Error reading ";    // the input: the system failed a read
inline constexpr std::string_view error_writing_text = "Error writing ";    // the output: it was not written whole
// The last line of an entry without an error.
inline constexpr std::string_view no_errors_text = "No errors.";

// The last line of a converted run's entry, added once the output is
// written and closed: "Error writing " and the output name when that
// failed (an error, `errors_logged` is set), else "No errors." when no
// error was logged.
inline void close_entry(std::string& entry, bool& errors_logged, bool output_written, std::string_view output_name) {
    if (!output_written) {
        errors_logged = true;
        entry += error_writing_text;
        entry += output_name;
    }
    if (!errors_logged) entry += no_errors_text;
}

// The entry as the log stores it: every line feed becomes CR LF; nothing
// else is translated.
std::string dos_text(std::string_view entry);

// ---- names ----

// The output name made from the input name: the file's own name (the part
// after the last "/" or backslash) cut before its first ".", with `extension`
// appended; the folders before it stay as they stand. ./FARM.WK1 gives
// ./FARM.VMR, q1.dir/SHEET.WK1 gives q1.dir/SHEET.VMR, a.b.wk1 gives a.VMR.
// (Cutting at the first "." anywhere made "./" and "../" names into hidden
// files named by the extension alone, which replaced each other.)
std::string derive_output_name(std::string_view input_name, std::string_view extension);

}  // namespace formats
