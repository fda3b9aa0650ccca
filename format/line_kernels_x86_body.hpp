// The vector kernels' bodies, included by format/line_kernels_x86.cpp once for each instruction set
// it builds them for, inside a namespace of that set's own: VX_VECTOR is the target attribute of
// every function here, and VX_VBMI_MAPPING chooses the digit mapping (byte permutes over whole
// tables with AVX-512 VBMI, nibble shuffles with AVX2). Not a header of its own: no include guard.
using namespace vector_detail;

VX_VECTOR inline __m256i table16(const unsigned char (&t)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}

VX_VECTOR inline __m128i fold_pair(__m128i data, __m128i factors) {
    return _mm_xor_si128(_mm_clmulepi64_si128(data, factors, 0x00), _mm_clmulepi64_si128(data, factors, 0x11));
}

VX_VECTOR inline __m128i factors(int j) {
    return _mm_set_epi64x(static_cast<long long>(check_code_fold.word_factor[j + 1]),
                          static_cast<long long>(check_code_fold.word_factor[j]));
}

// The Barrett step on the folded sum (bits 0 to 75), and the initial value's share.
VX_VECTOR inline std::uint16_t reduce(__m128i sum) {
    const __m128i mu_poly = _mm_set_epi64x(static_cast<long long>(check_code_fold.poly),
                                           static_cast<long long>(check_code_fold.barrett_mu));
    const __m128i low63 = _mm_set_epi64x(0, 0x7FFFFFFFFFFFFFFFLL);
    const __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(sum, low63), mu_poly, 0x00), low63);
    const __m128i r = _mm_xor_si128(sum, _mm_clmulepi64_si128(q, mu_poly, 0x10));
    const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(r));
    const auto high = static_cast<std::uint64_t>(_mm_extract_epi64(r, 1));
    return static_cast<std::uint16_t>(crc13_of_zero_payload ^ (((low >> 63) | (high << 1)) & 0x1FFFU));
}

// The payload as 16-byte pieces 0..3 and its last 8 bytes.
VX_VECTOR inline std::uint16_t check_code(__m128i x0, __m128i x1, __m128i x2, __m128i x3, std::uint64_t last) {
    const __m128i k8 = _mm_set_epi64x(0, static_cast<long long>(check_code_fold.word_factor[8]));
    __m128i sum = _mm_xor_si128(fold_pair(x0, factors(0)), fold_pair(x1, factors(2)));
    sum = _mm_xor_si128(sum, _mm_xor_si128(fold_pair(x2, factors(4)), fold_pair(x3, factors(6))));
    const __m128i tail = _mm_cvtsi64_si128(static_cast<long long>(last));
    return reduce(_mm_xor_si128(sum, _mm_clmulepi64_si128(tail, k8, 0x00)));
}

VX_VECTOR inline std::uint16_t check_code_at(const unsigned char* p) {
    auto at = [p](int offset) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset)); };
    std::uint64_t last;
    std::memcpy(&last, p + 64, sizeof last);
    return check_code(at(0), at(16), at(32), at(48), last);
}

// Four base-216 digits, least significant first, of each 32-bit lane below 2^31, as digit bytes.
VX_VECTOR inline __m256i base216_digits(__m256i v) {
    const __m256i m = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(by_square)));
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(v, m), 47);
    const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), m), 47);
    const __m256i high_pair = _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
    const __m256i low_pair = _mm256_sub_epi32(v, _mm256_mullo_epi32(high_pair, _mm256_set1_epi32(46656)));
    const __m256i pairs = _mm256_or_si256(low_pair, _mm256_slli_epi32(high_pair, 16));
    const __m256i high = _mm256_srli_epi16(
        _mm256_mulhi_epu16(_mm256_srli_epi16(pairs, 3), _mm256_set1_epi16(static_cast<short>(by_216))), 2);
    const __m256i low = _mm256_sub_epi16(pairs, _mm256_mullo_epi16(high, _mm256_set1_epi16(216)));
    return _mm256_or_si256(low, _mm256_slli_epi16(high, 8));
}

VX_VECTOR inline __m256i high_nibbles(__m256i bytes) {
    return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
}

// The offset of each byte's row, or of the row's exception where the low nibble is the exception's.
VX_VECTOR inline __m256i except(__m256i offset, const RowExceptions& e, __m256i hi, __m256i lo) {
    const __m256i is = _mm256_cmpeq_epi8(lo, _mm256_shuffle_epi8(table16(e.low), hi));
    return _mm256_blendv_epi8(offset, _mm256_shuffle_epi8(table16(e.offset), hi), is);
}

