#pragma once

#include "engine/formats/Output.h"

namespace engine::formats::detail {

// Wraps one stream in an OLE2 compound document (version 3, 512-byte sectors). The caller
// writes the stream's bytes to the output between begin() and finish(). Streams shorter than
// the mini-stream cutoff are padded up to it, so neither a mini stream nor a mini FAT is
// needed.
class CompoundFileWriter {
public:
    explicit CompoundFileWriter(Output& out) : m_out(out) {}

    void begin();
    // Offset in the stream of the next byte written.
    qint64 streamPosition() const { return m_out.position() - kSectorSize; }
    bool finish(const QString& streamName);

    static constexpr int kSectorSize = 512;
    static constexpr int kMiniStreamCutoff = 4096;

private:
    Output& m_out;
};

} // namespace engine::formats::detail
