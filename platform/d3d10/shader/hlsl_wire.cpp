// Wire forms of a compile request and its result: little-endian 32-bit
// lengths and values, strings as a length and the bytes.
#include "hlsl_compile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace VeShaderInternal {

namespace {

// Word sends the low byte first, so this goes out as 48 4C 53 51. The two magics differ, so each
// decoder refuses a message of the other kind.
constexpr uint32_t kRequestMagic = 0x51534C48;   // "HLSQ"
constexpr uint32_t kResultMagic = 0x52534C48;    // "HLSR"

class Writer {
public:
    void Word(uint32_t v) {
        for (int i = 0; i < 4; ++i) m_bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void Bytes(const void* data, size_t size) {
        Word(uint32_t(size));
        const uint8_t* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + size);
    }
    void String(const std::string& s) { Bytes(s.data(), s.size()); }
    std::vector<uint8_t> Take() { return std::move(m_bytes); }
private:
    std::vector<uint8_t> m_bytes;
};

// Walks over bytes it does not own, which must outlive it. A failed Bytes may already have
// consumed the length, so a caller gives up the whole message at the first false.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_p(data), m_left(size) {}
    bool Word(uint32_t& v) {
        if (m_left < 4) return false;
        v = uint32_t(m_p[0]) | uint32_t(m_p[1]) << 8 | uint32_t(m_p[2]) << 16 | uint32_t(m_p[3]) << 24;
        m_p += 4;
        m_left -= 4;
        return true;
    }
    template <class Container> bool Bytes(Container& out) {
        uint32_t size;
        // The length is checked against what is left before anything is copied: a length of 10
        // with 6 bytes left is refused without allocating or reading past the end.
        if (!Word(size) || size > m_left) return false;
        out.assign(reinterpret_cast<const typename Container::value_type*>(m_p),
                   reinterpret_cast<const typename Container::value_type*>(m_p) + size);
        m_p += size;
        m_left -= size;
        return true;
    }
    bool AtEnd() const { return m_left == 0; }
private:
    const uint8_t* m_p;
    size_t m_left;
};

}  // namespace

// The order of these writes is the format: DecodeRequest reads the same fields in the same order,
// so the two change together.
std::vector<uint8_t> EncodeRequest(const HlslRequest& request) {
    Writer w;
    w.Word(kRequestMagic);
    w.String(request.source);
    w.Word(request.hasFileName ? 1 : 0);
    w.String(request.fileName);
    w.Word(uint32_t(request.defines.size()));
    for (const auto& d : request.defines) {
        w.String(d.first);
        w.String(d.second);
    }
    w.String(request.entry);
    w.String(request.profile);
    w.Word(request.flags);
    return w.Take();
}

bool DecodeRequest(const uint8_t* data, size_t size, HlslRequest& request) {
    Reader r(data, size);
    uint32_t magic, hasName, defines;
    if (!r.Word(magic) || magic != kRequestMagic || !r.Bytes(request.source) || !r.Word(hasName) ||
        !r.Bytes(request.fileName) || !r.Word(defines))
        return false;
    request.hasFileName = hasName != 0;
    request.defines.clear();
    // The count comes from the message and reserves no memory; one larger than the pairs present
    // fails at the first missing string.
    for (uint32_t i = 0; i < defines; ++i) {
        std::pair<std::string, std::string> d;
        if (!r.Bytes(d.first) || !r.Bytes(d.second)) return false;
        request.defines.push_back(std::move(d));
    }
    // Bytes left over after the flags make the message invalid. On false, request may be partly
    // filled.
    return r.Bytes(request.entry) && r.Bytes(request.profile) && r.Word(request.flags) && r.AtEnd();
}

std::vector<uint8_t> EncodeResult(const HlslResult& result) {
    Writer w;
    w.Word(kResultMagic);
    w.Word(uint32_t(result.hr));
    w.Bytes(result.code.data(), result.code.size());
    w.String(result.log);
    return w.Take();
}

bool DecodeResult(const uint8_t* data, size_t size, HlslResult& result) {
    Reader r(data, size);
    uint32_t magic, hr;
    if (!r.Word(magic) || magic != kResultMagic || !r.Word(hr) || !r.Bytes(result.code) || !r.Bytes(result.log))
        return false;
    // The code crossed as unsigned; the cast gives back its sign, so 0x80004005 is negative again.
    result.hr = int32_t(hr);
    return r.AtEnd();
}

namespace {

constexpr uint32_t kMaxFrame = 1u << 30;

// send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a closed peer into a false return instead of a SIGPIPE.
bool SendAll(int fd, const uint8_t* p, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// start is passed in so that header and body share one time budget. A negative timeoutMs skips the
// poll and blocks in recv.
FrameStatus ReceiveAll(int fd, uint8_t* p, size_t size, int timeoutMs,
                       std::chrono::steady_clock::time_point start) {
    while (size > 0) {
        if (timeoutMs >= 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start).count();
            if (spent >= timeoutMs) return FRAME_TIMEOUT;
            pollfd pfd = {fd, POLLIN, 0};
            // Waits only for the rest of the budget: with 60000 ms allowed and 1500 spent, poll
            // gets 58500.
            const int ready = poll(&pfd, 1, int(timeoutMs - spent));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return FRAME_CLOSED;
            if (ready == 0) return FRAME_TIMEOUT;
        }
        const ssize_t n = recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the peer closed its end, which is FRAME_CLOSED even halfway through a frame.
        if (n <= 0) return FRAME_CLOSED;
        p += n;
        size -= size_t(n);
    }
    return FRAME_OK;
}

}  // namespace

bool SendFrame(int fd, const std::vector<uint8_t>& message) {
    if (message.size() > kMaxFrame) return false;
    const uint32_t size = uint32_t(message.size());
    const uint8_t header[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    return SendAll(fd, header, 4) && SendAll(fd, message.data(), message.size());
}

FrameStatus ReceiveFrame(int fd, std::vector<uint8_t>& message, int timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    uint8_t header[4];
    FrameStatus status = ReceiveAll(fd, header, 4, timeoutMs, start);
    if (status != FRAME_OK) return status;
    const uint32_t size = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                          uint32_t(header[3]) << 24;
    // Checked before the resize, so that a damaged length cannot ask for more than 1 GiB.
    if (size > kMaxFrame) return FRAME_BAD;
    message.resize(size);
    return ReceiveAll(fd, message.data(), size, timeoutMs, start);
}

}  // namespace VeShaderInternal
