#include "codec/lzma_decoder.h"

#include <algorithm>
#include <cstring>

namespace {

// The model's shape, fixed by the format.
constexpr std::uint32_t state_count = 12;
constexpr std::uint32_t literal_states = 7;  // states below this one follow a literal
constexpr std::uint32_t max_pos_states = 1u << lzma_max_pb;
constexpr std::uint32_t literal_coder_size = 0x300;
constexpr std::uint32_t len_low_bits = 3, len_mid_bits = 3, len_high_bits = 8;
constexpr std::uint32_t len_to_pos_states = 4;
constexpr std::uint32_t dist_slot_bits = 6;
constexpr std::uint32_t start_dist_model = 4;   // slots below use no extra bits
constexpr std::uint32_t end_dist_model = 14;    // slots from here on use direct bits and the align coder
constexpr std::uint32_t full_distances = 1u << (end_dist_model >> 1);
constexpr std::uint32_t align_bits = 4;
constexpr std::uint32_t match_len_min = 2;
constexpr std::uint32_t end_marker_distance = 0xFFFFFFFF;

constexpr std::uint32_t prob_bits = 11;
constexpr std::uint16_t prob_init = 1u << (prob_bits - 1);
constexpr std::uint32_t move_bits = 5;
constexpr std::uint32_t top_value = 1u << 24;

struct length_model {
    std::uint16_t choice;
    std::uint16_t choice2;
    std::uint16_t low[max_pos_states][1u << len_low_bits];
    std::uint16_t mid[max_pos_states][1u << len_mid_bits];
    std::uint16_t high[1u << len_high_bits];
};

// Every probability of the model but the literal coders, which follow it in lzma_model.
struct lzma_model {
    std::uint16_t is_match[state_count][max_pos_states];
    std::uint16_t is_rep[state_count];
    std::uint16_t is_rep0[state_count];
    std::uint16_t is_rep1[state_count];
    std::uint16_t is_rep2[state_count];
    std::uint16_t is_rep0_long[state_count][max_pos_states];
    std::uint16_t dist_slot[len_to_pos_states][1u << dist_slot_bits];
    std::uint16_t dist_special[full_distances - end_dist_model];
    std::uint16_t align[(1u << align_bits) - 1];
    length_model match_len;
    length_model rep_len;
    std::uint16_t literal[literal_coder_size << lzma_max_lc_plus_lp];
};

// The range decoder. Past the end of the input it reads zeros and remembers that it did, so the
// hot path has no early exit; the caller refuses the result afterwards. Reading on is harmless:
// every symbol still writes at least one byte, so dst_size bounds the work.
struct range_decoder {
    std::uint32_t range;
    std::uint32_t code;
    const std::uint8_t* in;
    const std::uint8_t* end;
    bool overrun;

    [[gnu::always_inline]] inline std::uint8_t next_byte()
    {
        if (in != end)
            return *in++;
        overrun = true;
        return 0;
    }

    [[gnu::always_inline]] inline void normalize()
    {
        if (range < top_value) {
            range <<= 8;
            code = (code << 8) | next_byte();
        }
    }

    [[gnu::always_inline]] inline std::uint32_t bit(std::uint16_t& prob)
    {
        normalize();
        const std::uint32_t bound = (range >> prob_bits) * prob;
        if (code < bound) {
            range = bound;
            prob = static_cast<std::uint16_t>(prob + (((1u << prob_bits) - prob) >> move_bits));
            return 0;
        }
        range -= bound;
        code -= bound;
        prob = static_cast<std::uint16_t>(prob - (prob >> move_bits));
        return 1;
    }

    // The same without a branch on the bit: for the literals' bits, whose values the branch
    // predictor cannot guess (half of them wrong on incompressible bytes), the selects cost less
    // than the mispredictions.
    [[gnu::always_inline]] inline std::uint32_t bit_select(std::uint16_t& prob)
    {
        normalize();
        const std::uint32_t p = prob;
        const std::uint32_t bound = (range >> prob_bits) * p;
        const bool one = code >= bound;
        range = one ? range - bound : bound;
        code = one ? code - bound : code;
        prob = static_cast<std::uint16_t>(one ? p - (p >> move_bits) : p + (((1u << prob_bits) - p) >> move_bits));
        return one ? 1u : 0u;
    }

    // A tree of 1 << bits probabilities, most significant bit first.
    [[gnu::always_inline]] inline std::uint32_t bit_tree(std::uint16_t* probs, std::uint32_t bits)
    {
        std::uint32_t symbol = 1;
        for (std::uint32_t i = 0; i < bits; ++i)
            symbol = (symbol << 1) | bit_select(probs[symbol]);
        return symbol - (1u << bits);
    }

