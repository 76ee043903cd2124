/*
 * Pins what a Variant holds and how it behaves: the type each value is given, conversions that
 * raise when the value does not fit, arrays with chosen bounds, deep copies and equality. Empty
 * and Null are kept apart: Empty reads as zero, while Null raises when a number or date is asked
 * of it. One test makes a decimal-comma locale current to show that number text stays the same
 * under it.
 */
#include "platform/core/tests/decimalcommalocale.h"
#include "platform/core/variant.h"
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(VariantTypes, EachValueKeepsItsOwnType) {
    EXPECT_EQ(Variant().Type(), VarType::Empty);
    EXPECT_EQ(Variant::Null().Type(), VarType::Null);
    EXPECT_EQ(Variant(true).Type(), VarType::Boolean);
    // The cast matters: a bare 5 is an int and would be held as Integer.
    EXPECT_EQ(Variant(std::int16_t{5}).Type(), VarType::SmallInt);
    EXPECT_EQ(Variant(5).Type(), VarType::Integer);
    EXPECT_EQ(Variant(std::int64_t{5}).Type(), VarType::Int64);
    EXPECT_EQ(Variant(5.0).Type(), VarType::Double);
    EXPECT_EQ(Variant(TDateTime(1)).Type(), VarType::Date);
    // A pointer converts to bool by a standard conversion, which C++ prefers to one through a
    // string class, so text literals could easily end up as Boolean.
    EXPECT_EQ(Variant(u"x").Type(), VarType::String);
    EXPECT_EQ(Variant(Blob{1, 2}).Type(), VarType::Blob);
    EXPECT_EQ(Variant::CreateArray(0, 0).Type(), VarType::Array);
}

TEST(VariantConversions, NumbersAndText) {
    EXPECT_EQ(Variant(1.5).AsString(), u"1.5");
    EXPECT_EQ(Variant(2.0).AsString(), u"2");
    EXPECT_EQ(Variant(-0.25).AsString(), u"-0.25");
    EXPECT_EQ(Variant(u" 12 ").AsInteger(), 12);
    EXPECT_EQ(Variant(u"12.0").AsInteger(), 12);
    // A decimal comma is accepted when reading, although writing uses a point.
    EXPECT_EQ(Variant(u"1,5").AsDouble(), 1.5);
    EXPECT_EQ(Variant(u"+2.5").AsDouble(), 2.5);
    EXPECT_EQ(Variant(std::int16_t{-3}).AsString(), u"-3");
    EXPECT_EQ(Variant(u"True").AsBoolean(), true);
    EXPECT_THROW(Variant(u"abc").AsInteger(), EVariantTypeCastError);
    // Above 2147483647, so it raises instead of wrapping round.
    EXPECT_THROW(Variant(u"3000000000").AsInteger(), EVariantTypeCastError);
    EXPECT_THROW(Variant(u"1.5x").AsDouble(), EVariantTypeCastError);
    // Hexadecimal, which ustr::StrToInt accepts, is no text of a Double.
    EXPECT_THROW(Variant(u"0x10").AsDouble(), EVariantTypeCastError);
    EXPECT_THROW(Variant(u"").AsDouble(), EVariantTypeCastError);
}

TEST(VariantConversions, NullAndEmpty) {
    EXPECT_EQ(Variant::Null().AsString(), u"");
    EXPECT_EQ(Variant().AsString(), u"");
    EXPECT_EQ(Variant().AsInteger(), 0);
    EXPECT_THROW(Variant::Null().AsInteger(), EVariantTypeCastError);
    EXPECT_THROW(Variant::Null().AsDouble(), EVariantTypeCastError);
    EXPECT_THROW(Variant::Null().AsDateTime(), EVariantTypeCastError);
    // Stricter than AsString, which gives empty text for Null: ConvertTo refuses to turn Null into
    // another type.
    EXPECT_THROW(Variant::Null().ConvertTo(VarType::String), EVariantTypeCastError);
    EXPECT_THROW(Variant(70000).ConvertTo(VarType::SmallInt), EVariantTypeCastError);
    EXPECT_EQ(Variant(u"-32768").ConvertTo(VarType::SmallInt).Type(), VarType::SmallInt);
}

TEST(VariantConversions, TextOfDatesFollowsTheShortDateFormat) {
    TDateTime d = dt::EncodeDate(2024, 3, 5);
    EXPECT_EQ(Variant(d).AsString(), u"05/03/2024");
    EXPECT_EQ(Variant(u"05/03/2024").AsDateTime(), d);
    // The stores' ISO form is read as well, although it does not follow the short date format.
    EXPECT_EQ(Variant(u"2024-03-05 00:00:00.000").AsDateTime(), d);
}

