// Text wrapped in a mail message the way a client writes one: a header block, then the text as
// 8bit, quoted-printable or base64, alone or as the attachment of a multipart message after a note.
#pragma once

#include <string>

#include "tests/support/mail_text.hpp"

namespace vx::fuzz {

enum class MailBody { eight_bit, quoted_printable, base64 };

inline constexpr char mail_boundary[] = "=_vx_fuzz_=";

// Every byte but the line end as =XX, lines broken softly before 76 characters.
inline std::string quoted_printable(const std::string& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t column = 0;
    for (unsigned char c : bytes) {
        if (c == '\n') {
            out += '\n';
            column = 0;
            continue;
        }
        if (column + 3 > 75) {
            out += "=\n";
            column = 0;
        }
        out += '=';
        out += hex[c >> 4];
        out += hex[c & 15];
        column += 3;
    }
    return out;
}

inline std::string as_message(const std::string& text, MailBody body_form, bool attached) {
    std::string part_headers = "Content-Type: text/plain; charset=utf-8\n";
    std::string body;
    if (body_form == MailBody::quoted_printable) {
        part_headers += "Content-Transfer-Encoding: quoted-printable\n";
        body = quoted_printable(text);
    } else if (body_form == MailBody::base64) {
        part_headers += "Content-Transfer-Encoding: base64\n";
        body = test::base64(text);
    } else {
        part_headers += "Content-Transfer-Encoding: 8bit\n";
        body = text;
    }
    std::string message = "From: sender@example.org\nSubject: DATA part 1\nMIME-Version: 1.0\n";
    if (!attached) return message + part_headers + "\n" + body;
    const std::string b = mail_boundary;
    return message + "Content-Type: multipart/mixed; boundary=\"" + b + "\"\n\npreamble\n--" + b + "\n\nnote\n--" + b +
           "\n" + part_headers + "\n" + body + "\n--" + b + "--\nepilogue\n";
}

// The form a serving or decoding target gives its files, chosen by two bits of its control byte:
// as they are, or each one saved as a message with an 8bit body, a quoted-printable attachment or a
// base64 attachment.
inline std::string as_sent(const std::string& file, unsigned form) {
    switch (form & 3U) {
        case 1: return as_message(file, MailBody::eight_bit, false);
        case 2: return as_message(file, MailBody::quoted_printable, true);
        case 3: return as_message(file, MailBody::base64, true);
        default: return file;
    }
}

// The text as a mail path that rewrites lines leaves it, chosen by three bits: as it is; folded by
// bytes at 72, 64 or 20; folded at 64 with each continuation indented; sent as format=flowed
// (DelSp=yes at 60); or saved as a bare base64 or quoted-printable body.
inline std::string as_rewritten(const std::string& text, unsigned form) {
    switch (form & 7U) {
        case 1: return test::folded(text, 72, test::Fold::bytes);
        case 2: return test::folded(text, 64, test::Fold::bytes);
        case 3: return test::folded(text, 20, test::Fold::bytes);
        case 4: return test::folded(text, 64, test::Fold::indented);
        case 5:
            return "Content-Type: text/plain; format=flowed; delsp=yes\nContent-Transfer-Encoding: 8bit\n\n" +
                   test::flowed(text, 60, true);
        case 6: return test::base64(text);
        case 7: return test::quoted_printable(text);
        default: return text;
    }
}

}  // namespace vx::fuzz
