#include <gtest/gtest.h>

#include "core/PropertyMap.h"

TEST(PropertyMap, GetOfMissingNameIsEmptyAndAddsNothing) {
    PropertyMap map;
    EXPECT_EQ(map.get("A"), "");
    EXPECT_EQ(map.size(), 0u);
}