#if VX_VBMI_MAPPING
// The digit mapping by byte permutes over the 256-byte tables, 128 bytes a permute: one permute per
// half of the table, the half chosen by the top bit of the byte.
VX_VECTOR inline __m256i permute_table(const ByteTable& table, __m256i bytes) {
    const unsigned char* t = table.bytes;
    const __m512i index = _mm512_zextsi256_si512(bytes);
    const __m512i low = _mm512_permutex2var_epi8(_mm512_load_si512(t), index, _mm512_load_si512(t + 64));
    const __m512i high = _mm512_permutex2var_epi8(_mm512_load_si512(t + 128), index, _mm512_load_si512(t + 192));
    return _mm512_castsi512_si256(_mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high));
}

VX_VECTOR inline __m256i digit_chars(__m256i digits) { return permute_table(char_of_digit, digits); }

// The digits of 32 characters; `outside` gathers a nonzero byte for every code outside the alphabet.
VX_VECTOR inline __m256i char_digits(__m256i chars, __m256i& outside) {
    const __m256i digits = permute_table(digit_value_table, chars);
    outside = _mm256_or_si256(outside, _mm256_cmpeq_epi8(digits, _mm256_set1_epi8(static_cast<char>(not_a_digit))));
    return digits;
}
#else
VX_VECTOR inline __m256i digit_chars(__m256i digits) {
    const __m256i hi = high_nibbles(digits), lo = _mm256_and_si256(digits, _mm256_set1_epi8(0x0F));
    __m256i offset = _mm256_shuffle_epi8(table16(char_offset), hi);
    offset = except(offset, char_exceptions_first, hi, lo);
    offset = except(offset, char_exceptions_second, hi, lo);
    return _mm256_add_epi8(digits, offset);
}

// The digits of 32 characters; `outside` gathers a nonzero byte for every code outside the alphabet.
VX_VECTOR inline __m256i char_digits(__m256i chars, __m256i& outside) {
    const __m256i hi = high_nibbles(chars), lo = _mm256_and_si256(chars, _mm256_set1_epi8(0x0F));
    outside = _mm256_or_si256(outside, _mm256_and_si256(_mm256_shuffle_epi8(table16(outside_row), hi),
                                                        _mm256_shuffle_epi8(table16(outside_low), lo)));
    const __m256i stepped = _mm256_cmpgt_epi8(lo, _mm256_shuffle_epi8(table16(step_after), hi));
    __m256i offset = _mm256_add_epi8(_mm256_shuffle_epi8(table16(value_offset), hi),
                                     _mm256_and_si256(stepped, _mm256_shuffle_epi8(table16(step), hi)));
    offset = except(offset, value_exceptions_by_row, hi, lo);
    return _mm256_sub_epi8(chars, offset);
}

#endif

// Four digit bytes per lane, least significant first, into the number they write (below 216^4).
VX_VECTOR inline __m256i digits_value(__m256i digits) {
    const __m256i pairs = _mm256_add_epi16(_mm256_and_si256(digits, _mm256_set1_epi16(0xFF)),
                                           _mm256_mullo_epi16(_mm256_srli_epi16(digits, 8), _mm256_set1_epi16(216)));
    return _mm256_add_epi32(_mm256_and_si256(pairs, _mm256_set1_epi32(0xFFFF)),
                            _mm256_mullo_epi32(_mm256_srli_epi32(pairs, 16), _mm256_set1_epi32(46656)));
}

VX_VECTOR inline __m256i squeeze(__m256i w) {
    return _mm256_or_si256(_mm256_and_si256(w, _mm256_set1_epi32(0x00FFFFFF)),
                           _mm256_and_si256(_mm256_srli_epi32(w, 1), _mm256_set1_epi32(0x7F000000)));
}

// Bit 24 of each word from its line's tag word: lane i takes the bit of tags lane i that shifts
// lane i moves up to bit 24 (word k's bit is tag bit k - 1, moved by 25 - k).
VX_VECTOR inline __m256i unsqueeze_by(__m256i v, __m256i tags, __m256i shifts) {
    const __m256i moved = _mm256_and_si256(_mm256_sllv_epi32(tags, shifts), _mm256_set1_epi32(0x01000000));
    return _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi32(0x00FFFFFF)),
                                           _mm256_and_si256(_mm256_slli_epi32(v, 1), _mm256_set1_epi32(static_cast<int>(0xFE000000U)))),
                           moved);
}

