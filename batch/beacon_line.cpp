// SPDX-License-Identifier: GPL-3.0-or-later
#include "beacon_line.h"

#include <cmath>
#include <cstdio>

namespace orbisk {

namespace {

// Turns a line of text into a UTC time and text groups, or into a message saying what is wrong
// with it. ParseBeaconLine moves a Cursor along the line: ReadTime takes the time, if there is
// one, then each run of non-blank bytes goes through Utf16 into a group slot. ReadTime reduces the
// time to a count of seconds, and WriteTime writes the normalised text from that count, for
// ShiftReceptionTime too. Input copied into a message passes through Quoted, declared up here
// because ReadTime calls it before its definition. The functions share no state beyond the cursor
// and the results passed to them.
std::string Quoted(std::string_view text);

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end of a year. 1970-01-01 becomes day 306 of year 1969, which gives 4
    // * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Rounds down for negative years too, so that yoe stays within 0 to 399: January of year 0 is
    // counted in year -1, giving era -1 and yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, by the same years from March. Day 0 gives era 4, yoe 369, doy 306
// and mp 10, which is January 1 of 1970.
void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days passed so far in the 400 years before dividing by 365; otherwise the
    // last days of a year would slip into the next.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

// `m` must be 1 to 12, since it indexes the table; ReadTime checks the month before it asks for
// the days.
int DaysInMonth(std::int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// A cursor over the line with the small readers the time grammar needs.
struct Cursor {
    std::string_view line;
    std::size_t pos = 0;

    bool atEnd() const { return pos >= line.size(); }
    // The NUL at the end matches no digit and none of the characters the callers look for, so the
    // readers fail there without a length check of their own.
    char peek() const { return atEnd() ? '\0' : line[pos]; }
    bool take(char c) {
        if (peek() != c)
            return false;
        ++pos;
        return true;
    }
    // Exactly `count` digits.
    bool digits(int count, int& value) {
        // On failure the digits already read stay consumed; ReadTime keeps its own start position
        // for messages rather than stepping back.
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (!IsDigit(peek()))
                return false;
            value = value * 10 + (line[pos++] - '0');
        }
        return true;
    }
    void skipBlanks() {
        while (!atEnd() && IsBlank(line[pos]))
            ++pos;
    }
};

// Sets `time` to `seconds` since 1970 and the digits of a fraction of a
// second; false when that lies outside the years 0000 to 9999.
bool WriteTime(std::int64_t seconds, std::string_view fraction, ReceptionTime& time) {
    // Rounds down before 1970 as well, so that the rest of the day is never negative: -1 gives day
    // -1 and rest 86399, which is 1969-12-31 23:59:59.
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    std::int64_t y = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(days, y, month, day);
    // Refused before anything is stored, so `time` keeps its old value on failure. The four digits
    // of the year below rely on this range.
    if (y < 0 || y > 9999)
        return false;
    time.epochSeconds = seconds;
    const std::int64_t rest = seconds - days * 86400;
    char* out = time.text.data();
    // Fills a field of fixed width from its last digit backwards, which gives the leading zeros,
    // then steps past it.
    const auto put = [&out](std::int64_t value, int digits, char after) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[i] = static_cast<char>('0' + value % 10);
        out += digits;
        if (after != '\0')
            *out++ = after;
    };
    put(y, 4, '-');
    put(month, 2, '-');
    put(day, 2, 'T');
    put(rest / 3600, 2, ':');
    put(rest / 60 % 60, 2, ':');
    put(rest % 60, 2, '\0');
    time.fraction = 0;
    // The text needs at most 19 + 1 + 9 + 1 = 30 of its 32 characters, as long as callers pass no
    // more than kMaxFractionDigits digits.
    if (!fraction.empty()) {
        *out++ = '.';
        double scale = 0.1;
        for (const char d : fraction) {
            *out++ = d;
            time.fraction += (d - '0') * scale;
            scale /= 10;
        }
    }
    *out++ = 'Z';
    time.length = static_cast<std::uint8_t>(out - time.text.data());
    return true;
}

const char* const kTimeForms =
    "a time is written 2026-12-13T07:36:02Z or 2026-12-13 07:36:02 (seconds and their "
    "fraction optional)";

// Reads the reception time at the start of `c`. Returns an empty string on
// success, otherwise the reason.
std::string ReadTime(Cursor& c, ReceptionTime& time) {
    const std::size_t start = c.pos;
    // The time as written, for messages: up to the blank or "|" after it
    // (the blank between date and clock included).
    const auto written = [&] {
        std::size_t end = start;
        int blanks = 0;
        while (end < c.line.size() && c.line[end] != '|') {
            // Only a blank right after the ten characters of YYYY-MM-DD is passed over; one
            // anywhere else, or a second one, ends the time.
            if (IsBlank(c.line[end]) && (++blanks > 1 || end != start + 10))
                break;
            ++end;
        }
        return Quoted(c.line.substr(start, end - start));
    };
    const auto malformed = [&] { return "malformed time " + written() + ": " + kTimeForms; };

    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!c.digits(4, year) || !c.take('-') || !c.digits(2, month) || !c.take('-') ||
        !c.digits(2, day))
        return malformed();
    if (!c.take('T') && !c.take(' '))
        return malformed();
    if (!c.digits(2, hour) || !c.take(':') || !c.digits(2, minute))
        return malformed();
    std::string fraction;
    // Without seconds, `second` stays 0 and no fraction can follow.
    if (c.take(':')) {
        if (!c.digits(2, second))
            return malformed();
        // A comma is accepted here, but WriteTime writes a point.
        if (c.take('.') || c.take(',')) {
            while (IsDigit(c.peek()))
                fraction += c.line[c.pos++];
            if (fraction.empty())
                return malformed();
            if (fraction.size() > static_cast<std::size_t>(kMaxFractionDigits))
                return "time " + written() + " has more than 9 digits after the seconds";
        }
    }
    int offsetMinutes = 0;
    // A time with neither "Z" nor an offset is taken as UTC.
    if (!c.take('Z') && !c.take('z')) {
        const char sign = c.peek();
        if (sign == '+' || sign == '-') {
            ++c.pos;
            int oh = 0, om = 0;
            if (!c.digits(2, oh))
                return malformed();
            // The colon is optional: +0200 and +02:00 are the same, but the minutes must be there.
            c.take(':');
            if (!c.digits(2, om))
                return malformed();
            if (oh > 23 || om > 59)
                return "impossible time " + written() + ": no such offset from UTC";
            offsetMinutes = (sign == '+' ? 1 : -1) * (oh * 60 + om);
        }
    }
    // Something must separate the time from what follows, or a group written against it would be
    // lost. The form is settled here; the ranges are checked after.
    if (!c.atEnd() && !IsBlank(c.peek()) && c.peek() != '|')
        return malformed();

