// The fold joiner: the input's lines are the pieces. Whatever they are, a join takes no more pieces
// than there are, no more than one line can be cut into, and judges a bounded number of joins. The
// first line, folded by the control byte's fold and width and then joined with a verdict that holds
// only for it, comes back whole.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "format/fold_join.hpp"
#include "tests/support/mail_text.hpp"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::vector<vx::FoldPiece> pieces_of(const std::vector<std::string>& lines) {
    std::vector<vx::FoldPiece> pieces;
    for (const std::string& l : lines) pieces.push_back({l.data(), l.size()});
    return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t control = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    // Any pieces, any verdict drawn from the control byte.
    const std::vector<std::string> lines = lines_of(text);
    if (!lines.empty()) {
        const std::vector<vx::FoldPiece> pieces = pieces_of(lines);
        char out[vx::fold_joined_capacity];
        int judged = 0;
        const auto verdict_kind = static_cast<vx::FoldVerdict>(control % 3);
        const vx::FoldJoin join = vx::join_folded(pieces.data(), pieces.size(), out, [&](const char* t, std::size_t n) {
            ++judged;
            FUZZ_CHECK(n <= vx::fold_joined_capacity && vx::fold_line_sized(t, n));
            return verdict_kind;
        });
        FUZZ_CHECK(judged <= static_cast<int>(vx::fold_max_pieces) * vx::fold_seam_count);
        FUZZ_CHECK(join.pieces <= pieces.size() && join.pieces <= vx::fold_max_pieces && join.pieces != 1);
        FUZZ_CHECK(join.length <= vx::fold_joined_capacity);
        if (join.pieces > 0) FUZZ_CHECK(vx::fold_line_sized(out, join.length));
    }

    // The first line made 76 bytes, folded, joined again.
    std::string line = lines.empty() ? std::string() : lines[0];
    line.resize(76, 'x');
    for (char& c : line)
        if (c == '\n' || c == '\r') c = 'y';
    static constexpr vx::test::Fold folds[] = {vx::test::Fold::bytes, vx::test::Fold::indented};
    const vx::test::Fold fold = folds[(control >> 2) & 1];
    const std::size_t width = 20 + (control >> 3) % 56;
    std::vector<std::string> cut = lines_of(vx::test::folded(line + "\n", width, fold));
    if (cut.size() < 2) return 0;
    cut.push_back(line);  // the next line, whole
    const std::vector<vx::FoldPiece> pieces = pieces_of(cut);
    char out[vx::fold_joined_capacity];
    const vx::FoldJoin join = vx::join_folded(pieces.data(), pieces.size(), out, [&](const char* t, std::size_t n) {
        return std::string(t, n) == line ? vx::FoldVerdict::holds : vx::FoldVerdict::no_line;
    });
    // A fold at a blank the line holds may also be undone otherwise; the line itself always is. Where
    // the line ends in blanks, the last pieces may hold only blanks that the seam took as folding
    // white space: those are left over, and carry nothing.
    FUZZ_CHECK(join.pieces >= 2 && join.pieces <= cut.size() - 1 && std::string(out, join.length) == line);
    for (std::size_t i = join.pieces; i + 1 < cut.size(); ++i)
        FUZZ_CHECK(cut[i].find_first_not_of(" \t") == std::string::npos);
    return 0;
}
