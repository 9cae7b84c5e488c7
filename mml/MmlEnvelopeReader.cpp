#include "mml/Mml.h"

#include <algorithm>

void setSingleNodeEnvelope(MmlEnvelope& envelope, uint8_t value)
{
    envelope.nodes.assign(1, value);
    envelope.loopStart = -1;
    envelope.loopEnd = -1;
    envelope.releasePoint = 0;
    envelope.defined = true;
}

namespace {

uint8_t encodeNode(int32_t value, const MmlEnvelopeFormat& format)
{
    if (format.excess128)
        return static_cast<uint8_t>(std::clamp(value, -128, 125) + 128);
    return static_cast<uint8_t>(value);
}

} // namespace

void parseEnvelope(MmlEnvelope& envelope, MmlCursor& cursor, int32_t& line,
                   const MmlEnvelopeFormat& format, MessageLog& log)
{
    envelope = MmlEnvelope{};
    envelope.defined = true;
    const int32_t firstLine = line;

    // A backslash right after the command word starts a comment, not a
    // continuation.
    skipBlanks(cursor);
    if (cursor.peek() == '\\') {
        log.reportAt(firstLine, Message::EnvelopeEmpty);
        return;
    }

    for (;;) {
        const char c = cursor.peek();
        if (c == '\\') {
            ++line;
            skipLine(cursor);
            skipBlanks(cursor);
            continue;
        }
        if (cursor.atEnd() || isMmlLineEnd(c) || isMmlComment(c))
            break;

        const std::string word = readToken(cursor);
        const auto count = static_cast<int32_t>(envelope.nodes.size());
        if (word == "{")
            envelope.loopStart = count;
        else if (word == "}")
            envelope.loopEnd = count;
        else if (word == "|")
            envelope.releasePoint = count;
        else {
            int32_t value = parseMmlNumber(word, format.fractionBits);
            if (value == kMmlInvalidNumber || value < format.lowest || value > format.highest) {
                log.reportAt(line, Message::EnvelopeNodeOutOfRange, word.c_str(),
                             format.lowest >> format.fractionBits, format.highest >> format.fractionBits);
                value = 0;
            }
            envelope.nodes.push_back(encodeNode(value, format));
        }
        skipBlanks(cursor);
    }
    if (envelope.releasePoint == -1)
        envelope.releasePoint = static_cast<int32_t>(envelope.nodes.size()) - 1;
    if (envelope.nodes.empty())
        log.reportAt(firstLine, Message::EnvelopeEmpty);
    else if (envelope.loopStart >= 0 && envelope.loopEnd < envelope.loopStart)
        log.reportAt(firstLine, Message::EnvelopeLoopNotClosed);
}
