/*
 * Holds the program's fixed screens and writes them to the run's console. The option lists are
 * built from option_rows on each call, so the usage screen and the help pages follow the parser's
 * table, each with its own filter. The prose around them is constant text whose line counts are
 * fitted to a 25-row screen. run_main shows the banner first, then the usage or help text, or goes
 * on to an engine whose status panel is drawn below the banner.
 */
#include "app/screens.hpp"

#include <cstdio>
#include <string>

#include "app/options.hpp"

namespace vx {
namespace {

// Fits an 80 by 25 screen below the banner, the shell's prompt included.
constexpr char usage_text[] =
    " Usage: VORNIX [options] [path]filename[.ext]\n"
    "\tVORNIX filename[.L01]\t : decode & correct, and generate filename.ERR\n"
    "\tVORNIX filename.C01\t : the same, with the correction filename.C01\n"
    "\tVORNIX filename.C01 -m\t : merge both into filename.L00 [& filename.ERR]\n"
    "\tVORNIX filename.ERR [file] : process correction request [from file]\n"
    "\tVORNIX filename.ext\t : encode into parts of 200 lines max.\n";

// Ends without a newline; show_usage adds it.
constexpr char usage_tail[] =
    "path, if specified, will only be applied to the primary input file\n"
    "'filename.ext'. All other files are supposed to reside/will be generated in\n"
    "the currently active directory.\n"
    "For additional help information enter\t'VORNIX -h'";

// No newline here either: the cursor stays on the prompt's row, and the next page starts over it.
// The prompt has 29 characters and the first lines of pages 2 and 3 have 67 and 72, so they cover
// it entirely. Keep those lines longer than the prompt.
constexpr char help_prompt[] = "  - Hit any key to continue -";

// These 24 lines leave row 25 for the prompt, so one more line would scroll the top away. The two
// hexadecimal digits run from 01 to FF, which gives the 255 parts named above them; 00 is kept for
// the temporary and merge files.
constexpr char help_page1[] =
    "Quill Block Transfer Encoding/Decoding\n"
    "\n"
    "VORNIX is an error detecting and correcting one-pass encoder and decoder.\n"
    "It uses 13 bits to hold a true 13-bit CRC combined with a 13-bit sequence\n"
    "number as the check information of each line. All lines in all encoded\n"
    "files and in request files are protected by the same mechanism.\n"
    "\n"
    "Every line is tested for its length, for errors and for its position with\n"
    "respect to other lines. Location and extent of defective areas can be\n"
    "determined up to\n"
    "gap-sizes of 573 K bytes. Max. file size is 9999999 bytes, in at most 255\n"
    "parts.\n"
    "Also, should this ever occur, repetitions of areas of up to 2304 bytes are\n"
    "detected and removed.\n"
    "\n"
    "Program execution is controlled by the extension name, the following of\n"
    "which are reserved:\n"
    "\n"
    "\tL01, L02, ... Lhh\tfor Encoded Files, where hh is a\n"
    "\t\t\t\t2-digit hexadecimal number,\n"
    "\tC01, C02, ... Chh\tthe same for 'Correction' Files,\n"
    "\tERR\t\t\tfor the Correction Request File,\n"
    "\tL00, C00                for temporary and Merge- Files.\n"
    "\n";

// The "%" in the shell line is literal, so this text must go through out, not the formatting outf.
// For NAME.L03 the loop joins NAME, ".C" and 03 into NAME.C03.
constexpr char help_page2[] =
    "As formats are concerned there is essentially no difference between\n"
    "'encoded files' and '(encoded) correction files'.\n"
    "So one damaged sequence may be given the letter C instead of L by\n"
    "\tfor f in NAME.L??; do mv \"$f\" \"${f%.L*}.C${f##*.L}\"; done\n"
    "and another sequence filename.L* may be taken from a different source. Then\n"
    "\tVORNIX\tfilename.C01\n"
    "decodes both together. If their errors do not overlap, the file is restored.\n"
    "If some errors were remedied and others remain, the sequences filename.L01\n"
    "and filename.C* may instead be replaced by \"the best out\n"
    "of two\" with\n"
    "\tVORNIX  filename.C01  -m\n"
    "which produces filename.L00 and a newly updated filename.ERR, for a file of\n"
    "any size. To finish, remove filename.C*, rename filename.L00 to filename.L01\n"
    "and decode it with the correction that answers filename.ERR.\n"
    "\n"
    "It is recommended, though, to send the request file to the originator of\n"
    "the encoded file and to wait for the response, rather than to gather the\n"
    "missing pieces elsewhere.\n"
    "\n";

// The limits are typed by hand. The 8192 also stands in the "-s" row of option_rows and in
// run_main's refusal, so a changed limit has to be changed in each of them.
constexpr char help_page3[] =
    "At present, an arbitrary limit of 100 errors is set after which decoding\n"
    "will cease. Another important parameter is the number of consecutive valid\n"
    "lines which will constitute a new line sequence. It is set to two.\n"
    "\n"
    "To help keeping track of what you are collecting, file creation and encoding\n"
    "date and time are preserved and checked for integrity when decoding with\n"
    "Correction file(s)  '*.Chh' . As a safety measure  '*.ERR'  files will only\n"
    "be processed if they can be decoded without any error.\n"
    "\n"
    "Limits: files up to 9999999 bytes (the header's seven-digit size field), in\n"
    "at most 255 parts of at most 8192 data lines each. Files of any size merge.\n";

// The options of the table, one line each: on the usage screen and on the help pages those they list.
std::string option_lines(bool usage_screen) {
    std::string lines = "Options:\n";
    for (std::size_t i = 0; i < option_row_count; ++i) {
        const OptionRow& row = option_rows[i];
        if (usage_screen ? !on_usage_screen(row) : !on_help_pages(row)) continue;
        std::string typed = row.name;
        if (row.value_name) typed += std::string(" ") + row.value_name;
        char line[128];
        // "--from FILE" fills the 11 columns exactly. The meaning starts after 15 columns, so
        // beyond 65 characters it passes column 80, and beyond 111 the buffer cuts off the
        // newline. A "%" in a meaning is harmless, as it is an argument here and the caller prints
        // the result with out.
        std::snprintf(line, sizeof line, "  %-11s  %s\n", typed.c_str(), row.meaning);
        lines += line;
    }
    return lines;
}

}  // namespace

// Builds the box from code page 437 bytes, hence out_cp437. The rows are an empty one, three of
// box and another empty one, which leaves the cursor on row 6, where the status panel's first row
// belongs; a row added here would shift the panel's drawing away from the positions its fields are
// written to.
void show_banner(RunContext& run) {
    Console& c = run.console;
    c.begin_screen();
    const std::string rule(56, '\xCD');
    std::string banner = "\n\xC9" + rule + "\xBB\n\xBA";
    // The text between the side bars must be 56 characters like the rule: 41 here, 3 of version
    // and 12 after it.
    banner += "  Quill Block Transfer Encoding/Decoding ";
    banner += version_text;
    banner += " by TOLAM   \xBA\n\xC8" + rule + "\xBC\n\n";
    c.out_cp437(banner.data(), banner.size());
}

// The rows add up to the whole screen: 5 of banner, 6 of usage text, 9 of options (a heading and 8
// rows) and 4 of tail make 24, and the shell's prompt takes the 25th. Another listed option would
// push the banner's first row off.
void show_usage(RunContext& run) {
    run.console.out(usage_text);
    run.console.out(option_lines(true).c_str());
    run.console.out(usage_tail);
    // The shell's prompt then starts on a line of its own.
    run.console.out("\n");
    run.console.flush();
}

// run_main passes `pauses` only for "-h" on a terminal, so help sent to a file or a pipe waits for
// no key and contains no prompts.
void show_help(RunContext& run, bool pauses) {
    Console& c = run.console;
    c.out(help_page1);
    if (pauses) {
        c.out(help_prompt);
        c.read_key();
        c.to_line_start();
    }
    c.out(help_page2);
    if (pauses) {
        c.out(help_prompt);
        c.read_key();
        c.to_line_start();
    }
    c.out(help_page3);
    c.out("\n");
    c.out(option_lines(false).c_str());
    c.flush();
}

// run_main calls this without the banner, so the output is this single line.
void show_version(RunContext& run) {
    run.console.outf("vornix %s\n", version_text);
    run.console.flush();
}

}  // namespace vx