    const auto impossible = [&](const char* what, int value) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", value);
        return "impossible time " + written() + ": " + what + " " + number;
    };
    if (month < 1 || month > 12)
        return impossible("there is no month", month);
    if (day < 1 || day > DaysInMonth(year, month)) {
        char yearMonth[16];
        std::snprintf(yearMonth, sizeof yearMonth, "%04d-%02d", year, month);
        // The temporary string lives until the call returns, and by then its text has been copied
        // into the message.
        return impossible((std::string(yearMonth) + " has no day").c_str(), day);
    }
    if (hour > 23)
        return impossible("there is no hour", hour);
    if (minute > 59)
        return impossible("there is no minute", minute);
    // A leap second, written as second 60, is refused.
    if (second > 59)
        return impossible("there is no second", second);

    // The offset is subtracted to reach UTC, which may change the date: 2026-01-01T00:30+01:00
    // becomes 2025-12-31T23:30:00Z. WriteTime therefore works from the seconds, not from the
    // fields read.
    const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 +
                                 minute * 60 + second - offsetMinutes * 60;
    if (!WriteTime(seconds, fraction, time))
        return "time " + written() + " lies outside the years 0000 to 9999 in UTC";
    return {};
}

// Decodes UTF-8 into UTF-16 code units. Returns the number of code units, -1
// for bytes that are not UTF-8, or `capacity` + 1 when the text does not fit.
int Utf16(std::string_view bytes, char16_t* out, int capacity) {
    int n = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        char32_t cp = 0;
        std::size_t extra = 0;
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1Fu;
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0Fu;
            extra = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07u;
            extra = 3;
        } else {
            return -1;
        }
        // The last continuation byte must lie within the text before any is read.
        if (i + extra >= bytes.size())
            return -1; // cut short
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto t = static_cast<unsigned char>(bytes[i + k]);
            if ((t & 0xC0) != 0x80)
                return -1;
            cp = (cp << 6) | (t & 0x3Fu);
        }
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return -1;
        i += extra + 1;
        if (cp >= 0x10000) {
            // Both halves of a pair must fit, so a pair is never split. Returning here leaves the
            // remaining bytes unchecked.
            if (n + 2 > capacity)
                return capacity + 1;
            // U+1F600 leaves 0xF600, whose upper ten bits 0x3D and lower ten bits 0x200 give D83D
            // DE00.
            cp -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            if (n + 1 > capacity)
                return capacity + 1;
            out[n++] = static_cast<char16_t>(cp);
        }
    }
    return n;
}