    // A tree read least significant bit first, of (1 << bits) - 1 probabilities: its node
    // symbol (from 1) is probs[symbol - 1].
    [[gnu::always_inline]] inline std::uint32_t bit_tree_reverse(std::uint16_t* probs, std::uint32_t bits)
    {
        std::uint32_t symbol = 1;
        std::uint32_t result = 0;
        for (std::uint32_t i = 0; i < bits; ++i) {
            const std::uint32_t b = bit_select(probs[symbol - 1]);
            symbol = (symbol << 1) | b;
            result |= b << i;
        }
        return result;
    }

    // Bits of probability one half, most significant first.
    [[gnu::always_inline]] inline std::uint32_t direct_bits(std::uint32_t value, std::uint32_t bits)
    {
        for (std::uint32_t i = 0; i < bits; ++i) {
            normalize();
            range >>= 1;
            code -= range;
            // All ones when code went below zero, i.e. the bit is 0; then code is put back.
            const std::uint32_t mask = 0u - (code >> 31);
            code += range & mask;
            value = (value << 1) + (mask + 1);
        }
        return value;
    }
};

// Inlined, like every step of the range decoder, so that its state stays in registers.
[[gnu::always_inline]] inline std::uint32_t decode_length(range_decoder& rc, length_model& model,
                                                          std::uint32_t pos_state)
{
    if (rc.bit(model.choice) == 0)
        return match_len_min + rc.bit_tree(model.low[pos_state], len_low_bits);
    if (rc.bit(model.choice2) == 0)
        return match_len_min + (1u << len_low_bits) + rc.bit_tree(model.mid[pos_state], len_mid_bits);
    return match_len_min + (1u << len_low_bits) + (1u << len_mid_bits) + rc.bit_tree(model.high, len_high_bits);
}

// The distance of a match of length len, minus one; end_marker_distance is the end marker.
[[gnu::always_inline]] inline std::uint32_t decode_distance(range_decoder& rc, lzma_model& model, std::uint32_t len)
{
    const std::uint32_t len_state = std::min(len - match_len_min, len_to_pos_states - 1);
    const std::uint32_t slot = rc.bit_tree(model.dist_slot[len_state], dist_slot_bits);
    if (slot < start_dist_model)
        return slot;
    const std::uint32_t extra_bits = (slot >> 1) - 1;
    std::uint32_t distance = (2 | (slot & 1)) << extra_bits;
    if (slot < end_dist_model) {
        // The slots' trees lie one after another in dist_special: slot 4's at 0, slot 13's
        // (5 bits, 31 probabilities) at 83, ending at the array's last element.
        return distance + rc.bit_tree_reverse(model.dist_special + (distance - slot), extra_bits);
    }
    distance = rc.direct_bits(2 | (slot & 1), extra_bits - align_bits) << align_bits;
    return distance + rc.bit_tree_reverse(model.align, align_bits);
}

void reset(std::uint16_t& prob)
{
    prob = prob_init;
}

template <class T, std::size_t N>
void reset(T (&probs)[N])
{
    for (T& p : probs)
        reset(p);
}

void reset(length_model& model)
{
    reset(model.choice);
    reset(model.choice2);
    reset(model.low);
    reset(model.mid);
    reset(model.high);
}

// Only the literal coders that lc and lp use are touched.
void reset(lzma_model& model, std::uint32_t literal_probs)
{
    reset(model.is_match);
    reset(model.is_rep);
    reset(model.is_rep0);
    reset(model.is_rep1);
    reset(model.is_rep2);
    reset(model.is_rep0_long);
    reset(model.dist_slot);
    reset(model.dist_special);
    reset(model.align);
    reset(model.match_len);
    reset(model.rep_len);
    for (std::uint32_t i = 0; i < literal_probs; ++i)
        model.literal[i] = prob_init;
}

}  // namespace

