#pragma once
// Decodes a chunked request body (Transfer-Encoding: chunked), so that scripts get the plain
// body and its length.

#include <cstddef>
#include <cstdint>
#include <string>


class HTTPChunkedBody {
public:
    // The largest decoded body; php.ini takes no larger POST either.
    static constexpr size_t UPLOAD_LIMIT = 64u << 20;

    explicit HTTPChunkedBody(size_t limit = UPLOAD_LIMIT) : limit(limit) {}
    // Takes the next received bytes; true once the last chunk and the trailer have been read,
    // with `used` telling how many of the bytes belonged to the body. Throws HTTPHeaderException
    // for a malformed body and HTTPEntityTooLargeException past the limit.
    bool feed(const char* data, size_t length, size_t& used);
    // The decoded bytes not taken yet.
    const std::string& getBody() const { return body; }
    // Hands over the decoded bytes so far, so that a large body is not held twice.
    std::string takeDecoded() {
        std::string taken;
        taken.swap(body);
        return taken;
    }

private:
    enum class Step { SIZE, DATA, DATA_END, TRAILER, DONE };
    void endLine();

    size_t limit;
    Step step = Step::SIZE;
    std::string line;
    uint64_t remaining = 0;
    size_t trailerBytes = 0;
    std::string body;
    uint64_t decoded = 0;
};
