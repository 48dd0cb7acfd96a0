#include "pipeline/source.h"

#include "console/interrupt.h"

#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

ByteSource openSource(int fd) {
    ByteSource source;
    source.fd = fd;
    struct stat st;
    source.kind =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? SourceKind::file : SourceKind::stream;
    return source;
}

SourceRead readSource(ByteSource& source, unsigned char* to, std::size_t room, std::size_t& got,
                      int& error) {
    got = 0;
    if (source.taken >= source.limit) return SourceRead::end;
    if (room > source.limit - source.taken)
        room = static_cast<std::size_t>(source.limit - source.taken);
    for (;;) {
        ssize_t n = ::read(source.fd, to, room);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            source.taken += got;
            return SourceRead::data;
        }
        if (n == 0) return SourceRead::end;
        if (errno == EINTR) {
            if (breakPending()) return SourceRead::interrupted;
            continue;
        }
        error = errno != 0 ? errno : EIO;
        return SourceRead::failed;
    }
}

bool sourceReady(const ByteSource& source) {
    if (source.kind == SourceKind::file) return true;
    struct pollfd ask = {source.fd, POLLIN, 0};
    return poll(&ask, 1, 0) != 0;
}