bool lzma_decode_raw(const std::uint8_t* src, std::size_t src_size, std::uint8_t* dst, std::size_t dst_size,
                     lzma_properties props, std::size_t* consumed)
{
    if (consumed)
        *consumed = 0;
    if (props.lc > lzma_max_lc_plus_lp || props.lp > lzma_max_lc_plus_lp || props.lc + props.lp > lzma_max_lc_plus_lp ||
        props.pb > lzma_max_pb)
        return false;
    // Five bytes start the range coder; an encoder always writes 0 first.
    if (src == nullptr || src_size < 5 || src[0] != 0)
        return false;

    lzma_model model;
    reset(model, literal_coder_size << (props.lc + props.lp));

    range_decoder rc{0xFFFFFFFF, 0, src + 1, src + src_size, false};
    for (int i = 0; i < 4; ++i)
        rc.code = (rc.code << 8) | rc.next_byte();

    const std::size_t pb_mask = (std::size_t{1} << props.pb) - 1;
    const std::size_t lp_mask = (std::size_t{1} << props.lp) - 1;
    const std::uint32_t lc = props.lc;
    std::uint32_t state = 0;
    std::uint32_t rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;
    std::size_t pos = 0;
    bool ok = true;

    while (pos < dst_size) {
        const std::uint32_t pos_state = static_cast<std::uint32_t>(pos & pb_mask);
        if (rc.bit(model.is_match[state][pos_state]) == 0) {
            const std::uint32_t prev = pos > 0 ? dst[pos - 1] : 0;
            const std::uint32_t coder = (static_cast<std::uint32_t>(pos & lp_mask) << lc) + (prev >> (8 - lc));
            std::uint16_t* probs = model.literal + literal_coder_size * coder;
            std::uint32_t symbol = 1;
            if (state < literal_states) {
                for (int i = 0; i < 8; ++i)
                    symbol = (symbol << 1) | rc.bit_select(probs[symbol]);
            } else {
                // After a match the byte at rep0 guides the tree until the first bit that differs
                // from it; offset is 0x100 while they agree and 0 from then on.
                std::uint32_t match_byte = dst[pos - rep0 - 1];
                std::uint32_t offset = 0x100;
                do {
                    match_byte <<= 1;
                    const std::uint32_t match_bit = match_byte & offset;
                    const std::uint32_t b = rc.bit_select(probs[offset + match_bit + symbol]);
                    symbol = (symbol << 1) | b;
                    offset &= b ? match_bit : ~match_bit;
                } while (symbol < 0x100);
            }
            dst[pos++] = static_cast<std::uint8_t>(symbol);
            state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
            continue;
        }

        std::uint32_t len;
        if (rc.bit(model.is_rep[state]) == 0) {
            len = decode_length(rc, model.match_len, pos_state);
            state = state < literal_states ? 7 : 10;
            const std::uint32_t distance = decode_distance(rc, model, len);
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = distance;
            // The end marker belongs only after the last byte; its distance is never a match's,
            // even past 4 GiB of output.
            if (distance == end_marker_distance || distance >= pos) {
                ok = false;
                break;
            }
        } else {
            // Every rep distance is below pos: each one passed the check above when it was new (or
            // is the initial 0), and pos only grows. Only a rep match as the first symbol finds pos 0.
            if (pos == 0) {
                ok = false;
                break;
            }
            if (rc.bit(model.is_rep0[state]) == 0) {
                if (rc.bit(model.is_rep0_long[state][pos_state]) == 0) {
                    state = state < literal_states ? 9 : 11;
                    dst[pos] = dst[pos - rep0 - 1];
                    ++pos;
                    continue;
                }
            } else {
                std::uint32_t distance;
                if (rc.bit(model.is_rep1[state]) == 0) {
                    distance = rep1;
                } else {
                    if (rc.bit(model.is_rep2[state]) == 0) {
                        distance = rep2;
                    } else {
                        distance = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = distance;
            }
            len = decode_length(rc, model.rep_len, pos_state);
            state = state < literal_states ? 8 : 11;
        }

        if (len > dst_size - pos) {
            ok = false;
            break;
        }
        const std::uint8_t* from = dst + (pos - rep0 - 1);
        std::uint8_t* to = dst + pos;
        if (rep0 >= 15 && dst_size - pos >= len + 15) {
            // Sixteen bytes at a time while the source is that far behind and the buffer has
            // room for the last chunk's overshoot, which later bytes overwrite.
            for (std::uint32_t i = 0; i < len; i += 16)
                std::memcpy(to + i, from + i, 16);
        } else if (rep0 + 1 >= len) {
            std::memcpy(to, from, len);
        } else {
            // Overlapping: the copy reads bytes it has just written.
            for (std::uint32_t i = 0; i < len; ++i)
                to[i] = from[i];
        }
        pos += len;
    }

    if (ok) {
        rc.normalize();
        if (rc.code != 0) {
            // Not finished yet: only an end marker may follow.
            const std::uint32_t pos_state = static_cast<std::uint32_t>(pos & pb_mask);
            ok = rc.bit(model.is_match[state][pos_state]) == 1 && rc.bit(model.is_rep[state]) == 0 &&
                 decode_distance(rc, model, decode_length(rc, model.match_len, pos_state)) == end_marker_distance;
            if (ok) {
                rc.normalize();
                ok = rc.code == 0;
            }
        }
    }
    if (consumed)
        *consumed = static_cast<std::size_t>(rc.in - src);
    return ok && !rc.overrun;
}
