#pragma once
// An NSFe file taken apart into its chunks, for checking what a writer put
// there independently of the writer's code.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nsfetest {

using Bytes = std::vector<uint8_t>;

struct Chunks {
    bool signed_ = false;            // starts with "NSFE"
    std::vector<std::string> order;  // chunk names in file order, NEND included
    std::map<std::string, Bytes> data;
    bool endsAtNend = false;         // NEND is the last chunk and the file ends behind it
};

inline uint32_t dwordAt(const Bytes& b, size_t p)
{
    return b[p] | b[p + 1] << 8 | b[p + 2] << 16 | static_cast<uint32_t>(b[p + 3]) << 24;
}

inline Chunks readChunks(const Bytes& file)
{
    Chunks c;
    c.signed_ = file.size() >= 4 && std::string(file.begin(), file.begin() + 4) == "NSFE";
    size_t p = 4;
    while (c.signed_ && p + 8 <= file.size()) {
        const uint32_t size = dwordAt(file, p);
        const std::string name(file.begin() + p + 4, file.begin() + p + 8);
        p += 8;
        if (size > file.size() - p)
            break;
        c.order.push_back(name);
        c.data[name] = Bytes(file.begin() + p, file.begin() + p + size);
        p += size;
        if (name == "NEND") {
            c.endsAtNend = p == file.size();
            break;
        }
    }
    return c;
}

// The chunk's 32-bit signed values (time, fade).
inline std::vector<int32_t> int32s(const Bytes& chunk)
{
    std::vector<int32_t> values;
    for (size_t p = 0; p + 4 <= chunk.size(); p += 4)
        values.push_back(static_cast<int32_t>(dwordAt(chunk, p)));
    return values;
}

// The chunk's zero-terminated texts (auth, tlbl).
inline std::vector<std::string> texts(const Bytes& chunk)
{
    std::vector<std::string> values;
    std::string current;
    for (uint8_t byte : chunk) {
        if (byte == 0) {
            values.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(byte);
        }
    }
    return values;
}

} // namespace nsfetest
