// The rules the desktop window and the Windows window share from the player: the error boxes'
// title, the zoom field's stepping and typing, the zoom a picture size stands for, and the
// player's file argument.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cli/cli_args.h"
#include "player/app_title.h"
#include "player/picture_size.h"
#include "player/player_arguments.h"
#include "player/zoom_field.h"

namespace {

// ASCII only: each system's own lower-casing is its face's to test.
std::u16string asciiLower(std::u16string_view text) {
    std::u16string lower(text);
    for (char16_t& c : lower) {
        if (c >= u'A' && c <= u'Z') {
            // The arithmetic is done in int, so the result is cast back to the character type.
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return lower;
}

// The first character is kept as it was written, neither raised nor lowered, so "qmzplayer.exe"
// stays small and "PLAYER" becomes "Player". A name that starts with a full stop leaves an empty
// title.
TEST(AppTitle, IsTheNameUpToItsFirstFullStopLowerCasedAfterItsFirstCharacter) {
    const struct {
        std::u16string_view file;
        std::u16string_view title;
    } cases[] = {
        {u"qmzplayer.exe", u"qmzplayer"},
        {u"QMZPlayer.bin.old", u"Qmzplayer"},
        {u"QMZ-Player.v2.exe", u"Qmz-player"},
        {u"PLAYER", u"Player"},
        {u".hidden", u""},
        {u"", u""},
        {u"\u00c4BC.exe", u"\u00c4bc"},
    };
    for (const auto& c : cases) {
        // Narrowing the characters one by one garbles those outside ASCII, which matters only to
        // the failure message.
        EXPECT_EQ(titleFromFileName(c.file, asciiLower), c.title)
            << std::string(c.file.begin(), c.file.end());
    }
}

// The step is added to the number as typed and only the sum is held to 1..6: "0" and 1 give 1, and
// "9" and -1 give 8, held at 6. Text without a number counts as 1, so an empty field steps up to
// 2. The sum needs more than an int, as 2147483647 and 1 must give 6 and not wrap round to 1.
TEST(ZoomFieldRules, SteppingLandsWithinTheRangeWhereverTheTextStood) {
    const struct {
        std::string_view text;
        long long delta;
        int value;
    } cases[] = {
        {"2", 1, 3},
        {"2", -1, 1},
        {"1", -1, 1},
        {"6", 1, 6},
        {"9", -1, 6},
        {"9", 1, 6},
        {"", 1, 2},
        {"", -1, 1},
        {"0", 1, 1},
        {"-5", 1, 1},
        {" 4 ", 1, 5},
        {"2147483647", 1, 6},
        {"-2147483648", -1, 1},
        {"abc", 1, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(steppedFieldValue(c.text, c.delta, kZoomRange), c.value)
            << "'" << c.text << "' " << c.delta;
    }
}

// Only the characters are judged, not whether they form a number, so "+-" and empty text pass. The
// comma and the full stop each pass only as the separator the caller names.
TEST(ZoomFieldRules, OnlyAsciiDigitsSignsAndTheDecimalSeparatorMayBeTyped) {
    const struct {
        std::u16string_view text;
        std::u16string_view decimalPoint;
        bool may;
    } cases[] = {
        {u"0123456789", u".", true}, {u"+-", u".", true},      {u".", u".", true},
        {u",", u".", false},         {u",", u",", true},       {u"a", u".", false},
        {u" ", u".", false},         {u"\uff13", u".", false},  // a full-width 3
        {u"", u".", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fieldMayHold(c.text, c.decimalPoint), c.may)
            << std::string(c.text.begin(), c.text.end());
    }
}

// Zero means that no zoom fits. Both sides must agree, so 512x383 fails by one row, but a height
// of 0 goes by its width alone: 512x0 gives 2. The result is not held to the zoom field's range,
// as 2304x1728 gives 9.
TEST(PictureSize, AZoomIsReadBackOnlyFromASizeItGivesExactly) {
    const struct {
        int width;
        int height;
        int zoom;
    } cases[] = {
        {256, 192, 1}, {512, 384, 2}, {1536, 1152, 6}, {2304, 1728, 9},           {512, 0, 2},
        {0, 0, 0},     {255, 192, 0}, {512, 383, 0},   {kMaxPictureSide, 192, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zoomOfPictureSize(c.width, c.height), c.zoom) << c.width << "x" << c.height;
    }
}

// An empty string means that no file has been taken yet, and "-" is taken like any other name. A
// refused name leaves the string as it was.
TEST(PlayerArguments, OneFileIsTakenAndASecondOrAnEmptyNameIsRefused) {
    std::string file;
    takeFileOperand(file, "-");
    EXPECT_EQ(file, "-");
    // Caught by hand because the message is checked too; FAIL is reached only when nothing is
    // thrown.
    try {
        takeFileOperand(file, "b.qmz");
        FAIL() << "a second file was taken";
    } catch (const qmz::cli::UsageError& error) {
        EXPECT_EQ(error.message,
                  "more than one file given ('-' and 'b.qmz'); the player plays one at a time");
    }
    std::string none;
    EXPECT_THROW(takeFileOperand(none, ""), qmz::cli::UsageError);
    EXPECT_TRUE(none.empty());
    try {
        refuseOption("--fast");
        FAIL() << "an unknown option passed";
    } catch (const qmz::cli::UsageError& error) {
        EXPECT_EQ(error.message, "unknown option '--fast'");
    }
}

}  // namespace
