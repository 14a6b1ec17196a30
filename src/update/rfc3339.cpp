/*
 * Checks a date-time text in one pass from left to right, without building a time value.
 * check_rfc3339 chains the steps of a Reader, which holds the position and the first error; the
 * fraction and offset helpers advance the same Reader.
 */
#include "update/rfc3339.h"

#include <string>

namespace valdora::update {

namespace {

// Reads the text left to right; the first thing that does not fit stops it
// and names itself in `error`.
class Reader {
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }

    // Exactly `digits` decimal digits within [low, high].
    bool number(int digits, int low, int high, char const* component, int* value = nullptr)
    {
        // A missing digit and a value out of range give different errors. At most four digits are
        // asked for here, so the sum cannot overflow an int.
        int read = 0;
        for (int i = 0; i < digits; ++i, ++m_at) {
            if (m_at >= m_text.size() || m_text[m_at] < '0' || m_text[m_at] > '9')
                return fail(std::string("the '") + component + "' component could not be parsed");
            read = read * 10 + (m_text[m_at] - '0');
        }
        if (read < low || read > high)
            return fail(std::string("the '") + component + "' component is out of range");
        if (value)
            *value = read;
        return true;
    }

    bool literal(char expected, char alternative, char const* what)
    {
        if (m_at < m_text.size() && (m_text[m_at] == expected || m_text[m_at] == alternative)) {
            ++m_at;
            return true;
        }
        return fail(std::string("a ") + what + " could not be parsed");
    }

    // Returning false lets a failure be the last operand of an && or || chain.
    bool fail(std::string message)
    {
        error = std::move(message);
        return false;
    }

    bool peek(char c) const { return m_at < m_text.size() && m_text[m_at] == c; }
    bool at_end() const { return m_at == m_text.size(); }
    // Has no bounds check of its own; callers peek first, which proves that a character is there.
    void skip() { ++m_at; }

    std::string error;

private:
    std::string_view m_text;
    std::size_t m_at { 0 };
};

bool is_leap_year(int year)
{
    // 2000 is a leap year and 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month)
{
    static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // `month` must already be within 1 to 12, as it indexes the table.
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

bool read_fraction(Reader& reader)
{
    if (!reader.peek('.'))
        return true;
    reader.skip();
    // At least one digit must follow the dot, so "12:00:00.Z" is refused.
    if (!reader.number(1, 0, 9, "subsecond"))
        return false;
    // Stops only at the start of an offset or the end of the text; any other non-digit fails
    // inside number().
    while (!reader.at_end() && !reader.peek('Z') && !reader.peek('z') && !reader.peek('+') && !reader.peek('-')) {
        if (!reader.number(1, 0, 9, "subsecond"))
            return false;
    }
    return true;
}

bool read_offset(Reader& reader)
{
    if (reader.peek('Z') || reader.peek('z')) {
        reader.skip();
        return true;
    }
    if (!reader.peek('+') && !reader.peek('-'))
        return reader.fail("the 'offset hour' component could not be parsed");
    reader.skip();
    return reader.number(2, 0, 23, "offset hour") && reader.literal(':', ':', "time separator") && reader.number(2, 0, 59, "offset minute");
}

}

Result<void> check_rfc3339(std::string_view text)
{
    Reader reader(text);
    int year = 0;
    int month = 0;
    int day = 0;
    // && stops at the first failing step, so `error` keeps that step's message. The day is first
    // held to 1 to 31, then to its month: 2023-02-29 passes the first test and fails the second,
    // as that February has 28 days. `year` and `month` are set by then.
    bool const read = reader.number(4, 0, 9999, "year", &year) && reader.literal('-', '-', "date separator")
        && reader.number(2, 1, 12, "month", &month) && reader.literal('-', '-', "date separator")
        && reader.number(2, 1, 31, "day", &day)
        && (day <= days_in_month(year, month) || reader.fail("the 'day' component is out of range"))
        && reader.literal('T', 't', "date and time separator")
        && reader.number(2, 0, 23, "hour") && reader.literal(':', ':', "time separator")
        && reader.number(2, 0, 59, "minute") && reader.literal(':', ':', "time separator")
        && reader.number(2, 0, 60, "second") && read_fraction(reader) && read_offset(reader)
        && (reader.at_end() || reader.fail("unexpected trailing characters; the end of input was expected"));
    if (!read)
        return Error { reader.error };
    return {};
}

}
