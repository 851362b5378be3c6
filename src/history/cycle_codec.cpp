/*
 * Turns stored cycles into bytes and back, value for value, in two forms. encodeBlock writes a
 * version byte and a varint count, then bit-packs one column per field (time, sequence, answered,
 * energy, each reading): a presence flag, a bitmap when only some cells hold values, an order bit
 * and one prefix code per value. decodeBlock reads the columns back in the same order.
 * encodeRecord puts one cycle, warnings included, as varints behind a length and a CRC-32, and
 * decodeRecords walks such records until one is short, fails its sum or does not parse.
 */
#include "history/cycle_codec.h"

namespace kvrns::history {
namespace {

// decodeBlock and decodePayload refuse any bytes whose first byte differs from these.
constexpr std::uint8_t kBlockVersion = 1;
constexpr std::uint8_t kRecordVersion = 1;
// A block of more cycles than this is damaged: ten minutes at 1 Hz is 600.
constexpr std::uint64_t kMostCyclesInABlock = 1u << 20;

// Differences are taken modulo 2^64, so any two values have one and it
// always leads back: damaged or extreme values never overflow.
std::int64_t minus(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t plus(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::uint64_t zigzag(std::int64_t v)
{
    // Folds signed into unsigned so that small magnitudes of either sign stay small: 0 becomes 0,
    // -1 becomes 1, 1 becomes 2, -2 becomes 3. For a negative v, v >> 63 is all ones.
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
std::int64_t unzigzag(std::uint64_t u)
{
    // The inverse of zigzag, where the low bit gives the sign: 3 gives 1 ^ -1 = -2.
    return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
}

// Packs bits most significant first, filling each byte from its top bit. A fresh zero byte is
// appended when the last one is full, so only set bits need writing.
class BitWriter {
public:
    void put(std::uint64_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() = char(std::uint8_t(bytes_.back()) | (0x80u >> used_));
            used_ = (used_ + 1) % 8;
        }
    }
    std::string take() { return std::move(bytes_); }
    // Lets encodeBlock append whole bytes directly. These line up with later bits only while used_
    // is 0, as it is before the first put.
    std::string& bytes() { return bytes_; }

private:
    std::string bytes_;
    int used_ = 0;  // bits of the last byte in use
};

// Reads in the order BitWriter writes. Past the end it sets failed_ and returns 0 without
// advancing, so every later read fails too and callers can test failed() once after many reads.
class BitReader {
public:
    explicit BitReader(std::string_view bytes, std::size_t fromByte) : bytes_(bytes), bit_(fromByte * 8) {}
    std::uint64_t get(int bits)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < bits; ++i) {
            if (bit_ >= bytes_.size() * 8) {
                failed_ = true;
                return 0;
            }
            value = (value << 1) | ((std::uint8_t(bytes_[bit_ / 8]) >> (7 - bit_ % 8)) & 1);
            ++bit_;
        }
        return value;
    }
    bool failed() const { return failed_; }

private:
    std::string_view bytes_;
    std::size_t bit_;
    bool failed_ = false;
};

// A value's code: 0 in one bit, small values in a few, any value in at most 68.
struct CodeClass {
    std::uint64_t prefix;
    int prefixBits;
    int valueBits;
    std::uint64_t first;  // the smallest value of the class
};
// The ranges: 0 alone in 1 bit, 1..8 in 2+3 bits, 9..136 in 3+7, 137..65672 in 4+16, and anything
// from 65673 up as its raw 64 bits after 1111. Each first is the previous first plus 2 to the
// previous class's value bits, so the ranges never overlap.
constexpr CodeClass kClasses[] = {
    {0b0, 1, 0, 0}, {0b10, 2, 3, 1}, {0b110, 3, 7, 9}, {0b1110, 4, 16, 137}, {0b1111, 4, 64, 65673},
};

// Takes the first class whose successor starts above u, else the last. For example, u = 200 is
// below 65673 but not below 137, so class 1110 takes it in 20 bits.
const CodeClass& classOf(std::uint64_t u)
{
    for (std::size_t c = 0; c + 1 < std::size(kClasses); ++c)
        if (u < kClasses[c + 1].first) return kClasses[c];
    return kClasses[std::size(kClasses) - 1];
}

int codeBits(std::uint64_t u)
{
    const CodeClass& c = classOf(u);
    return c.prefixBits + c.valueBits;
}

void putCode(BitWriter& out, std::uint64_t u)
{
    const CodeClass& c = classOf(u);
    out.put(c.prefix, c.prefixBits);
    // The top class stores u whole rather than as an offset from first, high half first.
    if (c.valueBits == 64) {
        out.put(u >> 32, 32);
        out.put(u & 0xFFFFFFFFu, 32);
    } else if (c.valueBits > 0) {
        // For example, u = 5 is in class 10 with offset 4, written as 10 then 100: five bits.
        out.put(u - c.first, c.valueBits);
    }
}

// Counts leading ones up to four. The loop consumes the zero that ends a shorter prefix, while the
// four-ones prefix has none, matching what putCode writes.
std::uint64_t getCode(BitReader& in)
{
    int ones = 0;
    while (ones < 4 && in.get(1) == 1) ++ones;
    if (ones == 4) return (in.get(32) << 32) | in.get(32);
    const CodeClass& c = kClasses[ones];
    return c.valueBits > 0 ? c.first + in.get(c.valueBits) : 0;
}

// A column's present values as codes: the first value, then either each
// difference from the one before, or each change of that difference (which
// a steady climb makes all zeros).
enum class Order { Differences = 0, ChangesOfDifferences = 1 };

// The first value is coded as its difference from 0, which is itself. In change order the second
// value also stays a plain difference, since no earlier difference exists. For example, 100, 110,
// 120, 130 gives the codes 200, 20, 20, 20 as differences and 200, 20, 0, 0 as changes.
std::vector<std::uint64_t> codesOf(const std::vector<std::int64_t>& values, Order order)
{
    std::vector<std::uint64_t> codes;
    codes.reserve(values.size());
    std::int64_t previous = 0, previousDifference = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::int64_t difference = minus(values[i], previous);
        if (i == 0 || order == Order::Differences || i == 1)
            codes.push_back(zigzag(difference));
        else
            codes.push_back(zigzag(minus(difference, previousDifference)));
        previous = values[i];
        previousDifference = difference;
    }
    return codes;
}

// Written as two bits. The value 3 is never written, and getColumn refuses it.
enum class Presence { All = 0, None = 1, Some = 2 };

// The layout is two presence bits, then a bitmap only for Some, then, when any value is present,
// one order bit and a code per present value. Absent cells take no code.
void putColumn(BitWriter& out, const std::vector<std::optional<std::int64_t>>& column)
{
    std::vector<std::int64_t> values;
    for (const auto& v : column)
        if (v) values.push_back(*v);
    const Presence presence = values.size() == column.size() ? Presence::All
                              : values.empty()               ? Presence::None
                                                             : Presence::Some;
    out.put(std::uint64_t(presence), 2);
    if (presence == Presence::Some)
        for (const auto& v : column) out.put(v ? 1 : 0, 1);
    if (values.empty()) return;
    const auto differences = codesOf(values, Order::Differences);
    const auto changes = codesOf(values, Order::ChangesOfDifferences);
    // Both orders are costed in bits and the cheaper one wins, with Differences on a tie. For 100,
    // 110, 120, 130, differences cost 20+10+10+10 = 50 bits and changes cost 20+10+1+1 = 32, so
    // the order bit is 1.
    std::size_t differenceBits = 0, changeBits = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        differenceBits += codeBits(differences[i]);
        changeBits += codeBits(changes[i]);
    }
    const bool useChanges = changeBits < differenceBits;
    out.put(useChanges ? 1 : 0, 1);
    for (const std::uint64_t code : useChanges ? changes : differences) putCode(out, code);
}

