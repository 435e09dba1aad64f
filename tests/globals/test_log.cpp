/*
 * Tests the log helpers: escaping of control and line-breaking characters, quoting for log lines,
 * and how logLine, logErrorLine and logEarlyLine reach standard output or installed OutputStream
 * objects. escapedByteByByte is a slow reference that text::escaped must match for every byte
 * value at every place and over many random texts. Several tests capture standard output with
 * gtest's capture helpers. A test that installs streams through setStandardStreams resets them to
 * null before it ends, so later tests write to standard output again.
 */
#include "launcher/globals/Log.h"
#include "launcher/text/Escape.h"
#include "launcher/text/Utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif

using namespace launcher;

TEST(Log, EscapeControls) {
    // Whatever a reader may take for the end of a line, or for an escape of
    // our own, is written as an escape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain text", "plain text"},
        {"two\nlines", "two\\nlines"},
        {"tab\tcr\r", "tab\\tcr\\r"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"esc\x1b[31m", "esc\\x1b[31m"},
        {"unit\x1fsep", "unit\\x1fsep"},
        {"vt\x0b ff\x0c fs\x1c", "vt\\x0b ff\\x0c fs\\x1c"},
        {"del\x7f", "del\\x7f"},
        {"next\xc2\x85line", "next\\x85line"},
        {"c1\xc2\x9f", "c1\\x9f"},
        {"line\xe2\x80\xa8sep", "line\\u2028sep"},
        {"para\xe2\x80\xa9sep", "para\\u2029sep"},
        {"lone\\n backslash", "lone\\\\n backslash"},
        {"C:\\Games\\Velmora", "C:\\\\Games\\\\Velmora"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"bad \x85 byte", "bad \\x85 byte"},
        {"cut \xe2\x80", "cut \\xe2\\x80"},
        {"it's \"quoted\"", "it's \"quoted\""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(escapeControls(in), out) << out;
}

// The escaping rule applied one byte at a time, without the scan that
// skips plain text a word at a time.
std::string escapedByteByByte(std::string_view text, char quoteMark) {
    static const char hex[] = "0123456789abcdef";
    // Emits hex digits from the most significant down. With digits = 2 the shifts are 4 then 0, so
    // 0x1b gives "1b".
    const auto appendHex = [](std::string& out, const char* prefix, char32_t value, int digits) {
        out += prefix;
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            out += hex[(value >> shift) & 0xf];
    };
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        // Printable ASCII other than the backslash and the quote mark is copied as it is. Where
        // char is signed, every byte from 0x80 up is negative and fails c >= 0x20, so it goes on
        // to decoding.
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != quoteMark) {
            out += c;
            ++at;
            continue;
        }
        char32_t code = 0;
        // A length of 0 marks an invalid start. That one byte is escaped and the scan moves on by
        // one, so a valid sequence after it still decodes.
        const std::size_t length = text::decodeUtf8(text, at, code);
        if (length == 0) {
            appendHex(out, "\\x", static_cast<unsigned char>(c), 2);
            ++at;
            continue;
        }
        // The quoteMark != '\0' guard stops a NUL byte from being taken for the quote mark when
        // there is none, which would emit a backslash and a raw NUL.
        if (code == '\\' || (quoteMark != '\0' && code == static_cast<char32_t>(quoteMark)))
            (out += '\\') += static_cast<char>(code);
        else if (code == '\n')
            out += "\\n";
        else if (code == '\r')
            out += "\\r";
        else if (code == '\t')
            out += "\\t";
        else if (code < 0x20 || (code >= 0x7f && code <= 0x9f))
            appendHex(out, "\\x", code, 2);
        else if (code == 0x2028 || code == 0x2029)
            appendHex(out, "\\u", code, 4);
        else
            out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

// A 24-byte plain text gets each of the 256 byte values at each of its first 17 places, under each
// of the three quote marks. ASSERT stops at the first mismatch and reports the byte, the place and
// the mark.
TEST(Log, EscapesOfEveryByteAtEveryPlaceAgreeWithTheByteByByteRule) {
    // Every byte value at each place of a word of plain text and across the
    // word boundaries, then random texts rich in the bytes that matter.
    const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (const char mark : {'\0', '\'', '"'}) {
        for (int byte = 0; byte < 256; ++byte) {
            for (std::size_t place = 0; place < 17; ++place) {
                std::string text = plain.substr(0, 24);
                text[place] = static_cast<char>(byte);
                ASSERT_EQ(text::escaped(text, mark), escapedByteByByte(text, mark))
                    << "byte " << byte << " at " << place << " mark " << int(mark);
            }
        }
    }
    const std::string alphabet =
        std::string("ab'\"\\\x1f\x20\x7e\x7f\x80\xc2\x85\xe2\x80\xa8\xff\n", 17) + plain;
    // A fixed seed makes the random texts the same on every run. Lengths run from 0 to 39.
    std::mt19937 random(7);
    for (int round = 0; round < 50000; ++round) {
        std::string text(random() % 40, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        // The literal's first character is a NUL, so the rounds cycle through no mark, the single
        // quote and the double quote.
        const char mark = "\0'\""[round % 3];
        ASSERT_EQ(text::escaped(text, mark), escapedByteByByte(text, mark)) << round;
    }
}

// Single quotes are used unless the text holds a single quote, in which case double quotes are
// used. When both kinds appear, single quotes are kept and the inner one is escaped. Empty text
// gives two quote marks.
TEST(Log, QuoteForLog) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "''"},
        {"../x", "'../x'"},
        {"it's", "\"it's\""},
        {"both ' and \"", "'both \\' and \"'"},
        {"back\\slash", "'back\\\\slash'"},
        {"new\nline", "'new\\nline'"},
        {"sep\xe2\x80\xa8", "'sep\\u2028'"},
        {"nel\xc2\x85", "'nel\\x85'"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(quoteForLog(in), out);
}

TEST(Log, LinesAreFlushedToStandardOutput) {
    ::testing::internal::CaptureStdout();
    logLine(":Test: one");
    logLine(":Test: two");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), ":Test: one\n:Test: two\n");
}

