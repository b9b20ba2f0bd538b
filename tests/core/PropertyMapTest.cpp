/*
 * Tests two hash maps: PropertyMap, from text keys to text values, and IdMap, from 32-bit ids to
 * pointers. Both find entries through a hash bucket and enumerate them in insertion order with
 * range-for, in a pass that can be repeated. A pass sees a PropertyMap entry put during it and
 * skips an IdMap entry removed during it. PropertyMap's put takes a replace flag, so duplicate
 * keys may stand side by side, and it returns nullptr when it replaced an existing entry; IdMap's
 * put always replaces.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/PropertyMap.h"

namespace {
// Walks the map once with range-for and copies each key and value out as std::string, so the
// result compares directly with Entries.
std::vector<std::pair<std::string, std::string>> enumerate(PropertyMap& map) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& entry : map) entries.emplace_back(entry.key.str(), entry.value.str());
    return entries;
}

std::vector<int32_t> enumerateIds(IdMap& map) {
    std::vector<int32_t> ids;
    for (const auto& entry : map) ids.push_back(entry.key);
    return ids;
}

using Entries = std::vector<std::pair<std::string, std::string>>;
}

TEST(PropertyMap, GetOfMissingNameIsEmptyAndAddsNothing) {
    PropertyMap map;
    EXPECT_EQ(map.get("A"), "");
    // find returns nullptr for a missing key, while get falls back to an empty value; neither adds
    // the key.
    EXPECT_EQ(map.find("A"), nullptr);
    EXPECT_EQ(map.size(), 0u);
}

namespace {
struct TextHashCase {
    const char* name;
    std::string key;
    uint16_t hash;
};
}  // namespace

TEST(PropertyMap, TextHashIsTheSignedByteSumWrappingAt16Bits) {
    // Each byte counts as a signed char: "ab" is 97+98=195. The bytes 0xE4 and 0xF6 count as -28
    // and -10, so -38 wraps to 65536-38=65498. 1000 bytes of 127 make 127000, which less 65536 is
    // 61464.
    const TextHashCase cases[] = {
        {"empty key", "", 0},
        {"one letter", "A", 65},
        {"two letters", "ab", 195},
        {"bytes above 0x7F subtract", "\xe4\xf6", 65498},
        {"0xFF is minus one", "\xff", 0xFFFF},
        {"the sum wraps", std::string(1000, '\x7f'), 61464},
    };
    for (const TextHashCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TextHash::hash(YString(row.key)), row.hash);
    }
}

namespace {
struct IdHashCase {
    const char* name;
    int32_t key;
    uint16_t hash;
};
}  // namespace

TEST(IdMap, IdHashIsBits8To15OfTheKeyTimes40503) {
    // The product wraps in 32 bits before the shift. 1 gives 40503 = 0x9E37, so bits 8 to 15 are
    // 0x9E = 158. -1 gives 0xFFFF61C9, so 0x61 = 97. 256 moves 40503 up a byte, leaving its low
    // byte 0x37 = 55.
    const IdHashCase cases[] = {
        {"zero", 0, 0},
        {"one", 1, 158},
        {"256 shifts the multiplier", 256, 55},
        {"control id", 100, 205},
        {"larger id", 12345, 138},
        {"negative id wraps in 32 bits", -1, 97},
    };
    for (const IdHashCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IdHash::hash(row.key), row.hash);
    }
}

TEST(PropertyMap, KeysAboveAsciiAndSharedBucketsAreFoundExactly) {
    PropertyMap map;
    // "ab" and "ba" share a hash; "A" (65) and "\xe4\xf6" (65498 % 100 = 98) land in other buckets.
    map.put("ab", "first", false);
    map.put("ba", "second", false);
    map.put("\xe4\xf6", "umlauts", false);
    map.put("Ab", "case differs", false);
    EXPECT_EQ(map.get("ab"), "first");
    EXPECT_EQ(map.get("ba"), "second");
    EXPECT_EQ(map.get("\xe4\xf6"), "umlauts");
    EXPECT_EQ(map.get("Ab"), "case differs");
    // Keys compare byte for byte, so "AB" matches neither "ab" nor "Ab", even though "Ab"
    // (65+98=163) already shows that case changes the hash.
    EXPECT_EQ(map.get("AB"), "");
    EXPECT_EQ(map.size(), 4u);
}

TEST(PropertyMap, DuplicatesWithReplaceClearStandSideBySide) {
    PropertyMap map;
    // With replace false each put adds a new entry and returns non-null; get then returns the
    // later of the two values.
    EXPECT_NE(map.put("COOKIE", "a=1", false), nullptr);
    EXPECT_NE(map.put("COOKIE", "b=2", false), nullptr);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.get("COOKIE"), "b=2");
    EXPECT_EQ(enumerate(map), (Entries{{"COOKIE", "a=1"}, {"COOKIE", "b=2"}}));
}

TEST(PropertyMap, ReplaceKeepsPositionAndCount) {
    PropertyMap map;
    map.put("one", "1", true);
    map.put("two", "2", true);
    map.put("three", "3", true);
    // A replacing put returns nullptr, keeps the entry at its place in the enumeration order and
    // leaves size unchanged.
    EXPECT_EQ(map.put("one", "uno", true), nullptr);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.get("one"), "uno");
    EXPECT_EQ(enumerate(map), (Entries{{"one", "uno"}, {"two", "2"}, {"three", "3"}}));
}

TEST(PropertyMap, EnumerationFollowsInsertionOrderAndRewindsAfterAFullPass) {
    PropertyMap map;
    // Hashes that would put these in another order if the buckets were walked.
    const char* keys[] = {"zeta", "a", "mid", "\xff", "b"};
    for (const char* key : keys) map.put(key, std::string("v") + key, false);
    Entries expected;
    for (const char* key : keys) expected.emplace_back(key, std::string("v") + key);
    EXPECT_EQ(enumerate(map), expected);
    // A second pass gives the same list, so a finished pass leaves the map ready to start again
    // from the first entry.
    EXPECT_EQ(enumerate(map), expected);
}

TEST(PropertyMap, PutDuringAPassKeepsTheRemainingOrder) {
    PropertyMap map;
    map.put("a", "1", false);
    map.put("b", "2", false);
    std::vector<std::string> seen;
    for (const auto& entry : map) {
        seen.push_back(entry.key.str());
        // The entry put while "a" is being visited is appended after "b" and is still visited in
        // the same pass.
        if (entry.key == "a") map.put("c", "3", false);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(enumerate(map).size(), 3u);
}

TEST(PropertyMap, EmptyMapEnumeratesNothingAgainAndAgain) {
    PropertyMap map;
    EXPECT_TRUE(enumerate(map).empty());
    EXPECT_TRUE(enumerate(map).empty());
}

TEST(PropertyMap, ClearEmptiesTheMapAndItCanBeFilledAgain) {
    PropertyMap map;
    map.put("html", "text/html", true);
    map.put("gif", "image/gif", true);
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.get("html"), "");
    EXPECT_TRUE(enumerate(map).empty());
    map.put("css", "text/css", true);
    EXPECT_EQ(enumerate(map), (Entries{{"css", "text/css"}}));
}

TEST(PropertyMap, CopiesAreIndependentAndKeepTheOrder) {
    PropertyMap original;
    original.put("x", "1", false);
    original.put("y", "2", false);
    // The copy has its own entries: replacing x in it leaves the original's value as it was.
    PropertyMap copy(original);
    copy.put("x", "changed", true);
    EXPECT_EQ(original.get("x"), "1");
    EXPECT_EQ(enumerate(copy), (Entries{{"x", "changed"}, {"y", "2"}}));
}

TEST(IdMap, PutAlwaysReplaces) {
    IdMap map;
    int a = 1, b = 2;
    EXPECT_NE(map.put(1001, &a), nullptr);
    // The second put on the same id returns nullptr and swaps the value pointer in place, so size
    // stays 1.
    EXPECT_EQ(map.put(1001, &b), nullptr);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.find(1001)->value, &b);
}

namespace {
struct RemoveCase {
    const char* name;
    std::vector<int32_t> ids;
    int32_t removed;
    std::vector<int32_t> left;
};
}  // namespace

TEST(IdMap, RemoveUnlinksTheEntryAndTheNextPutAppends) {
    // Each row fills a fresh map and removes one id twice, expecting true and then false. It then
    // checks that what remains is still found and enumerated in order. Finally 2000 is put and
    // must come last, in two passes.
    const RemoveCase cases[] = {
        {"first entry", {1001, 1002, 1003}, 1001, {1002, 1003}},
        {"middle entry", {1001, 1002, 1003}, 1002, {1001, 1003}},
        {"last entry", {1001, 1002, 1003}, 1003, {1001, 1002}},
        {"only entry", {1001}, 1001, {}},
        // 1001 and 1057 share a bucket: removing the older one unlinks it from the chain's tail,
        // removing the newer one moves the chain head.
        {"older entry of a shared bucket", {1001, 1057}, 1001, {1057}},
        {"newer entry of a shared bucket", {1001, 1057}, 1057, {1001}},
    };
    int dummy = 0;
    for (const RemoveCase& row : cases) {
        SCOPED_TRACE(row.name);
        IdMap map;
        for (int32_t id : row.ids) map.put(id, &dummy);
        EXPECT_TRUE(map.remove(row.removed));
        EXPECT_FALSE(map.remove(row.removed));
        EXPECT_EQ(map.find(row.removed), nullptr);
        EXPECT_EQ(map.size(), row.left.size());
        EXPECT_EQ(enumerateIds(map), row.left);
        for (int32_t id : row.left) EXPECT_NE(map.find(id), nullptr);
        map.put(2000, &dummy);
        std::vector<int32_t> after = row.left;
        after.push_back(2000);
        EXPECT_EQ(enumerateIds(map), after);
        EXPECT_EQ(enumerateIds(map), after);
    }
}

TEST(IdMap, RemovingALaterEntryDuringAPassSkipsIt) {
    IdMap map;
    int dummy = 0;
    for (int32_t id : {1, 2, 3}) map.put(id, &dummy);
    std::vector<int32_t> seen;
    for (const auto& entry : map) {
        seen.push_back(entry.key);
        if (entry.key == 1) {
            // Removing 2 while 1 is visited means the pass goes straight on to 3.
            EXPECT_TRUE(map.remove(2));
        }
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 3}));
}