// A user interface sets the process locale from the environment; a Spanish locale writes and
// reads numbers with a decimal comma. Variant text must not change with it.
TEST(VariantConversions, NumberTextDoesNotFollowTheProcessLocale) {
    // Declared outside the block so that the values outlive the locale; they are compared once its
    // destructor has set the locale back.
    UnicodeString text;
    double value = 0;
    {
        DecimalCommaLocale spanish;
        // GTEST_SKIP returns from the test, and the destructor still runs on the way out.
        if (!spanish.Available())
            GTEST_SKIP() << "no decimal-comma locale can be made here";
        text = Variant(1.5).AsString();
        value = Variant(u"2.25").AsDouble();
    }
    EXPECT_EQ(text, u"1.5");
    EXPECT_EQ(value, 2.25);
}

// The text in place, for readers that only look at it; no conversion from other types.
TEST(VariantConversions, StringRefIsTheTextItselfAndNothingElse) {
    const Variant v(u"Quinquenio «€»");
    EXPECT_EQ(v.StringRef(), u"Quinquenio «€»");
    // The same address twice shows that the call refers to the stored text and does not build a
    // new one.
    EXPECT_EQ(&v.StringRef(), &v.StringRef());
    EXPECT_THROW(Variant(5).StringRef(), EVariantTypeCastError);
    EXPECT_THROW(Variant::Null().StringRef(), EVariantTypeCastError);
}

TEST(VariantArrays, BoundsAndIndexes) {
    Variant a = Variant::CreateArray(1, 3);
    EXPECT_EQ(a.LowBound(), 1);
    EXPECT_EQ(a.HighBound(), 3);
    EXPECT_EQ(a.Count(), 3);
    a[1] = u"x";
    a[3] = 7;
    // An element that was never assigned is Empty, not Null.
    EXPECT_TRUE(a[2].IsEmpty());
    EXPECT_THROW(a[0], EVariantBadIndexError);
    EXPECT_THROW(a[4], EVariantBadIndexError);
    EXPECT_THROW(Variant(5).LowBound(), EVariantError);
    // Both bounds are inclusive, so the count is high - low + 1; here -1 - 0 + 1 = 0, an array
    // without elements.
    Variant empty = Variant::CreateArray(0, -1);
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.HighBound(), -1);
    EXPECT_THROW(Variant(a).AsString(), EVariantTypeCastError);
}

TEST(VariantArrays, CopiesAreDeep) {
    Variant a = Variant::CreateArray(0, 0);
    a[0] = u"original";
    Variant b = a;
    b[0] = u"changed";
    EXPECT_EQ(a[0].AsString(), u"original");
    Variant nested = Variant::CreateArray(0, 0);
    nested[0] = a;
    Variant copy = nested;
    // Writes two levels down. If the copy shared its inner array with `nested`, the text there
    // would change as well.
    copy[0][0] = u"inner";
    EXPECT_EQ(nested[0][0].AsString(), u"original");
    EXPECT_EQ(nested, nested);
    EXPECT_FALSE(copy == nested);
}

TEST(VariantArrays, MovedFromArrayStaysUsable) {
    Variant a = Variant::CreateArray(0, 1);
    Variant b = std::move(a);
    EXPECT_EQ(b.Count(), 2);
    Variant c = a; // NOLINT(bugprone-use-after-move): copying what is left must not crash
    EXPECT_NO_THROW((void)c.Count());
    // Assigning a new value makes the moved-from variable fully usable again, whatever it held in
    // between.
    a = Variant(3);
    EXPECT_EQ(a.AsInteger(), 3);
}

// SmallInt, Integer, Int64 and Double meet as numbers, so 5.0 equals an Int64 of 5. Boolean is
// left out of this, and text is not parsed to compare. Null equals Null, unlike in SQL, but not
// Empty.
TEST(VariantEquality, NumbersCompareByValueOtherTypesByTypeAndValue) {
    EXPECT_EQ(Variant(std::int16_t{5}), Variant(5));
    EXPECT_EQ(Variant(5.0), Variant(std::int64_t{5}));
    EXPECT_FALSE(Variant(u"5") == Variant(5));
    EXPECT_EQ(Variant::Null(), Variant::Null());
    EXPECT_FALSE(Variant::Null() == Variant());
    EXPECT_FALSE(Variant(true) == Variant(1));
    EXPECT_EQ(Variant(Blob{1, 2}), Variant(Blob{1, 2}));
}

} // namespace
