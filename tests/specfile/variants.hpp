// The reader's index variants as test parameters: each test runs once per variant, and a
// variant this processor lacks is skipped by name.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "internal.hpp"

namespace testutil {

using specfile::detail::Variant;

// Test parameters name the variant ("Avx512"...).
inline std::string variant_param(const testing::TestParamInfo<Variant>& info) {
    switch (info.param) {
        case Variant::Portable: return "Portable";
        case Variant::Baseline: return "Baseline";
        case Variant::Sse2: return "Sse2";
        case Variant::Avx2: return "Avx2";
        case Variant::Avx512: return "Avx512";
        default: return "Best";
    }
}

}  // namespace testutil

#define INDEX_VARIANTS_SUITE(suite) \
    INSTANTIATE_TEST_SUITE_P(Variants, suite, testing::ValuesIn(specfile::detail::kVariants), testutil::variant_param)

// Skips the test when the processor cannot run `v`.
#define SKIP_UNLESS_AVAILABLE(v)                              \
    if (!specfile::detail::variant_available(v))              \
        GTEST_SKIP() << "this processor lacks the " << specfile::detail::variant_name(v) << " variant";