// Text still held in stdio's buffer must come out before the line, so the line cannot jump ahead
// of output already handed to stdout.
TEST(Log, WhatTheStreamHoldsGoesBeforeALine) {
    ::testing::internal::CaptureStdout();
    std::fputs("held ", stdout);
#if defined(__GLIBC__)
    // Written to a file, standard output holds what it is given.
    ASSERT_GT(__fpending(stdout), 0u);
#endif
    logLine(":Test: line");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "held :Test: line\n");
}

// Counting whole lines shows that none was split or mixed with the other thread's: any broken line
// would show up as an extra key or a lower count.
TEST(Log, LinesOfTwoThreadsStayWhole) {
    ::testing::internal::CaptureStdout();
    const auto write = [](char mark) {
        for (int i = 0; i < 2000; ++i)
            logLine(std::string(":Test: ") + std::string(100, mark));
    };
    std::thread other(write, 'b');
    write('a');
    other.join();
    std::istringstream lines(::testing::internal::GetCapturedStdout());
    std::map<std::string, int> counts;
    for (std::string line; std::getline(lines, line);)
        ++counts[line];
    const std::map<std::string, int> expected = {{":Test: " + std::string(100, 'a'), 2000},
                                                 {":Test: " + std::string(100, 'b'), 2000}};
    EXPECT_EQ(counts, expected);
}

// logEarlyLine prints the line and also keeps it. takeEarlyLines hands the kept lines over once
// and leaves none behind.
TEST(Log, EarlyLinesAreKeptOnceForTheRunLog) {
    ::testing::internal::CaptureStdout();
    logEarlyLine(":Test: early");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), ":Test: early\n");
    EXPECT_EQ(takeEarlyLines(), std::vector<std::string>{":Test: early"});
    EXPECT_TRUE(takeEarlyLines().empty());
}

namespace {
// Collects written text and counts flushes, so a test can check what each stream received and how
// often it was flushed.
struct Recorder final : OutputStream {
    std::string text;
    int flushes = 0;
    void write(std::string_view piece) override { text += piece; }
    void flush() override { ++flushes; }
};
}  // namespace

// A line logged with logLine goes to out with a newline and exactly one flush. logErrorLine goes
// to err.
TEST(Log, InstalledStreamsReceiveWholeLines) {
    Recorder out, err;
    setStandardStreams(&out, &err);
    logLine(":Test: to out");
    logErrorLine("to err");
    setStandardStreams(nullptr, nullptr);
    EXPECT_EQ(out.text, ":Test: to out\n");
    EXPECT_EQ(err.text, "to err\n");
    EXPECT_EQ(out.flushes, 1);
}

// A 20000-byte line, a line of pieces with an empty one among them, and an empty list each arrive
// as a single write. The empty list gives just the newline.
TEST(Log, LinesOfPiecesAndLongLinesGoOutWholeOneWriteEach) {
    // A line longer than the buffer a thread keeps, then short ones: each
    // is one write of exactly its own text.
    struct Writes : OutputStream {
        std::vector<std::string> writes;
        void write(std::string_view text) override { writes.emplace_back(text); }
        void flush() override {}
    } out;
    const std::string longLine(20000, 'L');
    setStandardStreams(&out, nullptr);
    logLine(longLine);
    logLine({":Test: ", "a", "", " and ", "b"});
    logLine("short");
    logLine({});
    setStandardStreams(nullptr, nullptr);
    EXPECT_EQ(out.writes,
              (std::vector<std::string>{longLine + "\n", ":Test: a and b\n", "short\n", "\n"}));
}

// With nothing to escape, the returned view points into the input and storage stays empty.
// Otherwise storage is filled and the view points into it, with the same text as escapeControls.
TEST(Log, EscapedControlsCopiesOnlyWhatNeedsAnEscape) {
    std::string storage;
    const std::string plain = "assets/set1/item1.dat";
    const std::string_view same = escapedControls(plain, storage);
    EXPECT_EQ(same.data(), plain.data());
    EXPECT_TRUE(storage.empty());
    const std::string hostile = "a\nb\\c";
    EXPECT_EQ(escapedControls(hostile, storage), escapeControls(hostile));
    EXPECT_EQ(escapedControls(hostile, storage).data(), storage.data());
}
