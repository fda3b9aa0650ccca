#include "encode/encoder.hpp"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "encode/request_service.hpp"
#include "encode/sequence_writer.hpp"
#include "format/part_parity.hpp"
#include "input/name_lines.hpp"
#include "run/file_safety.hpp"

namespace vx {

int run_encoder(RunContext& run) {
    return run.file_slots[SLOT_REQUEST].file.is_open() ? serve_request(run) : encode_file(run);
}

namespace {

// Which of the names NAME.x00 to NAME.xFF exist, from one listing of the directory the parts go to,
// or by asking for each name where it cannot be listed.
std::bitset<max_parts + 1> parts_present(FileSystem& fs, const char* base_name, char letter) {
    std::vector<std::string> names;
    const bool listed = fs.list_directory(".", names);
    std::sort(names.begin(), names.end());
    std::bitset<max_parts + 1> present;
    char name[name_capacity];
    for (unsigned number = 0; number <= max_parts; ++number) {
        format_part_name(name, base_name, letter, number);
        present[number] = listed ? std::binary_search(names.begin(), names.end(), std::string(name)) : fs.exists(name);
    }
    return present;
}

}  // namespace

void refuse_source_among_outputs(const EncodeSession& session, char letter, unsigned part_count) {
    const auto present = parts_present(session.fs, session.base_name, letter);
    char name[name_capacity];
    for (unsigned number = 0; number <= part_count && number <= max_parts; ++number) {
        if (!present[number]) continue;
        format_part_name(name, session.base_name, letter, number);
        if (session.fs.same_file(session.input_path, name)) {
            session.console.errf("\aFile  '%s'  would be overwritten by the parts it is encoded into\n",
                                 printable_name(session.input_path).text);
            throw Stop{EXIT_TOO_LARGE};
        }
    }
}

namespace {

std::uint64_t measured_size(const EncodeSession& session) {
    std::uint64_t size = 0;
    session.fs.file_size(session.input_path, size);
    return size;
}

}  // namespace

void warn_stale_parts(const EncodeSession& session, char letter, unsigned part_count) {
    const auto present = parts_present(session.fs, session.base_name, letter);
    std::string names;
    int found = 0;
    char name[name_capacity], first[name_capacity] = {}, last[name_capacity] = {};
    for (unsigned number = part_count + 1; number <= max_parts + 1; ++number) {
        const bool here = number <= max_parts && present[number];
        if (here) format_part_name(name, session.base_name, letter, number);
        if (here) {
            if (!first[0]) std::memcpy(first, name, sizeof first);
            std::memcpy(last, name, sizeof last);
            ++found;
            continue;
        }
        if (!first[0]) continue;
        if (!names.empty()) names += ", ";
        names += std::string("'") + first + "'";
        if (std::strcmp(first, last) != 0) names += std::string(" to '") + last + "'";
        first[0] = 0;
    }
    if (found == 1)
        session.console.errf("Part  %s  is left from an earlier run: it does not belong to these parts\n", names.c_str());
    else if (found > 1)
        session.console.errf("Parts  %s  are left from an earlier run: they do not belong to these parts\n",
                             names.c_str());
}

std::uint32_t source_size(const EncodeSession& session) {
    const std::uint64_t size = measured_size(session);
    if (size > max_source_size) {
        session.console.errf("\aFile  '%s'  is too large: at most %lu bytes can be encoded\n",
                             printable_name(session.input_path).text, static_cast<unsigned long>(max_source_size));
        throw Stop{EXIT_TOO_LARGE};
    }
    return static_cast<std::uint32_t>(size);
}

namespace {

// A source named with a leading dot (a hidden file, and by DOS rules one with an empty base) or a
// leading minus (a name that reads as an option) is recorded, and its parts are named, with '_' in
// place of that first character: .bashrc becomes _BASHRC, as a dot inside a base already becomes '_'.
// The name stays recognisable, and no part is hidden or taken for an option.
void give_visible_base(EncodeSession& session) {
    const char* path = session.input_path;
    const char* name = path + std::strlen(path);
    while (name > path && name[-1] != '/' && name[-1] != '\\' && name[-1] != ':') --name;
    if (*name != '.' && *name != '-') return;
    char visible[PATH_MAX];
    std::snprintf(visible, sizeof visible, "_%s", name + 1);
    upper_case(visible);
    const SplitName split = split_path(visible);
    std::memcpy(session.base_name, split.name, sizeof session.base_name);
    std::snprintf(session.recorded_name, sizeof session.recorded_name, "%s%s", split.name, split.ext);
}

// The last piece of a path as typed.
const char* last_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
    return name;
}

}  // namespace