// `text` in double quotes for a message on a terminal: control characters,
// quotes, backslashes and the bytes of broken UTF-8 are written as escapes,
// so nothing copied can move the cursor or change the terminal; a long text
// is cut with "...".
std::string Quoted(std::string_view text) {
    constexpr std::size_t kShown = 40;
    // UTF-8 never becomes more UTF-16 units than it has bytes, so this always has room and a
    // negative result can only mean broken text.
    std::u16string scratch(text.size(), u'\0');
    const bool utf8 = Utf16(text, scratch.data(), static_cast<int>(scratch.size())) >= 0;
    std::string q = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Cuts only where a character starts: one of three bytes beginning at byte 39 is still
        // copied whole, and the cut comes at byte 42.
        if (i >= kShown && (b & 0xC0) != 0x80) {
            q += "...";
            break;
        }
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && !utf8)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", b);
            q += escape;
        } else {
            if (b == '"' || b == '\\')
                q += '\\';
            q += static_cast<char>(b);
        }
    }
    q += '"';
    return q;
}

} // namespace

// `out` may be reused from line to line. The time and the group slots are not cleared, so they
// count only as far as hasTime and groupCount say.
void ParseBeaconLine(std::string_view line, BeaconLine& out) {
    out.kind = BeaconLine::Kind::NoBeacon;
    out.hasTime = false;
    out.groupCount = 0;
    out.reason.clear();
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);

    const auto malformed = [&](std::string reason) {
        out.kind = BeaconLine::Kind::Malformed;
        out.reason = std::move(reason);
    };

    Cursor c{line};
    c.skipBlanks();
    if (c.atEnd() || c.peek() == '#')
        return;

    // A time starts with a four-digit year and a dash; no group does, since
    // the first group holds at most six characters and a dash is no digit.
    if (line.size() >= c.pos + 5 && IsDigit(line[c.pos]) && IsDigit(line[c.pos + 1]) &&
        IsDigit(line[c.pos + 2]) && IsDigit(line[c.pos + 3]) && line[c.pos + 4] == '-') {
        std::string reason = ReadTime(c, out.time);
        if (!reason.empty())
            return malformed(std::move(reason));
        out.hasTime = true;
        c.skipBlanks();
        // The bar is a separator only after a time; anywhere else it is read as part of a group.
        if (c.take('|'))
            c.skipBlanks();
    }

    // Blanks are skipped before the first group and after each one, so every pass starts on a
    // non-blank and no group is empty.
    while (!c.atEnd()) {
        const std::size_t start = c.pos;
        while (!c.atEnd() && !IsBlank(c.peek()))
            ++c.pos;
        const std::string_view bytes = line.substr(start, c.pos - start);
        c.skipBlanks();
        // Checked before the slot is used, so the index stays inside `groups`. The count starts at
        // this extra group and adds those still unread, so the message gives the line's full
        // number.
        if (out.groupCount == kGroupCount) {
            int extra = 1;
            for (std::size_t i = c.pos; i < line.size();) {
                while (i < line.size() && IsBlank(line[i]))
                    ++i;
                if (i < line.size())
                    ++extra;
                while (i < line.size() && !IsBlank(line[i]))
                    ++i;
            }
            char count[16];
            std::snprintf(count, sizeof count, "%d", kGroupCount + extra);
            return malformed(std::string(count) +
                             " groups, at most 5 (UT2 to UT6); the first extra one is " +
                             Quoted(bytes));
        }
        const int index = kFirstGroup + out.groupCount;
        const Group& group = GroupAt(index);
        CopiedGroup& g = out.groups[static_cast<std::size_t>(out.groupCount)];
        g.bytes = bytes;
        const int capacity = static_cast<int>(g.text.size());
        g.length = Utf16(bytes, g.text.data(), capacity);
        if (g.length < 0)
            return malformed(std::string("group ") + group.caption + " is not valid UTF-8 text");
        // The result is then only capacity + 1, not the true length: 12 letters give 11 with ten
        // places.
        if (g.length > capacity) {
            // Too long for any group: count it whole for the message.
            std::u16string whole(bytes.size(), u'\0');
            g.length = Utf16(bytes, whole.data(), static_cast<int>(whole.size()));
            if (g.length < 0)
                return malformed(std::string("group ") + group.caption +
                                 " is not valid UTF-8 text");
        }
        // The length is in UTF-16 units, so a character above U+FFFF counts as two.
        if (g.length > group.maxLength) {
            char limit[64];
            std::snprintf(limit, sizeof limit, "has %d characters, at most %d", g.length,
                          group.maxLength);
            return malformed(std::string("group ") + group.caption + " " + Quoted(bytes) + " " +
                             limit);
        }
        ++out.groupCount;
    }
    // Only a line with a time can get here without groups, since otherwise the loop starts on a
    // non-blank; out.time is therefore set.
    if (out.groupCount == 0)
        return malformed("a reception time " + Quoted(out.time.view()) + " but no groups");
    out.kind = BeaconLine::Kind::Beacon;
}

