// The fold joiner alone: which joins of pieces it tries, in which order, and how few.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/fold_join.hpp"
#include "tests/support/mail_text.hpp"

namespace vx {
namespace {

// A line of 76 characters with spaces, as a header's text has them.
const std::string spaced = "\xF9\xF9\xF9\xF9 VORNIX 09 DATA.ZIP     5E220385   30000 01/03 0200 0000000 5E220385 ORG";
// 76 characters without a space, as a data line; and in UTF-8, two and three bytes each.
const std::string dense = std::string(40, 'k') + std::string(36, '\xB1');
const std::string utf8 = [] {
    std::string u;
    for (int i = 0; i < 76; ++i) u += i % 3 == 0 ? "\xE2\x94\x80" : i % 3 == 1 ? "\xC3\xA9" : "z";
    return u;
}();

std::vector<std::string> pieces_of(const std::string& folded) {
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at < folded.size()) {
        const std::size_t end = folded.find('\n', at);
        pieces.push_back(folded.substr(at, end - at));
        at = end + 1;
    }
    return pieces;
}

struct Judged {
    FoldJoin join;
    std::string joined;
    int judged = 0;
};

// Joins the pieces, the line `line` the only one that holds.
Judged join(const std::vector<std::string>& texts, const std::string& line) {
    std::vector<FoldPiece> pieces;
    for (const std::string& t : texts) pieces.push_back({t.data(), t.size()});
    Judged j;
    char out[fold_joined_capacity];
    j.join = join_folded(pieces.data(), pieces.size(), out, [&](const char* text, std::size_t length) {
        ++j.judged;
        return std::string(text, length) == line ? FoldVerdict::holds : FoldVerdict::no_line;
    });
    j.joined.assign(out, j.join.length);
    return j;
}

TEST(FoldJoin, UndoesEveryFoldOfEveryWidth) {
    struct Case {
        const char* name;
        const std::string& line;
        test::Fold fold;
    };
    const Case cases[] = {
        {"data line cut by bytes", dense, test::Fold::bytes},
        {"data line, each continuation indented", dense, test::Fold::indented},
        {"UTF-8 line cut by bytes, through its characters", utf8, test::Fold::bytes},
        {"UTF-8 line cut by characters", utf8, test::Fold::characters},
        {"UTF-8 line, indented", utf8, test::Fold::indented},
        {"header cut by bytes", spaced, test::Fold::bytes},
        {"header folded before a space (RFC 5322)", spaced, test::Fold::before_space},
        {"header folded at a space it dropped", spaced, test::Fold::space_dropped},
        {"header folded at a space it doubled", spaced, test::Fold::space_doubled},
    };
    for (const Case& c : cases) {
        for (std::size_t width : {20, 33, 64, 72, 76}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            const std::vector<std::string> pieces = pieces_of(test::folded(c.line + "\n", width, c.fold));
            if (pieces.size() < 2) continue;  // not folded at this width
            std::vector<std::string> with_next = pieces;
            with_next.push_back(c.line);  // the next line, whole
            const Judged j = join(with_next, c.line);
            EXPECT_EQ(j.join.pieces, pieces.size());
            EXPECT_FALSE(j.join.damaged);
            EXPECT_EQ(j.joined, c.line);
            EXPECT_LE(j.judged, static_cast<int>(fold_max_pieces) * fold_seam_count);
        }
    }
}

TEST(FoldJoin, TriesNothingThatCannotBeAFold) {
    // Short lines: never a first piece, so nothing is judged.
    const Judged one = join({"a", "b", "c", "d"}, "abcd");
    EXPECT_EQ(one.join.pieces, 0U);
    EXPECT_EQ(one.judged, 0);
    // A piece before the last shorter than the narrowest fold ends the pieces.
    const std::string half = dense.substr(0, 38);
    EXPECT_EQ(join({half, "xy", dense.substr(40)}, half + "xy" + dense.substr(40)).join.pieces, 0U);
    EXPECT_EQ(join({"12345", dense.substr(5)}, dense).join.pieces, 0U);
    // The pieces a line of that width can be cut into, no more: at 20 bytes a 76-byte line is four.
    const Judged four = join(pieces_of(test::folded(dense + "\n", 20, test::Fold::bytes)), "none");
    EXPECT_EQ(four.join.pieces, 0U);
    EXPECT_LE(four.judged, fold_seam_count);
    EXPECT_EQ(fold_pieces_for(64, 20), 4U);  // the longest line, 231 bytes, at 64
    EXPECT_EQ(fold_pieces_for(76, 20), 4U);
    EXPECT_EQ(fold_pieces_for(20, 100), 12U);
    EXPECT_EQ(fold_pieces_for(6, 100), fold_max_pieces);
    EXPECT_EQ(fold_pieces_for(5, 100), 0U);
    // Pieces that fill the room of a join: every seam stays within it.
    const std::vector<std::string> wide(fold_max_pieces, std::string(fold_max_line - 1, ' '));
    std::vector<FoldPiece> pieces;
    for (const std::string& t : wide) pieces.push_back({t.data(), t.size()});
    char out[fold_joined_capacity];
    for (int seam = 0; seam < fold_seam_count; ++seam)
        EXPECT_LE(fold_join_pieces(pieces.data(), pieces.size(), static_cast<FoldSeam>(seam), out), fold_joined_capacity);
}

// Where a newline was put into a line on the way, it is cut in two: joined when the first piece has
// fold_min_piece characters, in its plain form and re-encoded as UTF-8 alike, so that the UTF-8
// piece's greater length in bytes does not join what the plain line would not.
TEST(FoldJoin, ALineCutShortJoinsAsItsPlainFormDoes) {
    // The first k characters of the UTF-8 line, in bytes (3, 2 and 1 byte in turn).
    auto utf8_bytes = [](std::size_t k) { return k / 3 * 6 + (k % 3 == 0 ? 0 : k % 3 == 1 ? 3 : 5); };
    for (std::size_t k : {5, 6, 7, 20}) {
        SCOPED_TRACE("cut after " + std::to_string(k) + " characters");
        const std::size_t expected = k >= fold_min_piece ? 2U : 0U;
        EXPECT_EQ(join({dense.substr(0, k), dense.substr(k), dense}, dense).join.pieces, expected);
        const std::size_t at = utf8_bytes(k);
        ASSERT_GE(at, fold_min_piece) << "every UTF-8 piece here is long enough in bytes";
        EXPECT_EQ(join({utf8.substr(0, at), utf8.substr(at), utf8}, utf8).join.pieces, expected);
    }
}

TEST(FoldJoin, APieceCutAlikeThatHoldsNowhereIsADamagedLine) {
    const std::vector<std::string> cut = pieces_of(test::folded(dense + "\n", 40, test::Fold::bytes));
    std::vector<FoldPiece> pieces;
    for (const std::string& t : cut) pieces.push_back({t.data(), t.size()});
    char out[fold_joined_capacity];
    const FoldJoin join = join_folded(pieces.data(), pieces.size(), out,
                                      [](const char*, std::size_t) { return FoldVerdict::damaged_line; });
    EXPECT_EQ(join.pieces, 2U);
    EXPECT_TRUE(join.damaged);
    EXPECT_EQ(std::string(out, join.length), dense);
    // Pieces of unlike widths are no fold: no damaged line is made of them.
    const std::string a(30, 'k'), b(46, 'k');
    pieces = {{a.data(), a.size()}, {b.data(), b.size()}};
    EXPECT_EQ(join_folded(pieces.data(), pieces.size(), out, [](const char*, std::size_t) { return FoldVerdict::damaged_line; }).pieces, 0U);
}

}  // namespace
}  // namespace vx
