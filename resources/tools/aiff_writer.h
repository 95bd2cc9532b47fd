#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes samples as an uncompressed AIFF file: a FORM/AIFF container with a COMM
// chunk (one channel, 16-bit samples, the given rate) and an SSND chunk holding the
// samples big-endian. Returns false when the file cannot be written whole.
bool WriteMonoAiff(const std::string& path, const std::vector<std::int16_t>& samples, int sampleRate);
