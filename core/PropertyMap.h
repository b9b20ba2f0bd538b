#pragma once
// Text-keyed and integer-keyed members of the hashed map family.

#include <cstdint>

#include "core/HashedMap.h"
#include "core/YString.h"

struct TextHash {
    // Sum of the key's bytes taken as signed 8-bit values, wrapping at 16 bits.
    static uint16_t hash(const YString& key) {
        uint16_t sum = 0;
        for (size_t i = 0; i < key.length(); ++i) sum = static_cast<uint16_t>(sum + static_cast<signed char>(key[i]));
        return sum;
    }
};

struct IdHash {
    // Bits 8 to 15 of the key times 40503 in 32-bit arithmetic.
    static uint16_t hash(int32_t key) { return static_cast<uint16_t>(((static_cast<uint32_t>(key) * 40503u) >> 8) & 0xFF); }
};

class PropertyMap : public HashedMap<YString, YString, TextHash> {
public:
    // The value stored under `name`, or "" when there is none.
    const YString& get(const YString& name) const {
        static const YString empty;
        Entry* entry = find(name);
        return entry ? entry->value : empty;
    }
};

// Integer keys to pointers the owner manages; put always replaces.
class IdMap : public HashedMap<int32_t, void*, IdHash> {
public:
    Entry* put(int32_t id, void* value) { return HashedMap::put(id, value, true); }
};