// Mirrors putColumn for count cells. It counts present values in n, so the first two are plain
// differences, just as codesOf counted them. It returns false once the reader runs out, leaving
// column partly filled.
bool getColumn(BitReader& in, std::size_t count, std::vector<std::optional<std::int64_t>>& column)
{
    column.assign(count, std::nullopt);
    const auto presence = Presence(in.get(2));
    if (presence != Presence::All && presence != Presence::None && presence != Presence::Some) return false;
    std::vector<bool> present(count, presence == Presence::All);
    if (presence == Presence::Some)
        for (std::size_t i = 0; i < count; ++i) present[i] = in.get(1) == 1;
    // A column of no cells was written as presence All with nothing after it, so no order bit is
    // read.
    if (presence == Presence::None || count == 0) return !in.failed();
    const auto order = Order(in.get(1));
    std::int64_t previous = 0, previousDifference = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < count && !in.failed(); ++i) {
        if (!present[i]) continue;
        const std::int64_t coded = unzigzag(getCode(in));
        const std::int64_t difference =
            (n < 2 || order == Order::Differences) ? coded : plus(previousDifference, coded);
        const std::int64_t value = plus(previous, difference);
        column[i] = value;
        previous = value;
        previousDifference = difference;
        ++n;
    }
    return !in.failed();
}

