#include "encode/encoder.hpp"

#include <cstring>

#include "app/file_safety.hpp"
#include "encode/sequence_writer.hpp"

namespace vx {

int run_encoder(RunContext& run) {
    return run.file_slots[SLOT_REQUEST].file.is_open() ? serve_request(run) : encode_file(run);
}

void refuse_source_among_outputs(RunContext& run, char letter, unsigned part_count) {
    char name[name_capacity];
    for (unsigned number = 0; number <= part_count && number <= max_parts; ++number) {
        format_part_name(name, run.base_name, letter, number);
        if (run.fs.same_file(run.input_path, name)) {
            run.console.errf("\aFile  '%s'  would be overwritten by the parts it is encoded into\n",
                             run.input_path);
            end_run(run, EXIT_TOO_LARGE);
        }
    }
}

std::uint32_t source_size(RunContext& run) {
    std::uint64_t size = 0;
    run.fs.file_size(run.input_path, size);
    if (size > max_source_size) {
        run.console.errf("\aFile  '%s'  is too large: at most %lu bytes can be encoded\n", run.input_path,
                         static_cast<unsigned long>(max_source_size));
        end_run(run, EXIT_TOO_LARGE);
    }
    run.file_size = static_cast<std::uint32_t>(size);
    return run.file_size;
}

int encode_file(RunContext& run) {
    source_size(run);

    std::uint32_t parts = run.file_size / run.bytes_per_part + (run.file_size % run.bytes_per_part ? 1 : 0);
    if (parts > max_parts) {
        run.console.errf("\annn = %i  too small\n", run.lines_per_part);
        end_run(run, EXIT_TOO_LARGE);
    }
    refuse_source_among_outputs(run, 'L', parts);

    FileSlotEntry& part = run.file_slots[SLOT_PRIMARY];
    format_part_name(part.file_name, run.base_name, 'L', 1);
    confirm_overwrite(run, part.file_name);
    std::strcpy(run.base_ext, ".L00");
    format_part_name(part.file_name, run.base_name, 'L', 0);

    std::int32_t last_block = static_cast<std::int32_t>(run.file_size / line_payload) -
                              (run.file_size % line_payload == 0 ? 1 : 0);
    BlockRange whole{0, static_cast<std::uint32_t>(last_block)};
    return write_part_sequence(run, 'L', "ORG", &whole, 1, last_block, static_cast<std::uint16_t>(parts));
}

}  // namespace vx