std::string sent_name_for(const char* path, const char* recorded) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/') name = p + 1;
    std::string sent(name, std::min<std::size_t>(std::strlen(name), max_sent_name));
    const auto* bytes = reinterpret_cast<const unsigned char*>(sent.data());
    if (sent == recorded || name_fault(bytes, sent.size()) != NameFault::none) return "";
    return sent;
}

namespace {

// The recorded name's extension is cut or changed from the file's (photo.jpeg as PHOTO.JPE): a
// receiver that gets the file under the recorded name may not know it for what it is.
void warn_other_extension(Console& console, const char* path, const char* recorded) {
    const char* name = last_name(path);
    const char* dot = std::strrchr(name, '.');
    std::string typed_extension = dot && dot != name ? dot : "";
    upper_case(typed_extension.data());
    const char* recorded_dot = std::strrchr(recorded, '.');
    if (typed_extension != (recorded_dot ? recorded_dot : ""))
        console.errf("The recorded 8.3 name  '%s'  has another extension than  '%s'\n", recorded,
                     printable_name(name).text);
}

// Before parts of the same 8.3 name are replaced: when they are another file's (report-2025.pdf
// beside report-2026.pdf), that file is named.
void name_parts_replaced(const EncodeSession& session, const char* first_part, const char* sent) {
    PartHeader header;
    std::string their_name;
    if (!session.fs.exists(first_part) || !first_header_and_name(session.fs, first_part, header, their_name)) return;
    if (their_name.empty()) their_name = header.name;
    if (their_name == sent) return;
    session.console.errf("Parts  '%s'  ... hold  '%s' : encoding  '%s'  replaces them\n", first_part,
                         printable_name(their_name.c_str()).text, printable_name(sent).text);
}

}  // namespace

int encode_file(RunContext& run) {
    EncodeSession session(run);
    Console& console = session.console;
    const Settings& settings = session.settings;
    give_visible_base(session);
    // Too many parts is told first, whatever the size, and with the nnn that would do.
    const std::uint64_t size = measured_size(session);
    const std::uint64_t parts = size / settings.bytes_per_part + (size % settings.bytes_per_part ? 1 : 0);
    if (parts > max_parts) {
        console.errf("\annn = %i  too small\n", settings.lines_per_part);
        const std::uint64_t most_per_sequence = std::uint64_t{max_parts} * line_payload;
        if (size > max_source_size)
            console.errf("No nnn fits: at most %lu bytes can be encoded\n", static_cast<unsigned long>(max_source_size));
        else
            console.errf("Smallest nnn for this file: %lu\n",
                         static_cast<unsigned long>((size + most_per_sequence - 1) / most_per_sequence));
        throw Stop{EXIT_TOO_LARGE};
    }
    // Parts and parity parts share the 256 elements of the code's field.
    const int parity_room = largest_parity_part_count(static_cast<int>(parts));
    if (settings.parity_parts > parity_room) {
        console.errf("\aToo many parity parts: beside %lu parts at most %d fit\n", static_cast<unsigned long>(parts),
                     parity_room);
        throw Stop{EXIT_TOO_LARGE};
    }
    const unsigned parity_parts = parts == 0 ? 0 : settings.parity_parts;
    const SequenceLayout layout{source_size(session), settings.lines_per_part};
    refuse_source_among_outputs(session, 'L', static_cast<unsigned>(parts));
    if (parity_parts != 0) refuse_source_among_outputs(session, 'P', parity_parts);

    const char* recorded = session.recorded_name;
    const char* typed = session.typed_argument;
    const std::string sent = sent_name_for(typed, recorded);
    warn_other_extension(console, typed, recorded);

    char first_part[name_capacity];
    format_part_name(first_part, session.base_name, 'L', 1);
    name_parts_replaced(session, first_part, sent.empty() ? recorded : sent.c_str());
    confirm_overwrite(console, session.fs, first_part);

    std::int32_t last_block = static_cast<std::int32_t>(layout.file_size / line_payload) -
                              (layout.file_size % line_payload == 0 ? 1 : 0);
    BlockRange whole{0, static_cast<std::uint32_t>(last_block)};
    write_part_sequence(session, 'L', "ORG", &whole, 1, last_block, static_cast<std::uint16_t>(parts), layout, sent);
    // A receiver gets the file under the name it was sent with when the parts carry it, else under
    // the recorded 8.3 name.
    if (!sent.empty())
        console.outf("   The receiver gets it as  '%s' , recorded in 8.3 form as  '%s' .\n",
                     printable_name(sent.c_str()).text, recorded);
    else if (std::strcmp(last_name(typed), recorded) != 0)
        console.outf("   The receiver gets it as  '%s' .\n", recorded);
    warn_stale_parts(session, 'L', static_cast<unsigned>(parts));
    warn_stale_parts(session, 'P', parity_parts);
    console.flush();
    return EXIT_DONE;
}

}  // namespace vx
