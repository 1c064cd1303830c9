// Fixture for tests that register into the global registries: each test gets fresh tables.
// Registrations made by a test are locals of the test body, so they have released their
// references before TearDown releases the fixture's own, which destroys the tables.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/bstring.h"
#include "registries/global_registries.h"

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        acquireRegistries();
        // A reference held elsewhere in the program would carry one test's entries into the next.
        ASSERT_EQ(handlerTable->count(), 0);
        ASSERT_EQ(descriptionTable->count(), 0);
        ASSERT_EQ(errorTable->count(), 0);
    }
    void TearDown() override { releaseRegistries(); }
};

// All units of a BString, zero units included, so that expectations print readably.
inline std::u16string units(const BString& text)
{
    return std::u16string(text.Wide(), static_cast<std::size_t>(text.Length()));
}

inline BString fromUnits(const std::u16string& text) { return BString(text.data(), static_cast<int>(text.size())); }
