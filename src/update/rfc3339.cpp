#include "update/rfc3339.h"

#include <string>

namespace valdora::update {

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) { }

    // Exactly `digits` decimal digits within [low, high].
    Result<int> number(int digits, int low, int high, char const* component)
    {
        int value = 0;
        for (int i = 0; i < digits; ++i, ++m_at) {
            if (m_at >= m_text.size() || m_text[m_at] < '0' || m_text[m_at] > '9')
                return Error { std::string("the '") + component + "' component could not be parsed" };
            value = value * 10 + (m_text[m_at] - '0');
        }
        if (value < low || value > high)
            return Error { std::string("the '") + component + "' component is out of range" };
        return value;
    }

    Result<void> literal(char expected, char alternative, char const* what)
    {
        if (m_at < m_text.size() && (m_text[m_at] == expected || m_text[m_at] == alternative)) {
            ++m_at;
            return {};
        }
        return Error { std::string("a ") + what + " could not be parsed" };
    }

    bool peek(char c) const { return m_at < m_text.size() && m_text[m_at] == c; }
    bool at_end() const { return m_at == m_text.size(); }
    void skip() { ++m_at; }

private:
    std::string_view m_text;
    std::size_t m_at { 0 };
};

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month)
{
    static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

}

Result<void> check_rfc3339(std::string_view text)
{
    Reader reader(text);
#define VALDORA_TRY(expression)         \
    if (auto r = (expression); !r.ok()) \
        return Error { r.error() };
    auto year = reader.number(4, 0, 9999, "year");
    if (!year)
        return Error { year.error() };
    VALDORA_TRY(reader.literal('-', '-', "date separator"));
    auto month = reader.number(2, 1, 12, "month");
    if (!month)
        return Error { month.error() };
    VALDORA_TRY(reader.literal('-', '-', "date separator"));
    auto day = reader.number(2, 1, 31, "day");
    if (!day)
        return Error { day.error() };
    if (*day > days_in_month(*year, *month))
        return Error { "the 'day' component is out of range" };
    VALDORA_TRY(reader.literal('T', 't', "date and time separator"));
    VALDORA_TRY(reader.number(2, 0, 23, "hour"));
    VALDORA_TRY(reader.literal(':', ':', "time separator"));
    VALDORA_TRY(reader.number(2, 0, 59, "minute"));
    VALDORA_TRY(reader.literal(':', ':', "time separator"));
    VALDORA_TRY(reader.number(2, 0, 60, "second"));
    if (reader.peek('.')) {
        reader.skip();
        VALDORA_TRY(reader.number(1, 0, 9, "subsecond"));
        for (int extra = 0; extra < 64 && !reader.at_end() && !reader.peek('Z') && !reader.peek('z') && !reader.peek('+') && !reader.peek('-'); ++extra)
            VALDORA_TRY(reader.number(1, 0, 9, "subsecond"));
    }
    if (reader.peek('Z') || reader.peek('z')) {
        reader.skip();
    } else if (reader.peek('+') || reader.peek('-')) {
        reader.skip();
        VALDORA_TRY(reader.number(2, 0, 23, "offset hour"));
        VALDORA_TRY(reader.literal(':', ':', "time separator"));
        VALDORA_TRY(reader.number(2, 0, 59, "offset minute"));
    } else {
        return Error { "the 'offset hour' component could not be parsed" };
    }
    if (!reader.at_end())
        return Error { "unexpected trailing characters; the end of input was expected" };
#undef VALDORA_TRY
    return {};
}

}
