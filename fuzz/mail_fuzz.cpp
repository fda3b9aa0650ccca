// The mail reader on any input, and past its checks. The input is read as a file of its own, alone
// and as part file DATA.L01 through the header search and the sequencer; then
// wrapped in a message the way a client writes one (a header block, then the input as 8bit,
// quoted-printable or base64, alone or as the attachment of a multipart message), whose content
// must come back as the input; then that message goes, as part file DATA.L01, through the header
// search and the sequencer, which must answer and come to an end.
#include <cstring>
#include <memory>
#include <string>

#include "decode/line_sequencer.hpp"
#include "decode/stream_reader.hpp"
#include "format/mail_message.hpp"
#include "fuzz/fuzz_support.hpp"
#include "fuzz/mail_wrap.hpp"
#include "fuzz/tagged_lines.hpp"

namespace {

bool has_line_starting(const std::string& text, const char* start) {
    const std::size_t n = std::strlen(start);
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        if (text.compare(at, n, start) == 0) return true;
        if (text.find('\n', at) == std::string::npos) break;
    }
    return false;
}

void through_the_sequencer(const std::string& file) {
    vx::fuzz::FuzzRun f;
    vx::RunContext& run = *f.run;
    f.fs.files["DATA.L01"] = file;
    vx::FileSlotEntry& slot = run.file_slots[vx::SLOT_PRIMARY];
    std::strcpy(slot.file_name, "DATA.L01");
    FUZZ_CHECK(slot.file.open_read(f.fs, slot.file_name, vx::Stream::Mode::text));
    const auto owned = std::make_unique<vx::DecodeSession>(run);
    vx::DecodeSession& session = *owned;
    if (vx::start_stream(session, 0) != 0) return;
    const std::size_t max_requests = 2 * file.size() + 8;
    std::int32_t n = 0;
    for (std::size_t requests = 1;; ++requests) {
        FUZZ_CHECK(requests <= max_requests);
        const std::int32_t r = vx::fetch_block(session, 0, n);
        if (r == -1) break;
        FUZZ_CHECK(r >= n);
        if (r >= (1 << 24)) break;
        n = r + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t control = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    vx::fuzz::mail_content(text);
    through_the_sequencer(text);  // as a part file of its own: a message, a body without one, or parts

    // control: bits 0-1 the transfer encoding, bit 2 an attachment of a multipart message.
    const auto encoding = static_cast<vx::fuzz::MailBody>((control & 3) % 3);
    const bool attached = (control & 4) != 0;
    const std::string message = vx::fuzz::as_message(text, encoding, attached);

    // The content is the input without its carriage returns, its last line ended; an attached part
    // also ends with the line end before the boundary, which base64 does not hold as content. An
    // 8bit body holds its own text, which may open another message or part.
    std::string content;
    for (char c : text)
        if (c != '\r') content += c;
    if (attached && encoding != vx::fuzz::MailBody::base64) content += '\n';
    else if (!content.empty() && content.back() != '\n') content += '\n';
    const bool own_text = encoding == vx::fuzz::MailBody::eight_bit && (has_line_starting(text, "From ") || has_line_starting(text, "--"));
    if (!own_text) FUZZ_CHECK(vx::fuzz::mail_content(message) == (attached ? "note\n" : "") + content);

    through_the_sequencer(message);

    // control bits 3-5: the input as a mail path that rewrites lines leaves it, read as a part file.
    if (const unsigned form = (control >> 3) & 7U; form != 0) through_the_sequencer(vx::fuzz::as_rewritten(text, form));
    return 0;
}