// Words `first` (1-based) to first + 7 of one line.
VX_VECTOR inline __m256i unsqueeze(__m256i v, __m256i tag, int first) {
    return unsqueeze_by(v, tag, _mm256_sub_epi32(_mm256_set1_epi32(25 - first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
}

VX_VECTOR inline unsigned bit24_mask(__m256i w) {
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(w, 7))));
}

VX_VECTOR inline __m256i load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
VX_VECTOR inline void store256(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

// A block's three overlapping vectors: words 1-8, 9-16 and 11-18.
struct Words {
    __m256i a, b, c;
};

// A decoded data line: its words, the tag word shifted down by 18 and the decode_line result. False
// for a line with a character outside the alphabet, which the scalar codec then takes.
// The tag word of a line from its first four characters; false when one is outside the alphabet.
inline bool tag_word_of(const char* line, std::uint32_t& word) {
    const auto* p = reinterpret_cast<const unsigned char*>(line);
    const unsigned t0 = digit_value[p[0]], t1 = digit_value[p[1]], t2 = digit_value[p[2]], t3 = digit_value[p[3]];
    word = t0 + t1 * 216U + t2 * 46656U + t3 * 10077696U;
    return t0 != not_a_digit && t1 != not_a_digit && t2 != not_a_digit && t3 != not_a_digit;
}

VX_VECTOR inline bool decode_vector(const char* line, Words& w, std::uint32_t& tag, std::uint16_t& result) {
    const auto* p = reinterpret_cast<const unsigned char*>(line);
    std::uint32_t tag_word;
    if (!tag_word_of(line, tag_word)) return false;
    __m256i outside = _mm256_setzero_si256();
    const __m256i va = digits_value(char_digits(load256(p + 4), outside));
    const __m256i vb = digits_value(char_digits(load256(p + 36), outside));
    const __m256i vc = digits_value(char_digits(load256(p + 44), outside));
    if (!_mm256_testz_si256(outside, outside)) return false;
    const __m256i t = _mm256_set1_epi32(static_cast<int>(tag_word));
    w.a = unsqueeze(va, t, 1);
    w.b = unsqueeze(vb, t, 9);
    w.c = unsqueeze(vc, t, 11);
    tag = tag_word >> 18;
    const std::uint16_t code = check_code(_mm256_castsi256_si128(w.a), _mm256_extracti128_si256(w.a, 1),
                                          _mm256_castsi256_si128(w.b), _mm256_extracti128_si256(w.b, 1),
                                          static_cast<std::uint64_t>(_mm256_extract_epi64(w.c, 3)));
    result = static_cast<std::uint16_t>(code ^ (tag & 0xFFFFU));
    return true;
}

VX_VECTOR void vector_check_codes(const unsigned char* payloads, std::size_t stride, std::size_t count,
                                  std::uint16_t* codes) {
    for (std::size_t i = 0; i < count; ++i) codes[i] = check_code_at(payloads + i * stride);
}

// Eight bytes of each of four items `stride` apart in one vector, a lane pair per item (words 17 and
// 18 of four blocks or lines); items from `count` on repeat the first.
VX_VECTOR inline __m256i last_eight(const void* first, std::size_t stride, std::size_t count) {
    auto at = [&](std::size_t i) {
        long long w;
        std::memcpy(&w, static_cast<const char*>(first) + (i < count ? i : 0) * stride, sizeof w);
        return w;
    };
    return _mm256_set_epi64x(at(3), at(2), at(1), at(0));
}

// Words 1 to 16 line by line, words 17 and 18 four lines at a time, and the tag words eight lines at a
// time once their codes are known.
VX_VECTOR void vector_encode_blocks(const unsigned char* blocks, std::size_t count, std::uint32_t first_sequence,
                                    char* lines) {
    for (std::size_t group = 0; group < count; group += 8) {
        const std::size_t in_group = count - group < 8 ? count - group : 8;
        alignas(32) std::uint32_t tags[8] = {};
        for (std::size_t quad = 0; quad < in_group; quad += 4) {
            const std::size_t first = group + quad, in_quad = in_group - quad < 4 ? in_group - quad : 4;
            const __m256i last = last_eight(blocks + first * line_payload + 64, line_payload, in_quad);
            const unsigned last_moved = bit24_mask(last);
            alignas(32) char last_chars[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(last_chars), digit_chars(base216_digits(squeeze(last))));
            for (std::size_t i = 0; i < in_quad; ++i) {
                const unsigned char* p = blocks + (first + i) * line_payload;
                char* out = lines + (first + i) * packed_line;
                const __m256i a = load256(p), b = load256(p + 32);
                const std::uint32_t moved = bit24_mask(a) | bit24_mask(b) << 8 | ((last_moved >> (2 * i)) & 3U) << 16;
                store256(out + 4, digit_chars(base216_digits(squeeze(a))));
                store256(out + 36, digit_chars(base216_digits(squeeze(b))));
                std::memcpy(out + 68, last_chars + 8 * i, 8);
                out[76] = '\n';
                const std::uint32_t sequence = (first_sequence + static_cast<std::uint32_t>(first + i)) & 0x1FFFU;
                tags[quad + i] = std::uint32_t{static_cast<std::uint16_t>(check_code_at(p) ^ sequence)} << 18 | moved;
            }
        }
        alignas(32) unsigned char tag_chars[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(tag_chars),
                           digit_chars(base216_digits(_mm256_load_si256(reinterpret_cast<const __m256i*>(tags)))));
        for (std::size_t i = 0; i < in_group; ++i) std::memcpy(lines + (group + i) * packed_line, tag_chars + 4 * i, 4);
    }
}

VX_VECTOR void vector_decode_lines(char* lines, std::size_t count, std::uint16_t* results) {
    for (std::size_t i = 0; i < count; ++i) {
        char* line = lines + i * packed_line;
        Words w;
        std::uint32_t tag;
        if (!decode_vector(line, w, tag, results[i])) {
            results[i] = decode_line(LINE_DATA, line);
            continue;
        }
        store256(line + 4, w.a);
        store256(line + 36, w.b);
        store256(line + 44, w.c);
        auto* p = reinterpret_cast<unsigned char*>(line);
        for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(tag >> (8 * k));
    }
}

// Four lines at a time: their tags one by one, words 17 and 18 of all four in one vector, words 1 to
// 16 line by line; the run ends at the first line of the four that is not sound.
VX_VECTOR std::size_t vector_take_sound_run(const char* text, std::size_t size, std::size_t max_count,
                                            std::uint32_t first_sequence, unsigned char* blocks) {
    const std::size_t lines = std::min(max_count, size / packed_line);
    std::size_t taken = 0;
    while (taken < lines) {
        const char* group = text + taken * packed_line;
        const std::size_t in_group = std::min<std::size_t>(4, lines - taken);
        alignas(32) std::uint32_t tags[8] = {};
        std::size_t framed = 0;  // lines of the group with their newline and a tag of the alphabet
        while (framed < in_group && group[framed * packed_line + 76] == '\n' &&
               tag_word_of(group + framed * packed_line, tags[2 * framed]))
            tags[2 * framed + 1] = tags[2 * framed], ++framed;
        if (framed == 0) break;
        __m256i tail_outside = _mm256_setzero_si256();
        const __m256i tail = unsqueeze_by(digits_value(char_digits(last_eight(group + 68, packed_line, framed), tail_outside)),
                                          _mm256_load_si256(reinterpret_cast<const __m256i*>(tags)),
                                          _mm256_setr_epi32(8, 7, 8, 7, 8, 7, 8, 7));
        alignas(32) std::uint64_t tail_words[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(tail_words), tail);
        const auto tail_sound = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(tail_outside, _mm256_setzero_si256())));
        for (std::size_t i = 0; i < framed; ++i, ++taken) {
            const auto* p = reinterpret_cast<const unsigned char*>(group + i * packed_line);
            __m256i outside = _mm256_setzero_si256();
            const __m256i va = digits_value(char_digits(load256(p + 4), outside));
            const __m256i vb = digits_value(char_digits(load256(p + 36), outside));
            if (!_mm256_testz_si256(outside, outside) || ((tail_sound >> (8 * i)) & 0xFFU) != 0xFFU) return taken;
            const __m256i t = _mm256_set1_epi32(static_cast<int>(tags[2 * i]));
            const __m256i a = unsqueeze(va, t, 1), b = unsqueeze(vb, t, 9);
            const std::uint16_t code = check_code(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1),
                                                  _mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1), tail_words[i]);
            if (static_cast<std::uint16_t>(code ^ ((tags[2 * i] >> 18) & 0xFFFFU)) != first_sequence + taken) return taken;
            unsigned char* out = blocks + taken * line_payload;
            store256(out, a);
            store256(out + 32, b);
            std::memcpy(out + 64, &tail_words[i], 8);
        }
        if (framed < in_group) break;
    }
    return taken;
}