// Little-endian base 128: seven bits per byte, with the high bit set on every byte but the last.
// For example, 300 becomes AC 02.
void putVarint(std::string& out, std::uint64_t u)
{
    while (u >= 0x80) {
        out.push_back(char((u & 0x7F) | 0x80));
        u >>= 7;
    }
    out.push_back(char(u));
}

// Takes at most ten bytes. A truncated varint, or a tenth byte still flagged to continue, returns
// false.
bool getVarint(std::string_view bytes, std::size_t& at, std::uint64_t& u)
{
    u = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= bytes.size()) return false;
        const auto byte = std::uint8_t(bytes[at++]);
        u |= std::uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

// Bitwise CRC-32 with the reflected polynomial EDB88320 and inversion before and after. 0u - (crc
// & 1) is all ones only when the low bit is set, which selects the XOR without a branch.
std::uint32_t crc32(std::string_view bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

constexpr std::size_t kRecordHead = 6;  // two bytes of length, four of checksum

}  // namespace

// The version byte and count go in as whole bytes before any bit is put, so the columns start on
// the byte boundary where decodeBlock's BitReader begins. Warnings are not written.
std::string encodeBlock(std::span<const StoredCycle> cycles)
{
    BitWriter out;
    out.bytes().push_back(char(kBlockVersion));
    putVarint(out.bytes(), cycles.size());
    const std::size_t n = cycles.size();
    std::vector<std::optional<std::int64_t>> column(n);
    auto put = [&](auto valueOf) {
        for (std::size_t i = 0; i < n; ++i) column[i] = valueOf(cycles[i]);
        putColumn(out, column);
    };
    put([](const StoredCycle& c) { return std::optional<std::int64_t>(c.timeMs); });
    put([](const StoredCycle& c) { return std::optional<std::int64_t>(std::int64_t(c.sequence)); });
    put([](const StoredCycle& c) { return std::optional<std::int64_t>(c.answered ? 1 : 0); });
    put([](const StoredCycle& c) { return c.energyMillijoules; });
    for (std::size_t r = 0; r < kReadingCount; ++r) put([r](const StoredCycle& c) { return c.hundredths[r]; });
    return out.take();
}

bool decodeBlock(std::string_view bytes, std::vector<StoredCycle>& out)
{
    std::size_t at = 1;
    std::uint64_t n = 0;
    // A count above the remaining bits is refused too. The time column always has presence All and
    // costs at least one bit per cycle, so a larger count can only be damage, and no vector is
    // sized from it.
    if (bytes.empty() || std::uint8_t(bytes[0]) != kBlockVersion || !getVarint(bytes, at, n) ||
        n > kMostCyclesInABlock || n > (bytes.size() - at) * 8)
        return false;
    std::vector<StoredCycle> cycles(n);
    BitReader in(bytes, at);
    std::vector<std::optional<std::int64_t>> column;
    auto get = [&](auto store) {
        if (!getColumn(in, n, column)) return false;
        for (std::size_t i = 0; i < n; ++i) store(cycles[i], column[i]);
        return true;
    };
    // Columns are decoded in encodeBlock's order into a local vector. The && stops at the first
    // failed column, and out is touched only once every column has succeeded.
    bool whole = true;
    whole = whole && get([](StoredCycle& c, auto v) { c.timeMs = v.value_or(0); });
    whole = whole && get([](StoredCycle& c, auto v) { c.sequence = std::uint64_t(v.value_or(0)); });
    whole = whole && get([](StoredCycle& c, auto v) { c.answered = v.value_or(0) != 0; });
    whole = whole && get([](StoredCycle& c, auto v) { c.energyMillijoules = v; });
    for (std::size_t r = 0; r < kReadingCount && whole; ++r)
        whole = get([r](StoredCycle& c, auto v) { c.hundredths[r] = v; });
    if (!whole) return false;
    out.insert(out.end(), cycles.begin(), cycles.end());
    return true;
}

