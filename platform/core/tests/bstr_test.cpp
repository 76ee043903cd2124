#include "platform/core/bstr.h"
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// The byte length sits in the four bytes before the first character; memcpy reads it without
// alignment or aliasing trouble.
std::uint32_t PrefixOf(BSTR b) {
    std::uint32_t n;
    std::memcpy(&n, reinterpret_cast<const char*>(b) - 4, 4);
    return n;
}

TEST(Bstr, LengthPrefixInBytesDataAndTerminatingZero) {
    const char16_t text[] = {u'a', 0, u'ñ'};
    BSTR b = SysAllocStringLen(text, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PrefixOf(b), 6u);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(SysStringByteLen(b), 6u);
    EXPECT_EQ(b[3], 0);
    EXPECT_EQ(BstrToString(b), UnicodeString(text, 3)); // the zero inside is kept
    SysFreeString(b);

    BSTR z = SysAllocString(u"Nómina");
    EXPECT_EQ(SysStringLen(z), 6u);
    EXPECT_EQ(BstrToString(z), u"Nómina");
    SysFreeString(z);
}

TEST(Bstr, NullIsTheEmptyString) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(BstrToString(nullptr), u"");
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
    BSTR zeros = SysAllocStringLen(nullptr, 2);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(zeros[0], 0);
    EXPECT_EQ(zeros[1], 0);
    EXPECT_EQ(SysStringLen(zeros), 2u);
    SysFreeString(zeros);
}

TEST(Bstr, LengthThatDoesNotFitThePrefixIsRefused) {
    // 0x80000000 characters need 2^32 bytes, one more than the 32-bit prefix can hold.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(Bstr, AllocatorHasCLinkageForOtherLibraries) {
    // dlsym looks names up exactly as given, so a C++-mangled function would not be found.
    for (const char* name :
         {"SysAllocStringLen", "SysAllocString", "SysFreeString", "SysStringLen"})
        EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
}

TEST(WideStringTest, CopiesOwnTheirStringAndDetachHandsItOver) {
    WideString a(u"ZNmGotra");
    WideString b = a;
    EXPECT_NE(a.c_bstr(), b.c_bstr());
    EXPECT_EQ(b.ToString(), u"ZNmGotra");
    WideString c = std::move(b);
    EXPECT_EQ(b.c_bstr(), nullptr); // NOLINT(bugprone-use-after-move): what a move leaves
    EXPECT_EQ(c.ToString(), u"ZNmGotra");
    a = c;
    EXPECT_EQ(a.ToString(), u"ZNmGotra");
    BSTR raw = c.Detach();
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(BstrToString(raw), u"ZNmGotra");
    SysFreeString(raw);
    EXPECT_TRUE(WideString(u"").IsEmpty());
}

} // namespace