std::string ParseReceptionTime(std::string_view text, ReceptionTime& time) {
    Cursor c{text};
    std::string reason = ReadTime(c, time);
    // ReadTime stops at a blank or a bar, which a log line may go on with; here even a trailing
    // blank is an error. `time` has been set by then, so only the returned reason tells success.
    if (reason.empty() && !c.atEnd())
        reason = "malformed time " + Quoted(text) + ": " + kTimeForms;
    return reason;
}

bool ShiftReceptionTime(const ReceptionTime& time, double seconds, int digits, ReceptionTime& out) {
    if (digits < 0 || digits > kMaxFractionDigits)
        return false;
    std::int64_t scale = 1;
    for (int i = 0; i < digits; ++i)
        scale *= 10;
    // In units of the last digit kept, from the whole second of `time`.
    const double units = std::round((time.fraction + seconds) * static_cast<double>(scale));
    // Also catches infinities and NaN. Up to 1e15 a double holds whole numbers exactly and the
    // conversion below is in range; with nine digits that allows a shift of about a million
    // seconds.
    if (!std::isfinite(units) || std::fabs(units) > 1e15)
        return false;
    const auto u = static_cast<std::int64_t>(units);
    // Rounds down so that the fraction is never negative: 0.25 moved by -0.5 with two digits is
    // -25 units, which gives whole -1 and part 75, or .75 of the second before.
    const std::int64_t whole = u >= 0 ? u / scale : -((-u + scale - 1) / scale);
    std::int64_t part = u - whole * scale;
    char fraction[kMaxFractionDigits];
    for (int i = digits - 1; i >= 0; --i, part /= 10)
        fraction[i] = static_cast<char>('0' + part % 10);
    // With no digits the view is empty, and WriteTime then leaves out the point as well.
    return WriteTime(time.epochSeconds + whole,
                     std::string_view(fraction, static_cast<std::size_t>(digits)), out);
}

} // namespace orbisk
