/*
 * Keeps the coverage masks of filled text runs in a store bounded by bytes and ordered by recent
 * use. Entries sit in a list, most recently used first, and an index maps each entry's key text to
 * its list node. keyOf packs every input of the coverage into one byte string. seenBefore
 * remembers keys by hash in a bounded first-in first-out set, so a mask is made only for a key met
 * before. find moves a hit to the front; insert replaces any entry with the same key, then evicts
 * from the back until the new entry fits.
 */
#include "toolkit_multiwindow/gui/TextMaskCache.h"

#include <cstring>

namespace Toolkit {

namespace {

template <typename T>
void appendBytes(std::string& key, const T& value)
{
    // Copies the value's raw bytes, so keys compare bit for bit: two doubles that differ in their
    // last bit give different keys.
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

TextMaskCache& TextMaskCache::shared()
{
    static TextMaskCache cache;
    return cache;
}

std::string TextMaskCache::keyOf(const Font& font, const GlyphRun& run, double y, const cairo_matrix_t& matrix,
                                 bool antiAlias)
{
    std::string key;
    // Reserves room for the fixed fields plus each glyph's index and pen position, so the appends
    // below seldom reallocate.
    key.reserve(96 + run.glyphs.size() * (sizeof(unsigned) + sizeof(double)));
    appendBytes(key, font.face()->serial());
    appendBytes(key, font.size);
    appendBytes(key, font.scaleX);
    appendBytes(key, font.skewX);
    appendBytes(key, y);
    appendBytes(key, matrix);
    appendBytes(key, antiAlias);
    // The glyph count comes before the two arrays, so runs of different lengths cannot run
    // together into the same byte string.
    appendBytes(key, run.glyphs.size());
    key.append(reinterpret_cast<const char*>(run.glyphs.data()), run.glyphs.size() * sizeof(unsigned));
    key.append(reinterpret_cast<const char*>(run.x.data()), run.x.size() * sizeof(double));
    return key;
}

void TextMaskCache::setEnabled(bool on)
{
    enabled = on;
    if (!on)
        clear();
}

bool TextMaskCache::seenBefore(const std::string& key)
{
    // Only the hash is kept, so each remembered key costs the same few bytes whatever its length.
    const std::size_t hash = std::hash<std::string>{}(key);
    if (seen.count(hash))
        return true;
    // Once kSeenKeys hashes are held, the oldest is forgotten before the new one is noted, so
    // neither container grows past 4096.
    if (seenOrder.size() >= kSeenKeys) {
        seen.erase(seenOrder.front());
        seenOrder.pop_front();
    }
    seen.insert(hash);
    seenOrder.push_back(hash);
    return false;
}

const TextMaskCache::Mask* TextMaskCache::find(const std::string& key)
{
    if (!enabled)
        return nullptr;
    const auto found = index.find(key);
    if (found == index.end())
        return nullptr;
    // splice relinks the node without moving it, so the index's iterator and the view of the
    // entry's key stay valid.
    entries.splice(entries.begin(), entries, found->second);
    return &found->second->mask;
}

const TextMaskCache::Mask* TextMaskCache::insert(std::string key, Mask mask)
{
    std::size_t bytes = key.size() + sizeof(Entry) + 64; // the entry, its list node and index slot
    if (mask.coverage)
        bytes += static_cast<std::size_t>(cairo_image_surface_get_stride(mask.coverage.get())) *
                 static_cast<std::size_t>(cairo_image_surface_get_height(mask.coverage.get()));
    if (!enabled || bytes > limit)
        return nullptr;
    if (const auto found = index.find(key); found != index.end()) {
        const auto entry = found->second;
        index.erase(found);
        used -= entry->bytes;
        entries.erase(entry);
    }
    // bytes <= limit holds here because of the check above, so limit - bytes cannot wrap; eviction
    // leaves just enough room for this entry.
    evictBeyond(limit - bytes);
    entries.push_front(Entry{std::move(key), std::move(mask), bytes});
    // The index key is a view into the string stored in the list node, so every erase from the
    // list must drop its index entry too.
    index.emplace(entries.front().key, entries.begin());
    used += bytes;
    return &entries.front().mask;
}

void TextMaskCache::evictBeyond(std::size_t bytes)
{
    while (used > bytes && !entries.empty()) {
        index.erase(entries.back().key);
        used -= entries.back().bytes;
        entries.pop_back();
    }
}

void TextMaskCache::clear()
{
    index.clear();
    entries.clear();
    used = 0;
    seen.clear();
    seenOrder.clear();
}

} // namespace Toolkit
