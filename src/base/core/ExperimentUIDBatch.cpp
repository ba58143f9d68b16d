/*
 * Draws the random words for all identifiers in one call, then cuts them into groups of four, so n
 * = 3 takes 12 words.
 */
#include "base/core/ExperimentUIDBatch.h"

#include <QRandomGenerator>

#include <vector>

void NewExperimentUIDs(ExperimentUID *ids, std::size_t n) {
    constexpr std::size_t Words = 4; // 128 bits each
    std::vector<quint32> words(n * Words);
    QRandomGenerator::global()->fillRange(words.data(), words.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The high half of w[1] keeps 12 random bits below the version digit: 0xABCD becomes
        // 0x4BCD.
        const quint32 *w = words.data() + i * Words;
        // The version and variant bits as QUuid::createUuid sets them over its random words.
        const ushort version = ushort(((w[1] >> 16) & 0x0FFF) | 0x4000);
        // Six random bits stay under the fixed top bits 10: 0xFF becomes 0xBF.
        const uchar variant = uchar((w[2] & 0x3F) | 0x80);
        ids[i] = ExperimentUID(w[0], ushort(w[1]), version, variant, uchar(w[2] >> 8), uchar(w[2] >> 16),
                               uchar(w[2] >> 24), uchar(w[3]), uchar(w[3] >> 8), uchar(w[3] >> 16),
                               uchar(w[3] >> 24));
    }
}
