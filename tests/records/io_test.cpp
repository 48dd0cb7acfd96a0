// The reader's dealings with the system: interrupted reads, very long
// records, and memory that stays flat over a long file.

#include "records_testing.h"
#include "sys/signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

namespace {

void markBreak(int) {
    breakSignalled = 1;
}
void ignoreSignal(int) {}

void installWithoutRestart(int signal, void (*handler)(int), struct sigaction* old) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // a blocked read returns with EINTR
    sigaction(signal, &action, old);
}

// Sends `signal` to `target` every few milliseconds until `stop` is set,
// writing `bytes` into `fd` after the first few signals when it is >= 0.
void pester(pthread_t target, int signal, std::atomic<bool>& stop, int fd, std::string bytes) {
    for (int sent = 0; !stop; ++sent) {
        pthread_kill(target, signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (sent == 10 && fd >= 0) {
            if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                break;
        }
    }
}

TEST(InterruptedRead, RetriedWhenNoBreakIsPending) {
    struct sigaction old {};
    installWithoutRestart(SIGUSR2, ignoreSignal, &old);
    breakSignalled = 0;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::atomic<bool> stop{false};
    std::thread sender(pester, pthread_self(), SIGUSR2, std::ref(stop), fds[1],
                       std::string("AB\r\n"));
    RecordReader reader;
    ASSERT_TRUE(openReader(reader, fds[0], Framing::crlf, false, 2));
    Record record;
    ReadStatus status = readRecord(reader, record);
    stop = true;
    sender.join();
    ASSERT_EQ(status, ReadStatus::record);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data), record.length), "AB");
    ::close(fds[0]);
    ::close(fds[1]);
    sigaction(SIGUSR2, &old, nullptr);
}

TEST(InterruptedRead, EndsTheInputWhenABreakIsPending) {
    struct sigaction old {};
    installWithoutRestart(SIGUSR1, markBreak, &old);
    breakSignalled = 0;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Part of a record arrives, then the producer stalls and Ctrl-Break comes.
    ASSERT_EQ(::write(fds[1], "PART", 4), 4);
    std::atomic<bool> stop{false};
    std::thread sender(pester, pthread_self(), SIGUSR1, std::ref(stop), -1, std::string());
    RecordReader reader;
    ASSERT_TRUE(openReader(reader, fds[0], Framing::crlf, false, 2));
    Record record;
    ReadStatus status = readRecord(reader, record);
    stop = true;
    sender.join();
    EXPECT_TRUE(breakPending());
    EXPECT_EQ(status, ReadStatus::end);
    EXPECT_EQ(record.length, 0u);
    EXPECT_EQ(record.data[0], 0);
    breakSignalled = 0;
    ::close(fds[0]);
    ::close(fds[1]);
    sigaction(SIGUSR1, &old, nullptr);
}

TEST(LongRecords, HundredMegabyteLineIsOneRecord) {
    TempDir dir;
    const std::size_t length = std::size_t(100) << 20;
    std::string input(length, 'x');
    input[length / 2] = '\r'; // lone CR and LF inside the line are data
    input[length / 2 + 2] = '\n';
    input += "\r\nY\r\n";
    std::string path = dir.write("input", input);
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    RecordReader reader;
    ASSERT_TRUE(openReader(reader, fd, Framing::crlf, false, 2));
    Record record;
    ASSERT_EQ(readRecord(reader, record), ReadStatus::record);
    ASSERT_EQ(record.length, length);
    EXPECT_EQ(std::memcmp(record.data, input.data(), length), 0);
    EXPECT_EQ(record.data[length], 0);
    EXPECT_EQ(reader.consumed, length + 2);
    ASSERT_EQ(readRecord(reader, record), ReadStatus::record);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data), record.length), "Y");
    EXPECT_EQ(readRecord(reader, record), ReadStatus::end);
    EXPECT_EQ(reader.consumed, input.size());
    ::close(fd);
}

TEST(LongRecords, LongFixedRecordsAcrossSmallBlocks) {
    TempDir dir;
    std::string input;
    for (int i = 0; i < 5; ++i)
        input += std::string(10000, static_cast<char>('a' + i));
    std::vector<Step> steps =
        readFileSteps(dir.write("input", input), {Framing::fixedLength, false, 10000, 333});
    std::vector<std::string> records = recordsOf(steps);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[4], std::string(10000, 'e'));
}

// Memory grows with the longest record, not with the file.
TEST(LongRecords, BufferStaysFlatOverManyRecords) {
    TempDir dir;
    std::string input;
    for (int i = 0; i < 200000; ++i)
        input += "0123456789ABCDEFGHIJ\r\n";
    input += std::string(3000, 'L') + "\r\n";
    for (int i = 0; i < 200000; ++i)
        input += "0123456789ABCDEFGHIJ\r\n";
    std::string path = dir.write("input", input);
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    RecordReader reader;
    const std::size_t block = 1024;
    ASSERT_TRUE(openReader(reader, fd, Framing::crlf, false, 2, block));
    Record record;
    std::size_t records = 0, longest = 0;
    while (readRecord(reader, record) == ReadStatus::record) {
        ++records;
        longest = std::max(longest, record.length);
    }
    EXPECT_EQ(records, 400001u);
    EXPECT_EQ(longest, 3000u);
    EXPECT_LE(reader.capacity, 2 * (3000 + block));
    EXPECT_EQ(reader.consumed, input.size());
    ::close(fd);
}

} // namespace
