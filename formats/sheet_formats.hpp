// Which of the suite's formats a file is, told by its first bytes (never by
// its name): a Lotus worksheet by its beginning-of-file record (WKS by the
// release 1A version word, WK1 otherwise), a Vemra file by the first six
// characters of its signature, a Pryne file by its identification text.
#pragma once

#include <cstdint>
#include <string_view>

#include "formats/bytes.hpp"
#include "formats/lotus_records.hpp"
#include "formats/pryne_file.hpp"
#include "formats/vemra_file.hpp"

namespace formats {

enum class sheet_format : std::uint8_t { none, wks, wk1, vemra, pryne };

inline sheet_format detect_sheet_format(bytes_view file) {
    if (file.size() >= 6 && lotus::bof_accepted(file.first(6)))
        return load_le16(file.data() + 4) == lotus::version_wks ? sheet_format::wks : sheet_format::wk1;
    if (vemra::has_signature(file)) return sheet_format::vemra;
    if (pryne::has_identification(file)) return sheet_format::pryne;
    return sheet_format::none;
}

// True for a Lotus sheet that names release 2 in its beginning-of-file
// record; detect_sheet_format counts every other version the importer takes
// (later releases, other programs) as WK1 too.
inline bool names_release_2(bytes_view file) {
    return detect_sheet_format(file) == sheet_format::wk1 && load_le16(file.data() + 4) == lotus::version_wk1;
}

}  // namespace formats
