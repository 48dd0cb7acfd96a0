// A read that fails is not the end of the file: the reader ends the input
// without handing out the record it was in, and says why.

#include "records_testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <sys/time.h>

namespace {

TEST(ReadError, EndsTheInputAndIsKept) {
    // The process's own memory at offset 0 opens but cannot be read.
    int fd = ::open("/proc/self/mem", O_RDONLY);
    ASSERT_GE(fd, 0);
    for (Framing framing : {Framing::crlf, Framing::fixedLength}) {
        RecordReader reader;
        ASSERT_TRUE(openReader(reader, fd, framing, false, 4));
        Record record;
        EXPECT_EQ(readRecord(reader, record), ReadStatus::end);
        EXPECT_EQ(record.length, 0u);
        EXPECT_EQ(reader.readError, EIO);
        EXPECT_EQ(readRecord(reader, record), ReadStatus::end);
    }
    ::close(fd);
}

TEST(ReadError, TheRecordInHandIsNotHandedOut) {
    // A socket that gives some bytes and then fails its next read (a receive
    // timeout), in the middle of the second record.
    struct Case {
        Framing framing;
        std::string bytes;
        std::string first;
    } cases[] = {
        {Framing::crlf, "AB\r\nCD", "AB"},
        {Framing::crlf, "AB\r\nCD\r", "AB"},
        {Framing::fixedLength, "ABCDEF", "ABCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        timeval timeout{0, 20000};
        ASSERT_EQ(::setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
        ASSERT_EQ(::write(fds[1], c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
        RecordReader reader;
        ASSERT_TRUE(openReader(reader, fds[0], c.framing, false, 4, 64));
        Record record;
        ASSERT_EQ(readRecord(reader, record), ReadStatus::record);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data), record.length), c.first);
        EXPECT_EQ(reader.readError, 0);
        EXPECT_EQ(readRecord(reader, record), ReadStatus::end);
        EXPECT_EQ(record.length, 0u);
        EXPECT_TRUE(reader.readError == EAGAIN || reader.readError == EWOULDBLOCK);
        ::close(fds[0]);
        ::close(fds[1]);
    }
}

} // namespace
