/*
 * Checks ScriptSupply, which is built from script text in which each line maps a request to an
 * answer or to "timeout". Answers for the same request are given in turn, and the last one
 * repeats. A DeviceLink can run over a script as it would over a supply. A malformed line is
 * refused with a ScriptError that starts with the source name and the line number. A timeout line
 * spends a full read's wait through the sleep callback that is passed in.
 */
#include <gtest/gtest.h>

#include "device/device_link.h"
#include "device/script_supply.h"

namespace kvrns {
namespace {

using device::ScriptError;
using device::ScriptSupply;

// Builds a zero-filled Report that starts with the given bytes. For example, {00 83 02 40 28}
// matches the script request "00 83 02 40 28 00 00". The list must not be longer than a Report.
Report requestBytes(std::initializer_list<std::uint8_t> head)
{
    Report r{};
    std::copy(head.begin(), head.end(), r.begin());
    return r;
}

TEST(ScriptSupply, AnswersInTurnAndRepeatsTheLast)
{
    // Text from '#' to the end of a line is skipped, and so are blank lines. The two lines with
    // the same request queue two answers for it.
    auto script = ScriptSupply::fromText(
        "# two answers for +12V, then silence for the identity\n"
        "00 83 02 40 28 00 00 => 00 83 00 40 28 0D CE   # 12.1 V\n"
        "00 83 02 40 28 00 00 => 00 83 00 40 28 20 D3\n"
        "\n"
        "00 90 00 00 00 00 00 => timeout\n");
    const Report v12 = requestBytes({0x00, 0x83, 0x02, 0x40, 0x28});
    // Byte 5 tells the answers apart. The first call gives 0x0D, the second 0x20, and the third
    // repeats 0x20 because the last answer stays.
    EXPECT_EQ(script->answer(v12)->at(5), 0x0D);
    EXPECT_EQ(script->answer(v12)->at(5), 0x20);
    EXPECT_EQ(script->answer(v12)->at(5), 0x20);
    // A timeout line gives an empty answer, and so does a request that no line matches, as in the
    // next check.
    EXPECT_FALSE(script->answer(requestBytes({0x00, 0x90})));
    EXPECT_FALSE(script->answer(requestBytes({0x00, 0x83, 0x02, 0x40, 0x2C})));  // no line: no answer
}

TEST(ScriptSupply, ServesTheLinkLikeASupply)
{
    auto script = ScriptSupply::fromText("00 83 02 40 28 00 00 => 00 83 00 40 28 0D CE\n");
    device::DeviceLink link(*script);
    link.devicePresent = link.FindTheHid();
    ASSERT_TRUE(link.devicePresent);
    link.writeFrame("00 83 02 40 28 00 00");
    link.readInputReport();
    // Index 6 is the answer's last scripted byte, 0xCE. This shows the link's input report holds
    // the answer from index 0.
    EXPECT_EQ(link.inputReport[6], 0xCE);
    link.writeFrame("00 83 02 40 2C 00 00");
    link.readInputReport();
    // The unmatched request reads as no answer, and the link then drops devicePresent.
    EXPECT_FALSE(link.devicePresent);
}

// Pairs a bad third script line with the message expected after "t.script:3: ".
struct BadLine {
    const char* text;
    const char* message;
};

class ScriptParse : public testing::TestWithParam<BadLine> {};

TEST_P(ScriptParse, RefusesAMalformedLineWithItsNumber)
{
    try {
        // The comment and the good line before it put the bad line at number 3. The second
        // argument is the name that the error message starts with.
        ScriptSupply::fromText(std::string("# fine\n00 90 00 00 00 00 00 => 00 90\n") + GetParam().text, "t.script");
        FAIL() << "accepted " << GetParam().text;
    } catch (const ScriptError& e) {
        EXPECT_EQ(std::string(e.what()), std::string("t.script:3: ") + GetParam().message);
    }
}

// "timeout please" is parsed as answer bytes, so "timeout" counts only as the whole answer. The
// last case lists more answer bytes than a report can hold.
INSTANTIATE_TEST_SUITE_P(
    Errors, ScriptParse,
    testing::Values(BadLine{"00 83 02 40 28 00 00", "expected 'REQUEST => ANSWER'"},
                    BadLine{"00 83 02 40 28 00 00 =>", "answer is empty"}, BadLine{" => 00 83", "request is empty"},
                    BadLine{"00 83 2 => 00", "request byte '2' is not two hexadecimal digits"},
                    BadLine{"00 83 => 00 GG", "answer byte 'GG' is not two hexadecimal digits"},
                    BadLine{"00 83 => timeout please", "answer byte 'timeout' is not two hexadecimal digits"},
                    BadLine{"00 => 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                            "00 00 00 00 00 00 00 00",
                            "answer has more than 65 bytes"}));

TEST(ScriptSupply, MissingFileIsNamed)
{
    EXPECT_THROW(ScriptSupply::fromFile("/nonexistent/trace.script"), ScriptError);
}

TEST(ScriptSupply, ATimeoutLineWaitsOutTheWholeRead)
{
    double slept = 0;
    // The third argument replaces sleeping: each wait adds its seconds to slept, so the test sees
    // the time without waiting.
    auto script = ScriptSupply::fromText("00 83 02 40 28 00 00 => timeout\n00 90 00 00 00 00 00 => 00 90\n", "t",
                                         [&slept](double s) { slept += s; });
    device::DeviceLink link(*script);
    ASSERT_TRUE(link.FindTheHid());
    link.devicePresent = true;
    link.writeFrame("00 90 00 00 00 00 00");
    link.readInputReport();
    EXPECT_EQ(slept, 0);
    link.writeFrame("00 83 02 40 28 00 00");
    link.readInputReport();
    // The answered read cost nothing. The timeout line cost the whole 1.5 s read and left the link
    // without a device.
    EXPECT_EQ(slept, 1.5);
    EXPECT_FALSE(link.devicePresent);
}

}  // namespace
}  // namespace kvrns
