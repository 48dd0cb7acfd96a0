// kxfloor: the least a record job must do, for the benchmark to compare
// korvanex with: read the input once and write an output of a given size.
//
//   kxfloor INPUT OUTPUT BYTES
//
// The input is read in 1 MiB blocks into one page-aligned buffer, and the
// output is written from that buffer, a block at a time, until BYTES bytes
// are written (the buffer's bytes are written again when the input is
// shorter).  Nothing is looked at: that is what makes it a floor.  An
// input that is a pipe is given the room korvanex asks for its own (1 MiB),
// so that the floor through a pipe is what a reader of that pipe can do.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t blockBytes = std::size_t(1) << 20;

bool writeAll(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kxfloor INPUT OUTPUT BYTES\n");
        return 2;
    }
    char* end = nullptr;
    unsigned long long wanted = std::strtoull(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0') {
        std::fprintf(stderr, "kxfloor: not a byte count: %s\n", argv[3]);
        return 2;
    }
    int in = open(argv[1], O_RDONLY);
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    void* memory = nullptr;
    if (in < 0 || out < 0 || posix_memalign(&memory, 4096, blockBytes) != 0) {
        std::fprintf(stderr, "kxfloor: %s\n", std::strerror(errno));
        return 1;
    }
    struct stat st;
    if (fstat(in, &st) == 0 && S_ISFIFO(st.st_mode)) (void)fcntl(in, F_SETPIPE_SZ, 1 << 20);
    char* block = static_cast<char*>(memory);
    std::memset(block, 'x', blockBytes);
    // The output keeps pace with the input: after each block read, as many
    // bytes as the input's share of the output so far.
    unsigned long long read = 0, written = 0;
    for (;;) {
        ssize_t n = ::read(in, block, blockBytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::fprintf(stderr, "kxfloor: %s\n", std::strerror(errno));
            return 1;
        }
        if (n == 0) break;
        read += static_cast<unsigned long long>(n);
        unsigned long long due = wanted < read ? wanted : read;
        while (written < due) {
            std::size_t chunk =
                static_cast<std::size_t>(due - written < blockBytes ? due - written : blockBytes);
            if (!writeAll(out, block, chunk)) {
                std::fprintf(stderr, "kxfloor: %s\n", std::strerror(errno));
                return 1;
            }
            written += chunk;
        }
    }
    while (written < wanted) {
        std::size_t chunk =
            static_cast<std::size_t>(wanted - written < blockBytes ? wanted - written : blockBytes);
        if (!writeAll(out, block, chunk)) {
            std::fprintf(stderr, "kxfloor: %s\n", std::strerror(errno));
            return 1;
        }
        written += chunk;
    }
    return close(out) == 0 ? 0 : 1;
}
