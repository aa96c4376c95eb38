#include "lut_file/lut_words.h"

namespace avs {

lut_word_fields split_lut_word(std::uint64_t word)
{
    // Arithmetic shifts of the signed word sign-extend each 27-bit field.
    return {static_cast<std::int64_t>(word) >> 37, static_cast<std::int64_t>(word << 27) >> 37,
            static_cast<int>(word & 0x3ffu)};
}

lut_word decode_lut_word(std::uint64_t word)
{
    const lut_word_fields fields = split_lut_word(word);
    return {static_cast<double>(fields.x_fixed) / lut_fraction_unit,
            static_cast<double>(fields.y_fixed) / lut_fraction_unit, fields.weight};
}

std::size_t lut_word_index(int face, int t, int m)
{
    return static_cast<std::size_t>(face / 3) * 262144 + static_cast<std::size_t>(t / 4) * 4096 +
           static_cast<std::size_t>(face % 3) * 1024 + static_cast<std::size_t>(m / 8) * 32 +
           static_cast<std::size_t>(t % 4) * 8 + static_cast<std::size_t>(m % 8);
}

std::uint64_t lut_word_at(const unsigned char* bytes, std::size_t index)
{
    std::uint64_t word = 0;
    for (int b = 7; b >= 0; --b) {
        word = (word << 8) | bytes[index * 8 + static_cast<std::size_t>(b)];
    }
    return word;
}

lut_face_span lut_face_span_of(ot_avs_lut_accuracy accuracy)
{
    return accuracy == AVS_LUT_ACCURACY_LOW ? lut_face_span{64, 192} : lut_face_span{2, 254};
}

bool lut_face_owns_sample(ot_avs_lut_accuracy accuracy, int face, int t, int m)
{
    // On face f (axis f / 2) the row index m runs along one of the other two
    // axes and the matrix index t along the last one (the +x face samples
    // (1, g[m], g[t]), +z (g[m], g[t], 1)); at the first or last index that
    // coordinate is -1 or +1, and the direction lies on the neighbouring face
    // of that axis and sign as well.
    const int axis = face / 2;
    const int row_axis = axis == 0 ? 1 : 0;
    const int matrix_axis = axis == 2 ? 1 : 2;
    const lut_face_span span = lut_face_span_of(accuracy);
    const auto neighbour = [&](int index, int along) {
        return index == span.first ? 2 * along + 1 : index == span.last ? 2 * along : face;
    };
    return face <= neighbour(m, row_axis) && face <= neighbour(t, matrix_axis);
}

} // namespace avs
