#pragma once
// The JSON text of everything that travels, written straight into a string: a packet of a
// hundred rows goes out without a document built first. Text goes out two ways, from UTF-8 or
// from UTF-16; names (Key) are plain ASCII.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zrpc {
// Commas come by themselves: a value after a value in an array or object gets one.
class JsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(std::string_view key); // plain ASCII names only
    void String(std::string_view utf8);
    void String(std::u16string_view text);
    void Int(std::int64_t v);
    void Bool(bool v);
    void Null();
    // A one-key object of a whole number in one go: {"smallint":5} as Tagged("smallint", 5).
    void Tagged(std::string_view key, std::int64_t v);
    void Put(std::string_view raw); // JSON text as it stands, no comma
    void Reserve(std::size_t n);    // room for n more bytes without growing
    // The text written: once the writing is done (it may be moved away).
    std::string& Text() {
        out_.resize(len_);
        return out_;
    }

private:
    // Room for n bytes at the end of the text, to be filled by the caller.
    char* Room(std::size_t n) {
        if (out_.size() - len_ < n)
            Grow(n);
        char* p = out_.data() + len_;
        len_ += n;
        return p;
    }
    void Separate() {
        if (comma_)
            *Room(1) = ',';
    }
    template <class... T> void Pieces(bool comma, const T&... parts);
    void Grow(std::size_t n);
    std::string out_; // the text in [0, len_), room after it
    std::size_t len_ = 0;
    bool comma_ = false; // a value was just written: the next one needs a comma
};

} // namespace zrpc
