#pragma once
// Toolkit::TextMaskCache: the coverage of filled text runs, kept between frames.
//
// Most labels of an editor are drawn with the same glyphs at the same place under the same matrix frame
// after frame, and filling their outlines again each time is most of what drawing text costs. A kept
// mask is the 8-bit coverage the fill gives, in device pixels from an integer device position; it is
// found by a key that holds everything that coverage depends on (the face, the font's size, scale and
// skew, the glyphs, their exact pen positions and baseline, the canvas matrix and anti-aliasing), so
// drawing through it gives the pixels the fill would give wherever Canvas::fitOfMask allows it.
//
// A mask is made the second time a key is drawn (the first draw fills the outline and notes the key), so
// texts that change every frame (meters printing numbers) cost no more than before. Bounded by bytes
// (masks and keys): the least recently used masks go first. One cache for the process. Main thread only.

#include "toolkit_multiwindow/gui/Canvas.h"
#include "toolkit_multiwindow/gui/Text.h"

#include <cairo.h>

#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Toolkit {

class TextMaskCache {
public:
    using Mask = Canvas::CoverageMask;

    static TextMaskCache& shared();

    static constexpr std::size_t kDefaultLimit = 4u << 20;
    explicit TextMaskCache(std::size_t limitBytes = kDefaultLimit) : limit(limitBytes) {}

    // The key of a run filled with the font at baseline y under the matrix (bytes compared exactly).
    static std::string keyOf(const Font& font, const GlyphRun& run, double y, const cairo_matrix_t& matrix,
                             bool antiAlias);

    // Whether the key was noted before (a mask for it is worth making); notes it when not. The last few
    // thousand keys are remembered, by hash.
    bool seenBefore(const std::string& key);
    // The mask kept under the key (now the most recently used), or null.
    const Mask* find(const std::string& key);
    // Keeps the mask, dropping the least recently used ones beyond the limit; a mask larger than the
    // whole limit is not kept. Answers the kept mask, or null.
    const Mask* insert(std::string key, Mask mask);
    void clear();
    // Off: find answers nothing and insert keeps nothing (for comparing with drawing the outlines).
    void setEnabled(bool on);
    bool isEnabled() const { return enabled; }

    std::size_t bytes() const { return used; }
    std::size_t size() const { return entries.size(); }
    std::size_t limitBytes() const { return limit; }

private:
    struct Entry {
        std::string key;
        Mask mask;
        std::size_t bytes = 0;
    };
    void evictBeyond(std::size_t bytes);

    std::size_t limit;
    bool enabled = true;
    std::size_t used = 0;
    std::list<Entry> entries; // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index;
    static constexpr std::size_t kSeenKeys = 4096;
    std::unordered_set<std::size_t> seen;
    std::deque<std::size_t> seenOrder; // oldest first
};

} // namespace Toolkit