// The payload is the version, the zigzag time, the sequence and a flag varint (bit 0 answered, bit
// 1 energy present, bit 2+r reading r present). It continues with the present values in order,
// then the warning count and each kind and rail. The 6-byte head holds the payload length and its
// CRC-32, both little-endian.
std::string encodeRecord(const StoredCycle& cycle)
{
    std::string payload;
    payload.push_back(char(kRecordVersion));
    putVarint(payload, zigzag(cycle.timeMs));
    putVarint(payload, cycle.sequence);
    std::uint32_t present = 0;
    for (std::size_t r = 0; r < kReadingCount; ++r)
        if (cycle.hundredths[r]) present |= 1u << r;
    putVarint(payload, (std::uint64_t(present) << 2) | (cycle.energyMillijoules ? 2 : 0) | (cycle.answered ? 1 : 0));
    if (cycle.energyMillijoules) putVarint(payload, zigzag(*cycle.energyMillijoules));
    for (const auto& value : cycle.hundredths)
        if (value) putVarint(payload, zigzag(*value));
    putVarint(payload, cycle.warnings.size());
    for (const auto& w : cycle.warnings) {
        putVarint(payload, std::uint64_t(w.kind));
        putVarint(payload, zigzag(w.rail));
    }
    std::string record(kRecordHead, '\0');
    const std::uint32_t sum = crc32(payload);
    record[0] = char(payload.size() & 0xFF);
    record[1] = char(payload.size() >> 8);
    for (int i = 0; i < 4; ++i) record[2 + i] = char((sum >> (8 * i)) & 0xFF);
    return record + payload;
}

namespace {

// Reads fields in encodeRecord's order. It refuses a wrong version, a short varint, a warning
// count above the payload's byte count (each warning takes at least two bytes), a kind numbered
// above OverTemperature, or bytes left over.
std::optional<StoredCycle> decodePayload(std::string_view payload)
{
    std::size_t at = 0;
    if (payload.empty() || std::uint8_t(payload[at++]) != kRecordVersion) return std::nullopt;
    StoredCycle cycle;
    std::uint64_t u = 0;
    if (!getVarint(payload, at, u)) return std::nullopt;
    cycle.timeMs = unzigzag(u);
    if (!getVarint(payload, at, cycle.sequence)) return std::nullopt;
    std::uint64_t flags = 0;
    if (!getVarint(payload, at, flags)) return std::nullopt;
    cycle.answered = flags & 1;
    if (flags & 2) {
        if (!getVarint(payload, at, u)) return std::nullopt;
        cycle.energyMillijoules = unzigzag(u);
    }
    for (std::size_t r = 0; r < kReadingCount; ++r) {
        if (!((flags >> (2 + r)) & 1)) continue;
        if (!getVarint(payload, at, u)) return std::nullopt;
        cycle.hundredths[r] = unzigzag(u);
    }
    std::uint64_t warningCount = 0;
    if (!getVarint(payload, at, warningCount) || warningCount > payload.size()) return std::nullopt;
    for (std::uint64_t i = 0; i < warningCount; ++i) {
        std::uint64_t kind = 0, rail = 0;
        if (!getVarint(payload, at, kind) || !getVarint(payload, at, rail) ||
            kind > std::uint64_t(warnings::WarningKind::OverTemperature))
            return std::nullopt;
        cycle.warnings.push_back({warnings::WarningKind(kind), int(unzigzag(rail))});
    }
    if (at != payload.size()) return std::nullopt;
    return cycle;
}

}  // namespace

// Each pass reads the 6-byte head, then checks that the payload is whole, matches its CRC-32 and
// decodes. The first failure ends the walk, so records after a damaged one are not returned, and
// goodBytes is the offset just past the last good record.
std::vector<StoredCycle> decodeRecords(std::string_view bytes, std::size_t* goodBytes)
{
    std::vector<StoredCycle> cycles;
    std::size_t at = 0;
    while (bytes.size() - at >= kRecordHead) {
        const std::size_t length = std::uint8_t(bytes[at]) | std::size_t(std::uint8_t(bytes[at + 1])) << 8;
        std::uint32_t sum = 0;
        for (int i = 0; i < 4; ++i) sum |= std::uint32_t(std::uint8_t(bytes[at + 2 + i])) << (8 * i);
        if (bytes.size() - at - kRecordHead < length) break;
        const std::string_view payload = bytes.substr(at + kRecordHead, length);
        if (crc32(payload) != sum) break;
        auto cycle = decodePayload(payload);
        if (!cycle) break;
        cycles.push_back(std::move(*cycle));
        at += kRecordHead + length;
    }
    if (goodBytes) *goodBytes = at;
    return cycles;
}

}  // namespace kvrns::history
