/*
 * Field arithmetic and matrices for the Reed-Solomon code. GF(2^8) comes from ISA-L's gf_mul and
 * gf_inv, and Gf16 builds GF(2^16) on top of it. Code gives Cauchy coefficients: Encoder gathers
 * them into a Map, while Decoder inverts the square block for the lost pieces and combines it with
 * the survivors' coefficients. Map expands each coefficient into bytes, turning a GF(2^16)
 * coefficient into a 2x2 block, and builds the ISA-L tables once. Update then adds one source
 * window at a time into the outputs.
 */
#include "engine/recovery/recovery_code.h"

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <utility>

namespace Recovery {

namespace {

// lambda: the first element of GF(2^8) that t^2 + t never reaches, so that
// x^2 + x + lambda has no root and GF(2^8)[x]/(x^2 + x + lambda) is a field.
std::uint8_t FindLambda()
{
    // Marks each value of t^2 + t. Both t and t + 1 give the same value, so the map is two-to-one.
    bool reached[256] = {};
    for (int t = 0; t < 256; ++t)
        reached[gf_mul(static_cast<unsigned char>(t), static_cast<unsigned char>(t)) ^ t] = true;
    for (int value = 1; value < 256; ++value) {
        if (!reached[value])
            return static_cast<std::uint8_t>(value);
    }
    return 0; // not reached: half of GF(2^8) is never t^2 + t
}

quint16 Mul(Field field, quint16 a, quint16 b)
{
    return field == Field::Gf8 ? gf_mul(static_cast<unsigned char>(a), static_cast<unsigned char>(b))
                               : Gf16::Mul(a, b);
}

quint16 Inv(Field field, quint16 a)
{
    return field == Field::Gf8 ? gf_inv(static_cast<unsigned char>(a)) : Gf16::Inv(a);
}

// Inverts the n x n matrix in place by Gauss-Jordan elimination; false when singular.
bool Invert(Field field, std::vector<std::vector<quint16>>& a)
{
    const size_t n = a.size();
    std::vector<std::vector<quint16>> inv(n, std::vector<quint16>(n, 0));
    for (size_t i = 0; i < n; ++i)
        inv[i][i] = 1;
    for (size_t col = 0; col < n; ++col) {
        size_t pivot = col;
        // Takes the first row at or below col with a nonzero entry. Swapping the same rows in inv
        // keeps it in step with a.
        while (pivot < n && a[pivot][col] == 0)
            ++pivot;
        if (pivot == n)
            return false;
        std::swap(a[pivot], a[col]);
        std::swap(inv[pivot], inv[col]);
        // Scales the pivot row so the pivot is 1, then clears the column in every other row. In
        // characteristic 2, subtraction is XOR.
        const quint16 scale = Inv(field, a[col][col]);
        for (size_t j = 0; j < n; ++j) {
            a[col][j] = Mul(field, a[col][j], scale);
            inv[col][j] = Mul(field, inv[col][j], scale);
        }
        for (size_t row = 0; row < n; ++row) {
            const quint16 factor = a[row][col];
            if (row == col || factor == 0)
                continue;
            for (size_t j = 0; j < n; ++j) {
                a[row][j] ^= Mul(field, factor, a[col][j]);
                inv[row][j] ^= Mul(field, factor, inv[col][j]);
            }
        }
    }
    // inv has had the same row operations applied to the identity, so it is now the inverse of the
    // input.
    a = std::move(inv);
    return true;
}

} // namespace

std::uint8_t Gf16::Lambda()
{
    // A function-local static, so it is computed once, on the first call.
    static const std::uint8_t lambda = FindLambda();
    return lambda;
}

quint16 Gf16::Mul(quint16 a, quint16 b)
{
    const auto a1 = static_cast<unsigned char>(a >> 8);
    const auto a0 = static_cast<unsigned char>(a & 0xff);
    const auto b1 = static_cast<unsigned char>(b >> 8);
    const auto b0 = static_cast<unsigned char>(b & 0xff);
    const unsigned char high = gf_mul(a1, b1);
    // (a1 x + a0)(b1 x + b0) with x^2 = x + lambda.
    const unsigned r1 = high ^ gf_mul(a1, b0) ^ gf_mul(a0, b1);
    // Because x^2 = x + lambda, the high product feeds both r1 and lambda * high into r0. Example:
    // x * x gives high = 1, so r1 = 1 and r0 = lambda.
    const unsigned r0 = gf_mul(a0, b0) ^ gf_mul(Lambda(), high);
    return static_cast<quint16>((r1 << 8) | r0);
}

quint16 Gf16::Inv(quint16 a)
{
    // a^(2^16 - 2), by squaring and multiplying.
    quint16 result = 1;
    quint16 base = a;
    // The multiplicative group has 65535 elements, so a^65534 = a^-1 for every nonzero a; 65534 is
    // 2^16 - 2.
    for (unsigned e = 65534; e > 0; e >>= 1) {
        if (e & 1)
            result = Mul(result, base);
        base = Mul(base, base);
    }
    return result;
}

void Gf16::Block(quint16 c, std::uint8_t m[4])
{
    const auto c1 = static_cast<unsigned char>(c >> 8);
    const auto c0 = static_cast<unsigned char>(c & 0xff);
    // Expanding (c1 x + c0)(a1 x + a0) gives r1 = (c1 + c0)a1 + c1 a0 and r0 = lambda c1 a1 + c0
    // a0; these are the four entries.
    m[0] = static_cast<std::uint8_t>(c1 ^ c0);
    m[1] = c1;
    m[2] = gf_mul(Lambda(), c1);
    m[3] = c0;
}

Code::Code(int k, int m)
    : m_k(k)
    , m_m(m)
    , m_field(k + m <= 256 ? Field::Gf8 : Field::Gf16)
{ }

Code::Code(int k, int m, Field field)
    : m_k(k)
    , m_m(m)
    , m_field(k + m > 256 ? Field::Gf16 : field)
{ }

qint64 Code::PayloadLength(qint64 pieceSize) const
{
    if (m_field == Field::Gf8)
        return pieceSize;
    // Example: a pieceSize of 200000 with blocks of 131072 rounds up to 262144.
    return (pieceSize + 2 * kHalf - 1) / (2 * kHalf) * (2 * kHalf);
}

quint16 Code::Coefficient(int r, int j) const
{
    // Cauchy: 1 / (x_r + y_j) with x_r = k + r and y_j = j, all distinct; each column
    // divided by its first row's entry, so that row 0 is all ones.
    const auto cauchy
        = [this](int row, int col) { return Inv(m_field, static_cast<quint16>((m_k + row) ^ col)); };
    // Dividing column j by a nonzero scalar keeps every square submatrix invertible and makes
    // every row-0 entry 1.
    return Mul(m_field, cauchy(r, j), Inv(m_field, cauchy(0, j)));
}

Code::Map Code::Encoder() const
{
    std::vector<int> all(static_cast<size_t>(m_m));
    for (int r = 0; r < m_m; ++r)
        all[static_cast<size_t>(r)] = r;
    return Encoder(all);
}

Code::Map Code::Encoder(const std::vector<int>& rows) const
{
    std::vector<std::vector<quint16>> coefficients(
        rows.size(), std::vector<quint16>(static_cast<size_t>(m_k)));
    for (size_t o = 0; o < rows.size(); ++o) {
        for (int j = 0; j < m_k; ++j)
            coefficients[o][static_cast<size_t>(j)] = Coefficient(rows[o], j);
    }
    return Map(m_field, coefficients);
}

bool Code::Decoder(const std::vector<int>& lost, const std::vector<int>& using_,
    std::vector<std::vector<quint16>>& rows) const
{
    const size_t e = lost.size();
    // e lost pieces need exactly e recovery rows.
    if (using_.size() != e)
        return false;
    // s[a][b] is lost piece b's coefficient in recovery row using_[a]. A recovery piece equals S
    // times the lost pieces plus T times the survivors, so the lost pieces equal S^-1 T times the
    // survivors plus S^-1 times the recovery pieces, with minus being plus here.
    std::vector<std::vector<quint16>> s(e, std::vector<quint16>(e));
    for (size_t a = 0; a < e; ++a) {
        for (size_t b = 0; b < e; ++b)
            s[a][b] = Coefficient(using_[a], lost[b]);
    }
    if (!Invert(m_field, s))
        return false;
    std::vector<int> survivors;
    // Walks lost with `next`, which relies on lost being ascending. Example: k = 5 and lost = {1,
    // 3} give survivors {0, 2, 4}.
    for (int j = 0, next = 0; j < m_k; ++j) {
        if (next < static_cast<int>(e) && lost[static_cast<size_t>(next)] == j)
            ++next;
        else
            survivors.push_back(j);
    }
    rows.assign(e, std::vector<quint16>(survivors.size() + e, 0));
    for (size_t b = 0; b < e; ++b) {
        for (size_t i = 0; i < survivors.size(); ++i) {
            // Entry (b, i) of S^-1 T: survivor i's weight in rebuilding lost piece b.
            quint16 sum = 0;
            for (size_t a = 0; a < e; ++a)
                sum ^= Mul(m_field, s[b][a], Coefficient(using_[a], survivors[i]));
            rows[b][i] = sum;
        }
        for (size_t a = 0; a < e; ++a)
            rows[b][survivors.size() + a] = s[b][a];
    }
    return true;
}

Code::Map::Map(Field field, const std::vector<std::vector<quint16>>& rows)
    : m_field(field)
    , m_sources(rows.empty() ? 0 : static_cast<int>(rows.front().size()))
    , m_outputs(static_cast<int>(rows.size()))
{
    // Byte rows and byte sources: one each in GF(2^8), two each (high, low) in GF(2^16).
    const int width = field == Field::Gf8 ? 1 : 2;
    const int byteSources = m_sources * width;
    const int byteOutputs = m_outputs * width;
    // Row-major, with one row of byteSources entries for each byte output.
    m_matrix.assign(static_cast<size_t>(byteSources) * static_cast<size_t>(byteOutputs), 0);
    for (int o = 0; o < m_outputs; ++o) {
        for (int s = 0; s < m_sources; ++s) {
            const quint16 c = rows[static_cast<size_t>(o)][static_cast<size_t>(s)];
            if (field == Field::Gf8) {
                m_matrix[static_cast<size_t>(o) * static_cast<size_t>(byteSources) + static_cast<size_t>(s)]
                    = static_cast<std::uint8_t>(c);
                continue;
            }
            std::uint8_t block[4];
            Gf16::Block(c, block);
            // Output 2o and source 2s are the high halves, 2o + 1 and 2s + 1 the low ones,
            // matching the order of Block's entries.
            for (int ro = 0; ro < 2; ++ro) {
                for (int rs = 0; rs < 2; ++rs)
                    m_matrix[static_cast<size_t>(2 * o + ro) * static_cast<size_t>(byteSources)
                        + static_cast<size_t>(2 * s + rs)]
                        = block[ro * 2 + rs];
            }
        }
    }
    // ISA-L expands each byte coefficient into 32 bytes of tables.
    m_tables.assign(
        static_cast<size_t>(32) * static_cast<size_t>(byteSources) * static_cast<size_t>(byteOutputs), 0);
    // ec_init_tables is skipped for an empty map.
    if (byteSources > 0 && byteOutputs > 0)
        ec_init_tables(byteSources, byteOutputs, m_matrix.data(), m_tables.data());
}

void Code::Map::Update(int s, const std::uint8_t* data, qint64 len, std::uint8_t* const* outputs) const
{
    auto* source = const_cast<std::uint8_t*>(data); // ISA-L only reads it
    auto* tables = const_cast<std::uint8_t*>(m_tables.data());
    if (m_field == Field::Gf8) {
        // ISA-L counts lengths in int: large windows go in slices.
        constexpr qint64 kSlice = qint64 {1} << 30;
        std::vector<std::uint8_t*> at(outputs, outputs + m_outputs);
        for (qint64 done = 0; done < len; done += kSlice) {
            const int n = static_cast<int>(std::min(kSlice, len - done));
            for (int o = 0; o < m_outputs; ++o)
                at[static_cast<size_t>(o)] = outputs[o] + done;
            // Passing s as the source index adds only this source's share into the outputs.
            ec_encode_data_update(n, m_sources, m_outputs, s, tables, source + done, at.data());
        }
        return;
    }
    // GF(2^16): block by block, the high half then the low half of each.
    std::vector<std::uint8_t*> halves(static_cast<size_t>(2 * m_outputs));
    // Each block of 2 * kHalf bytes holds kHalf high bytes and then the matching kHalf low bytes.
    // These are byte sources 2s and 2s + 1, with outputs split the same way. len is taken to be
    // whole blocks.
    for (qint64 block = 0; block < len; block += 2 * kHalf) {
        for (int o = 0; o < m_outputs; ++o) {
            halves[2 * static_cast<size_t>(o)] = outputs[o] + block;
            halves[2 * static_cast<size_t>(o) + 1] = outputs[o] + block + kHalf;
        }
        const int half = static_cast<int>(kHalf);
        ec_encode_data_update(
            half, 2 * m_sources, 2 * m_outputs, 2 * s, tables, source + block, halves.data());
        ec_encode_data_update(
            half, 2 * m_sources, 2 * m_outputs, 2 * s + 1, tables, source + block + kHalf, halves.data());
    }
}

} // namespace Recovery
